#pragma once

#include "panel/FramedView.h"

#include <QPainterPath>

class QEnterEvent;
class QMouseEvent;

namespace tavvik {

// A button drawn as a plate in its frame: only the plate's shape takes the
// pointer, and a button that asks for it follows whether the pointer is over
// that shape, also while a press is held. Main thread only.
class PlateButton : public FramedView {
    Q_OBJECT
public:
    bool isHovering() const { return isHovering_; }
    // The plate in widget coordinates: the layout frame.
    QRectF plateRect() const { return frame(); }

protected:
    enum class Hover { ignored, followed };

    PlateButton(qreal margin, Hover hover, QWidget* parent);

    // The plate's outline in widget coordinates.
    virtual QPainterPath plateShape() const = 0;
    bool hits(QPointF point) const { return plateShape().contains(point); }

    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A hidden button is under no pointer.
    void hideEvent(QHideEvent* event) override;

private:
    void setHovering(bool hovering);

    Hover hover_;
    bool isHovering_ = false;
};

} // namespace tavvik
