#pragma once

#include "panel/PaintHelpers.h"
#include "panel/PlateButton.h"
#include "platform/runtime/MainLoop.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <utility>

namespace tavvik {

// The round "−" and "+" buttons beside the read-out. A click runs the action
// at release; holding repeats it, first after 380 ms, then ever faster down
// to every 35 ms, and the release runs it once more. Main thread only.
class NudgeButton final : public PlateButton {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    static constexpr qreal diameter = 56.0;
    static constexpr std::chrono::milliseconds firstDelay{380};
    static constexpr double shrinkFactor = 0.82;
    static constexpr std::chrono::milliseconds shortestWait{35};

    explicit NudgeButton(MainLoop& loop, QWidget* parent = nullptr);
    ~NudgeButton() override;

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    void setAction(Action action) { action_ = std::move(action); }

    bool isPressed() const { return isPressed_; }
    bool isHolding() const { return holdTask_ != nullptr; }

    // Starts the repeat task unless one is already running.
    void startHold();
    // Cancels the repeat task, if any; harmless without one.
    void stopHold();

    // The plate in widget coordinates: the circle that takes the pointer.

protected:
    QPainterPath plateShape() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void frameChanged() override { looks_.clear(); }

private:
    const paint::Layer& look(qreal ratio);

    MainLoop& loop_;
    QString symbol_;
    Action action_;
    bool isPressed_ = false;
    TaskHandle holdTask_;
    // The whole look per (pressed, device pixel ratio): nothing in it moves.
    std::map<std::pair<bool, qreal>, paint::Layer> looks_;
};

} // namespace tavvik
