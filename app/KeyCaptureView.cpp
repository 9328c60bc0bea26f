#include "app/KeyCaptureView.h"

#include "app/KeyCaptureAccessible.h"
#include "core/MetronomeModel.h"
#include "panel/PanelAccessibility.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QKeyEvent>

namespace tavvik {

KeyCaptureView::KeyCaptureView(QWidget* parent) : QWidget(parent)
{
    // Before the name below asks for the interface.
    KeyCaptureAccessible::install();
    // Out of the Tab chain, which visits the panel's visible controls; a
    // click never reaches it either, but it can hold the focus.
    setFocusPolicy(Qt::ClickFocus);
    // The window's focus rests here, so a screen reader tells this first.
    setAccessibleName(tr("Tempo"));
    setAccessibleDescription(tr("Space starts and stops; the up and down arrow keys change the tempo"));
    // Clicks go to the panel it lies behind.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KeyCaptureView::setTempo(std::int64_t tempo)
{
    if (tempo == tempo_) {
        return;
    }
    tempo_ = tempo;
    QAccessibleValueChangeEvent event(this, QVariant::fromValue(qint64(tempo)));
    QAccessible::updateAccessibility(&event);
}

QRect KeyCaptureView::accessibleRect() const
{
    const QWidget* over = accessibleExtent_ ? accessibleExtent_.data() : this;
    return QRect(over->mapToGlobal(QPoint(0, 0)), over->size());
}

void KeyCaptureView::requestFocus()
{
    // Deferred, never inside the refresh or the placement that asks; the
    // view as context drops the request if the view goes first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isWindow()) {
                setFocus(Qt::OtherFocusReason);
            }
        },
        Qt::QueuedConnection);
}

std::uint16_t KeyCaptureView::virtualKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Space:
        return spaceKeyCode;
    case Qt::Key_Up:
        return upArrowKeyCode;
    case Qt::Key_Down:
        return downArrowKeyCode;
    default:
        return noKeyCode;
    }
}

void KeyCaptureView::keyPressEvent(QKeyEvent* event)
{
    // Modifiers and auto-repeat are not looked at: a held arrow keeps nudging.
    const std::uint16_t code = virtualKeyCode(event->key());
    if (code == upArrowKeyCode) {
        Q_EMIT upPressed();
    } else if (code == downArrowKeyCode) {
        Q_EMIT downPressed();
    } else if (code == spaceKeyCode) {
        Q_EMIT spacePressed();
    } else if (event->key() == Qt::Key_PageUp) {
        requestTempo(tempo_ + pageStep);
    } else if (event->key() == Qt::Key_PageDown) {
        requestTempo(tempo_ - pageStep);
    } else if (event->key() == Qt::Key_Home) {
        requestTempo(MetronomeModel::minimumBpm);
    } else if (event->key() == Qt::Key_End) {
        requestTempo(MetronomeModel::maximumBpm);
    } else {
        QWidget::keyPressEvent(event);
    }
}

void KeyCaptureView::focusInEvent(QFocusEvent* event)
{
    if (event->reason() == Qt::PopupFocusReason) {
        PanelAccessibility::notifyFocusReturned(this);
    }
    QWidget::focusInEvent(event);
}

bool KeyCaptureView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Placed in a window, or shown with one: ask for the keys. Not when the
    // window comes back from being minimised (the window system shows it
    // again): the focus stays where the user left it, and is told there, as
    // it is when the window is activated again; Qt tells assistive
    // technologies of neither.
    const bool windowBack = event->type() == QEvent::Show && event->spontaneous();
    if (event->type() == QEvent::ParentChange || (event->type() == QEvent::Show && !windowBack)) {
        requestFocus();
    } else if ((windowBack || event->type() == QEvent::WindowActivate) &&
               window()->focusWidget() != nullptr) {
        PanelAccessibility::notifyFocusReturned(window()->focusWidget());
    }
    return handled;
}

} // namespace tavvik
