#pragma once

#include "panel/PaintHelpers.h"
#include "panel/PlateButton.h"

#include <QLinearGradient>

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

namespace tavvik {

// One preset tempo button under the read-out: a click on its face runs the
// action; the preset of the current tempo is drawn active, the others light
// up under the pointer. Main thread only.
class QuickTempoButton final : public PlateButton {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    static constexpr qreal cornerRadius = 9.0;

    explicit QuickTempoButton(std::int64_t value, QWidget* parent = nullptr);

    std::int64_t value() const { return value_; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    void setAction(Action action) { action_ = std::move(action); }
    // Runs the action once, as a completed click does (a screen reader's Press).
    void click() const
    {
        if (const Action action = action_) {
            action();
        }
    }

    // The plate's colours: active wins over hovering.
    QLinearGradient quickGradient() const;

protected:
    QPainterPath plateShape() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void frameChanged() override { looks_.clear(); }

private:
    const paint::Layer& look(qreal ratio);

    std::int64_t value_;
    bool active_ = false;
    Action action_;
    // A press that began on the face; the click completes when it is released there.
    bool isTracking_ = false;
    std::map<std::tuple<bool, bool, qreal>, paint::Layer> looks_;
};

} // namespace tavvik
