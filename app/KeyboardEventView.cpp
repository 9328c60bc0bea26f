#include "app/KeyboardEventView.h"

#include "app/KeyCaptureView.h"
#include "panel/ContentView.h"
#include "panel/KeyActions.h"
#include "panel/LCDDisplay.h"

namespace tavvik {

KeyboardEventView::KeyboardEventView(ContentView& panel) : QWidget(&panel), capture_(new KeyCaptureView(this))
{
    setFocusPolicy(Qt::NoFocus);
    // The panel gives the focus back here (Escape): it goes to the capture view.
    setFocusProxy(capture_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The first copy asks for no focus: the capture view does that itself
    // when it is placed in the window.
    copyActions(panel.keyActions());
    capture_->setTempo(panel.display().value());
    connect(&panel, &ContentView::refreshed, this, [this, &panel](const KeyActions& actions) {
        copyActions(actions);
        capture_->setTempo(panel.display().value());
        // A control the keyboard moved to keeps the focus; otherwise it
        // comes back here, wherever it went.
        if (panel.focusedControl() == nullptr) {
            capture_->requestFocus();
        }
    });
    panel.setBackgroundView(this);
}

void KeyboardEventView::copyActions(const KeyActions& actions)
{
    capture_->setOnSpace(actions.onSpace);
    capture_->setOnUp(actions.onUp);
    capture_->setOnDown(actions.onDown);
    capture_->setOnSetTempo(actions.onSetTempo);
}

void KeyboardEventView::resizeEvent(QResizeEvent* event)
{
    capture_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace tavvik
