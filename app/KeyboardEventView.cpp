#include "app/KeyboardEventView.h"

#include "app/KeyCaptureView.h"
#include "panel/ContentView.h"
#include "panel/LCDDisplay.h"

namespace tavvik {

KeyboardEventView::KeyboardEventView(ContentView& panel) : QWidget(&panel), capture_(new KeyCaptureView(this))
{
    setFocusPolicy(Qt::NoFocus);
    // The panel gives the focus back here (Escape): it goes to the capture view.
    setFocusProxy(capture_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The slider steps the tempo the read-out shows: a reader finds it there.
    capture_->setAccessibleExtent(&panel.display());
    // Wired once: the panel's refreshes give the capture view values only.
    connect(capture_, &KeyCaptureView::spacePressed, &panel, &ContentView::toggleRunning);
    connect(capture_, &KeyCaptureView::upPressed, &panel, &ContentView::increaseTempo);
    connect(capture_, &KeyCaptureView::downPressed, &panel, &ContentView::decreaseTempo);
    connect(capture_, &KeyCaptureView::tempoRequested, &panel, &ContentView::setTempo);
    // The first tempo asks for no focus: the capture view does that itself
    // when it is placed in the window.
    capture_->setTempo(panel.display().value());
    connect(&panel, &ContentView::refreshed, this, [this, &panel] {
        capture_->setTempo(panel.display().value());
        // A control the keyboard moved to keeps the focus; otherwise it
        // comes back here, wherever it went.
        if (panel.focusedControl() == nullptr) {
            capture_->requestFocus();
        }
    });
    panel.setBackgroundView(this);
}

void KeyboardEventView::resizeEvent(QResizeEvent* event)
{
    capture_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace tavvik
