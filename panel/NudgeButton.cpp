#include "panel/NudgeButton.h"

#include "panel/Design.h"
#include "panel/PaintHelpers.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace tavvik {

namespace {
// Kept in double precision so the shrinking does not round at every step.
using FractionalNanoseconds = std::chrono::duration<double, std::nano>;
} // namespace

// The repeat task's one round: the button triggers, then the next, shorter
// wait. It checks for cancellation after every wait and every trigger, so no
// trigger follows a completed stopHold(). Before each trigger it asks the
// button whether the press is still held, so a release that went astray
// stops the repeat.
struct NudgeButton::Repeat {
    QPointer<NudgeButton> button;
    FractionalNanoseconds interval;

    void operator()(MainThreadTask& task)
    {
        if (task.isCancelled() || button.isNull() || !button->confirmPressHeld()) {
            return;
        }
        button->trigger();
        if (task.isCancelled()) {
            return;
        }
        interval =
            std::max(interval * NudgeButton::shrinkFactor, FractionalNanoseconds(NudgeButton::shortestWait));
        task.sleep(std::chrono::duration_cast<Nanoseconds>(interval), *this);
    }
};

NudgeButton::NudgeButton(MainLoop& loop, QWidget* parent)
    : PlateButton(PressLook::margin, Hover::ignored, parent), loop_(loop)
{}

NudgeButton::~NudgeButton()
{
    stopHold();
}

void NudgeButton::setSymbol(const QString& symbol)
{
    if (symbol == symbol_) {
        return;
    }
    symbol_ = symbol;
    invalidateLooks();
    update();
}

void NudgeButton::startHold()
{
    if (holdTask_) {
        return;
    }
    holdTask_ = loop_.startTask(firstDelay, Repeat{this, firstDelay});
}

void NudgeButton::stopHold()
{
    if (holdTask_) {
        holdTask_->cancel();
    }
    holdTask_.reset();
}

QPainterPath NudgeButton::plateOutline(qreal grow) const
{
    return paint::circle(plateRect().adjusted(-grow, -grow, grow, grow));
}

void NudgeButton::paintLook(QPainter& painter, LookKey key, qreal ratio)
{
    const bool pressed = key != 0;
    // A pressed button sits half a point lower.
    painter.translate(0, pressed ? 0.5 : 0.0);

    const QRectF plate = plateRect();
    const QPainterPath shape = paint::circle(plate);
    static constexpr PressLook pressLook{
        .shadowOpacity = 0.18,
        .highlightOpacity = 0.85,
        .pressedHighlightOpacity = 0.4,
        .rimOpacity = 0.18,
        .innerShadowOpacity = 0.08,
        .pressedInnerShadowOpacity = 0.22,
        .pressedInnerShadowWidth = 4.0,
    };
    const QLinearGradient fill =
        pressed ? paint::verticalGradient(plate, {Design::nudgePressedTop, Design::nudgePressedBottom})
                : paint::verticalGradient(plate, {Design::nudgeTop, Design::nudgeBottom});
    paint::drawPlate(painter, shape, pressLook.plate(pressed, fill), ratio);

    QFont font = QApplication::font();
    font.setPixelSize(28);
    font.setWeight(QFont::Light);
    painter.setFont(font);
    painter.setPen(Design::primaryText);
    // The minus sign sits a little higher than other symbols to look centred.
    const qreal lift = symbol_ == QStringLiteral("\u2212") ? 2.0 : 1.0;
    painter.drawText(plate.translated(0, -lift), Qt::AlignCenter, symbol_);
}

} // namespace tavvik
