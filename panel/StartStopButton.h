#pragma once

#include "panel/PaintHelpers.h"
#include "panel/PlateButton.h"

#include <QLinearGradient>
#include <QVariantAnimation>

#include <functional>
#include <map>
#include <tuple>
#include <utility>

namespace tavvik {

// The wide Start/Stop button. It shows the play triangle and "Start" while
// stopped, a square and "Stop" while running, eased over 0.12 s when that
// changes; it runs its action once at the end of every press, wherever the
// pointer is released. Main thread only.
class StartStopButton final : public PlateButton {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    static constexpr qreal cornerRadius = 11.0;
    static constexpr int changeMilliseconds = 120;

    explicit StartStopButton(QWidget* parent = nullptr);

    bool isRunning() const { return running_; }
    // A change eases the look from one face to the other.
    void setRunning(bool running);
    void setAction(Action action) { action_ = std::move(action); }
    // Runs the action once, as a completed click does (a screen reader's Press).
    void click() const
    {
        if (const Action action = action_) {
            action();
        }
    }
    bool isPressed() const { return isPressed_; }

    QLinearGradient buttonGradient() const { return buttonGradient(running_); }

    // 0 shows the stopped face, 1 the running face; in between while easing.
    qreal runningProgress() const { return progress_; }
    QVariantAnimation& changeAnimation() { return changeAnimation_; }

protected:
    QPainterPath plateShape() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void frameChanged() override { looks_.clear(); }

private:
    QLinearGradient buttonGradient(bool running) const;
    const paint::Layer& look(bool running, qreal ratio);

    bool running_ = false;
    Action action_;
    bool isPressed_ = false;
    qreal progress_ = 0.0;
    QVariantAnimation changeAnimation_;
    // The face per (running, hovering, pressed, device pixel ratio); a change
    // of `running` fades from one cached face to the other.
    std::map<std::tuple<bool, bool, bool, qreal>, paint::Layer> looks_;
};

} // namespace tavvik
