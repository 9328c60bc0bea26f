#include "panel/PlateButton.h"

#include "panel/Design.h"
#include "panel/PanelAccessibility.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tavvik {

namespace {
bool pressesButton(int key)
{
    // Key_Enter is the keypad's.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

PlateButton::PlateButton(qreal margin, Hover hover, QWidget* parent)
    : FramedView(margin, parent), hover_(hover)
{
    // Tab reaches it; a click leaves the focus where it was, so the panel's
    // keys go on working as before.
    setFocusPolicy(Qt::TabFocus);
    // Moves within the widget tell whether the pointer crossed the plate's edge.
    setMouseTracking(hover_ == Hover::followed);
}

PlateButton::~PlateButton()
{
    if (filtering_) {
        qApp->removeEventFilter(this);
    }
}

void PlateButton::trigger()
{
    Q_EMIT triggered();
}

void PlateButton::cancelPress()
{
    if (isPressed_) {
        endPress();
    }
}

paint::PlateLook PlateButton::PressLook::plate(bool pressed, QLinearGradient fill) const
{
    return {
        .fill = std::move(fill),
        .shadowOpacity = pressed ? 0.0 : shadowOpacity,
        .shadowRadius = 5.0,
        .shadowOffset = {0, 2},
        .highlightOpacity = pressed ? pressedHighlightOpacity : highlightOpacity,
        .rimOpacity = rimOpacity,
        .innerShadowOpacity = pressed ? pressedInnerShadowOpacity : innerShadowOpacity,
        .innerShadowWidth = pressed ? pressedInnerShadowWidth : 1.0,
        .innerShadowRadius = pressed ? 2.0 : 0.0,
    };
}

bool PlateButton::releaseActs(QPointF) const
{
    return true;
}

bool PlateButton::confirmPressHeld()
{
    if (!isPressed_) {
        return false;
    }
    if (!pressCanEnd()) {
        endPress();
        return false;
    }
    return true;
}

bool PlateButton::pressCanEnd() const
{
    if (!isVisible() || !isEnabled() || QApplication::activePopupWidget() != nullptr) {
        return false;
    }
    if (pressKey_ != 0) {
        // The key's release comes to the focus.
        return hasFocus();
    }
    if (const QWidget* grabber = QWidget::mouseGrabber(); grabber != nullptr && grabber != this) {
        return false;
    }
    // Qt saw the primary button go up, and the release went somewhere else.
    return !pressFromWindowSystem_ || QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

void PlateButton::beginPress()
{
    isPressed_ = true;
    update();
    pressBegan();
    Q_EMIT pressedChanged(true);
}

void PlateButton::endPress()
{
    isPressed_ = false;
    pressKey_ = 0;
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
    update();
    pressEnded();
    Q_EMIT pressedChanged(false);
}

const paint::Layer& PlateButton::look(LookKey key, qreal ratio)
{
    auto [entry, isNew] = looks_.try_emplace({key, ratio});
    if (isNew) {
        QImage image = paint::transparentImage(size(), ratio);
        paint::SurfacePainter painter(image);
        paintLook(painter, key, ratio);
        painter.finish();
        entry->second = paint::Layer{QPixmap::fromImage(std::move(image)), QPointF(0, 0)};
    }
    return entry->second;
}

void PlateButton::paintFace(QPainter& painter, qreal ratio)
{
    look(lookKey(), ratio).draw(painter);
}

void PlateButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal ratio = paint::fitWidgetPainter(painter);
    paintFace(painter, ratio);
    paintFocusRing(painter);
}

void PlateButton::paintFocusRing(QPainter& painter) const
{
    if (!isFocusRingShown()) {
        return;
    }
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A light band in the gap, over the plate's own edge and shadow, then
    // the dark ring: the ring stands out against the band and the body
    // alike, and the band against a dark plate (the lit preset, Stop).
    const qreal bandInside = 0.5;
    const qreal bandWidth = focusRingGap + bandInside;
    painter.setPen(paint::centredStroke(Design::focusRingBand, bandWidth));
    painter.drawPath(plateOutline(focusRingGap - bandWidth / 2));
    painter.setPen(paint::centredStroke(Design::focusRing, focusRingWidth));
    painter.drawPath(plateOutline(focusRingGap + focusRingWidth / 2));
}

void PlateButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !hits(event->position())) {
        event->ignore();
        return;
    }
    if (isPressed_) {
        return;
    }
    // Qt tracks the buttons of presses the window system reports; a press
    // sent straight to the widget leaves them as they were.
    pressFromWindowSystem_ = QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
    // While the press lasts, watch where the mouse goes in the whole program.
    qApp->installEventFilter(this);
    filtering_ = true;
    beginPress();
}

void PlateButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isPressed_ || pressKey_ != 0) {
        event->ignore();
        return;
    }
    const bool acts = releaseActs(event->position());
    endPress();
    if (acts) {
        trigger();
    }
}

void PlateButton::mouseMoveEvent(QMouseEvent* event)
{
    // During a press Qt sends every move here, also outside the widget.
    setHovering(rect().contains(event->position().toPoint()) && hits(event->position()));
    FramedView::mouseMoveEvent(event);
}

void PlateButton::enterEvent(QEnterEvent* event)
{
    setHovering(hits(event->position()));
    FramedView::enterEvent(event);
}

void PlateButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    // While a button is down Qt keeps the pointer with the pressed widget
    // (X11's implicit grab, Wayland's), so a leave now means the window
    // system took the pointer away, and the release will go with it.
    cancelPress();
    FramedView::leaveEvent(event);
}

void PlateButton::keyPressEvent(QKeyEvent* event)
{
    if (!pressesButton(event->key())) {
        // Space, the arrows and Escape mean what they mean for the panel.
        event->ignore();
        return;
    }
    // A held key repeats through the button's own hold (the nudges'), not
    // through the keyboard's repeat.
    if (!event->isAutoRepeat() && !isPressed_) {
        pressKey_ = event->key();
        pressFromWindowSystem_ = false;
        beginPress();
    }
}

void PlateButton::keyReleaseEvent(QKeyEvent* event)
{
    if (!pressesButton(event->key())) {
        event->ignore();
        return;
    }
    if (!event->isAutoRepeat() && isPressed_ && event->key() == pressKey_) {
        endPress();
        trigger();
    }
}

void PlateButton::focusInEvent(QFocusEvent* event)
{
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        focusFromKeyboard_ = true;
        break;
    case Qt::PopupFocusReason:
        // Back from a menu: the ring is as it was. Qt tells assistive
        // technologies nothing when the focus comes back from a popup.
        PanelAccessibility::notifyFocusReturned(this);
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::MenuBarFocusReason:
        break;
    default:
        focusFromKeyboard_ = false;
        break;
    }
    update();
    FramedView::focusInEvent(event);
}

void PlateButton::hideFocusRing()
{
    if (focusFromKeyboard_) {
        focusFromKeyboard_ = false;
        update();
    }
}

void PlateButton::focusOutEvent(QFocusEvent* event)
{
    // The key's release goes wherever the focus went.
    if (pressKey_ != 0) {
        cancelPress();
    }
    update();
    FramedView::focusOutEvent(event);
}

void PlateButton::hideEvent(QHideEvent* event)
{
    // A hidden button is under no pointer and gets no release.
    setHovering(false);
    cancelPress();
    FramedView::hideEvent(event);
}

void PlateButton::changeEvent(QEvent* event)
{
    if ((event->type() == QEvent::EnabledChange && !isEnabled()) ||
        (event->type() == QEvent::ActivationChange && !isActiveWindow())) {
        cancelPress();
    }
    FramedView::changeEvent(event);
}

bool PlateButton::event(QEvent* event)
{
    // Qt hands these on from the window to every widget in it.
    if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::WindowBlocked) {
        cancelPress();
    }
    return FramedView::event(event);
}

bool PlateButton::eventFilter(QObject* watched, QEvent* event)
{
    if (!isPressed_ || watched == this || !watched->isWidgetType()) {
        return false;
    }
    const auto* widget = static_cast<const QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        // Mouse buttons reaching another widget (not just one this button
        // passed an event on to) mean the mouse is grabbed elsewhere, and the
        // release goes there.
        if (!widget->isAncestorOf(this)) {
            cancelPress();
        }
        break;
    case QEvent::Show:
        // A popup takes the mouse as it opens.
        if (widget->windowType() == Qt::Popup) {
            cancelPress();
        }
        break;
    default:
        break;
    }
    return false;
}

void PlateButton::setHovering(bool hovering)
{
    if (hover_ == Hover::ignored || hovering == isHovering_) {
        return;
    }
    isHovering_ = hovering;
    update();
}

} // namespace tavvik
