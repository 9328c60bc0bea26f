#pragma once

#include "panel/PlateButton.h"

#include <QLinearGradient>

#include <cstdint>

namespace tavvik {

// One preset tempo button under the read-out: a click on its face (pressed
// and released there) triggers it; the preset of the current tempo is
// drawn active, the others light up under the pointer. Main thread only.
class QuickTempoButton final : public PlateButton {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 9.0;

    explicit QuickTempoButton(std::int64_t value, QWidget* parent = nullptr);

    std::int64_t value() const { return value_; }
    bool isActive() const { return active_; }
    void setActive(bool active);

    // The plate's colours: active wins over hovering.
    QLinearGradient quickGradient() const { return quickGradient(active_, isHovering()); }

protected:
    QPainterPath plateOutline(qreal grow) const override;
    // A plain push button: the release completes the click only on the face.
    bool releaseActs(QPointF position) const override { return hits(position); }
    LookKey lookKey() const override;
    void paintLook(QPainter& painter, LookKey key, qreal ratio) override;

private:
    QLinearGradient quickGradient(bool active, bool hovering) const;

    std::int64_t value_;
    bool active_ = false;
};

} // namespace tavvik
