#pragma once

#include "panel/PlateButton.h"
#include "platform/runtime/MainLoop.h"

#include <QString>

#include <chrono>

namespace tavvik {

// The round "−" and "+" buttons beside the read-out. A click triggers at
// release; holding repeats the trigger, first after 380 ms, then ever faster
// down to every 35 ms, and the release triggers once more. A hold whose
// release cannot come ends without that last trigger, and every repeat
// first checks that the press is still held. Main thread only.
class NudgeButton final : public PlateButton {
    Q_OBJECT
public:
    static constexpr qreal diameter = 56.0;
    static constexpr std::chrono::milliseconds firstDelay{380};
    static constexpr double shrinkFactor = 0.82;
    static constexpr std::chrono::milliseconds shortestWait{35};

    explicit NudgeButton(MainLoop& loop, QWidget* parent = nullptr);
    ~NudgeButton() override;

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);

    bool isHolding() const { return holdTask_ != nullptr; }

    // Starts the repeat task unless one is already running.
    void startHold();
    // Cancels the repeat task, if any; harmless without one.
    void stopHold();

protected:
    QPainterPath plateOutline(qreal grow) const override;
    void pressBegan() override { startHold(); }
    void pressEnded() override { stopHold(); }
    LookKey lookKey() const override { return isPressed() ? 1 : 0; }
    void paintLook(QPainter& painter, LookKey key, qreal ratio) override;

private:
    struct Repeat;

    MainLoop& loop_;
    QString symbol_;
    TaskHandle holdTask_;
};

} // namespace tavvik
