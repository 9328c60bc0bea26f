#pragma once

#include "panel/FramedView.h"
#include "panel/PaintHelpers.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <cstdint>
#include <map>
#include <utility>

class QEnterEvent;
class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;

namespace tavvik {

// A button drawn as a plate in its frame. Only the plate's shape takes the
// pointer; a button that asks for it follows whether the pointer is over that
// shape, also while a press is held. What a press does is whatever its
// triggered() signal was connected to, once, where the panel is built.
//
// The keyboard presses it too: Return, Enter or the keypad's Enter down
// begins a press and its release completes it. The button takes focus from
// Tab and Shift+Tab only, and draws a focus ring while it holds a focus the
// keyboard gave it.
//
// A press with the primary button ends in one of two ways. Its release, once
// it arrives, ends it and triggers the button if the button's rule says so,
// wherever the pointer is. When the release can no longer arrive (the window
// deactivated or hidden, the button or window disabled or blocked by a modal
// window, a popup or another widget taking the mouse, the pointer taken away)
// the press ends at once and the button does not trigger.
//
// Each look is painted once per state and device pixel ratio and then drawn
// as it is. Main thread only.
class PlateButton : public FramedView {
    Q_OBJECT
public:
    ~PlateButton() override;

    bool isHovering() const { return isHovering_; }
    bool isPressed() const { return isPressed_; }
    // The plate in widget coordinates: the layout frame.
    QRectF plateRect() const { return frame(); }

    // Emits triggered() once, as a completed click does (for keyboard and
    // assistive use); a press in progress is left as it is.
    void trigger();
    // Ends a press in progress without triggering; harmless without one.
    void cancelPress();
    // Whether the focus ring shows: the button has the focus, and the
    // keyboard moved it here (not a click, not the program).
    bool isFocusRingShown() const { return hasFocus() && focusFromKeyboard_; }
    // The mouse is in use again: the ring goes, the focus stays, and the next
    // Tab brings the ring back.
    void hideFocusRing();

    // The ring lies this far outside the plate, this wide.
    static constexpr qreal focusRingGap = 1.5;
    static constexpr qreal focusRingWidth = 2.0;

Q_SIGNALS:
    void pressedChanged(bool pressed);
    // A completed click, a key press's release, an assistive Press, a hold's repeat.
    void triggered();

protected:
    enum class Hover { ignored, followed };

    // A plate that sinks when pressed: raised, it casts a drop shadow over
    // the body and has a hairline inner shadow; pressed, the drop shadow goes
    // and the inner shadow widens and softens. A button gives how strong each
    // layer is.
    struct PressLook {
        // Room around the plate for the drop shadow (radius 5, 2 down) and
        // half a point of pressed shift.
        static constexpr qreal margin = 11.0;

        qreal shadowOpacity = 0;
        qreal highlightOpacity = 0;
        qreal pressedHighlightOpacity = 0;
        qreal rimOpacity = 0;
        qreal innerShadowOpacity = 0;
        qreal pressedInnerShadowOpacity = 0;
        qreal pressedInnerShadowWidth = 0;

        paint::PlateLook plate(bool pressed, QLinearGradient fill = {}) const;
    };
    // Which part of a look, in a button's own terms, with whatever state it
    // depends on: the cache key of one painted layer.
    using LookKey = std::uint32_t;

    PlateButton(qreal margin, Hover hover, QWidget* parent);

    // The plate's outline in widget coordinates, grown by `grow` on every side.
    virtual QPainterPath plateOutline(qreal grow) const = 0;
    QPainterPath plateShape() const { return plateOutline(0); }
    bool hits(QPointF point) const { return plateShape().contains(point); }

    // Whether a release at `position` (widget coordinates) completes a click.
    virtual bool releaseActs(QPointF position) const;
    // Called when a press begins and when it ends, either way.
    virtual void pressBegan() {}
    virtual void pressEnded() {}

    // True while the press can still get its release (the mouse button's or
    // the key's); otherwise ends it
    // (without triggering) and answers false. For checks between events.
    bool confirmPressHeld();

    // The look of the current state, and how to paint the look of a key in
    // widget coordinates; the base's paintEvent draws it from the cache.
    virtual LookKey lookKey() const { return 0; }
    virtual void paintLook(QPainter& painter, LookKey key, qreal ratio) = 0;
    const paint::Layer& look(LookKey key, qreal ratio);
    // Drops every cached look, after something they show changed.
    void invalidateLooks() { looks_.clear(); }
    // Draws the button as it is now; the base draws the look of lookKey().
    // The focus ring goes over it.
    virtual void paintFace(QPainter& painter, qreal ratio);

    void paintEvent(QPaintEvent* event) override;
    void frameChanged() override { invalidateLooks(); }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovering(bool hovering);
    void beginPress();
    void endPress();
    void paintFocusRing(QPainter& painter) const;
    bool pressCanEnd() const;

    Hover hover_;
    bool isHovering_ = false;
    bool isPressed_ = false;
    // A press the window system reported: Qt's own button state then tells
    // whether the primary button is still down.
    bool pressFromWindowSystem_ = false;
    // The key whose release ends the press; 0 for a mouse press.
    int pressKey_ = 0;
    bool focusFromKeyboard_ = false;
    bool filtering_ = false;
    std::map<std::pair<LookKey, qreal>, paint::Layer> looks_;
};

} // namespace tavvik
