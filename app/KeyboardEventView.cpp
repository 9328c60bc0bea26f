#include "app/KeyboardEventView.h"

#include "app/KeyCaptureView.h"
#include "panel/ContentView.h"
#include "panel/KeyActions.h"
#include "panel/LCDDisplay.h"

namespace tavvik {

KeyboardEventView::KeyboardEventView(ContentView& panel) : QWidget(&panel), capture_(new KeyCaptureView(this))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The first copy asks for no focus: the capture view does that itself
    // when it is placed in the window.
    copyActions(panel.keyActions());
    capture_->setTempo(panel.display().value());
    connect(&panel, &ContentView::refreshed, this, [this, &panel](const KeyActions& actions) {
        copyActions(actions);
        capture_->setTempo(panel.display().value());
        capture_->requestFocus();
    });
    panel.setBackgroundView(this);
}

void KeyboardEventView::copyActions(const KeyActions& actions)
{
    capture_->setOnSpace(actions.onSpace);
    capture_->setOnUp(actions.onUp);
    capture_->setOnDown(actions.onDown);
}

void KeyboardEventView::resizeEvent(QResizeEvent* event)
{
    capture_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace tavvik
