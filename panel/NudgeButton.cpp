#include "panel/NudgeButton.h"

#include "panel/Design.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavvik {

namespace {

// Kept in double precision so the shrinking does not round at every step.
using FractionalNanoseconds = std::chrono::duration<double, std::nano>;

// The repeat task's one round: the action, then the next, shorter wait. It
// owns a copy of the action taken when the hold began, and checks for
// cancellation after every wait and every action, so no action follows a
// completed stopHold().
struct Repeat {
    NudgeButton::Action action;
    FractionalNanoseconds interval;

    void operator()(MainThreadTask& task)
    {
        if (task.isCancelled()) {
            return;
        }
        if (action) {
            action();
        }
        if (task.isCancelled()) {
            return;
        }
        interval =
            std::max(interval * NudgeButton::shrinkFactor, FractionalNanoseconds(NudgeButton::shortestWait));
        task.sleep(std::chrono::duration_cast<Nanoseconds>(interval), *this);
    }
};

} // namespace

// Enough room for the drop shadow (radius 5, 2 down) and the pressed shift.
NudgeButton::NudgeButton(MainLoop& loop, QWidget* parent)
    : PlateButton(11.0, Hover::ignored, parent), loop_(loop)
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
    looks_.clear();
    update();
}

void NudgeButton::startHold()
{
    if (holdTask_) {
        return;
    }
    holdTask_ = loop_.startTask(firstDelay, Repeat{action_, firstDelay});
}

void NudgeButton::stopHold()
{
    if (holdTask_) {
        holdTask_->cancel();
    }
    holdTask_.reset();
}

QPainterPath NudgeButton::plateShape() const
{
    return paint::circle(plateRect());
}

void NudgeButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !hits(event->position())) {
        event->ignore();
        return;
    }
    if (!isPressed_) {
        isPressed_ = true;
        startHold();
        update();
    }
}

void NudgeButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isPressed_) {
        event->ignore();
        return;
    }
    // Wherever the pointer is now: a release outside still counts.
    isPressed_ = false;
    stopHold();
    update();
    if (const Action action = action_) {
        action();
    }
}

void NudgeButton::hideEvent(QHideEvent* event)
{
    // A hidden button gets no release, so its press ends here, without the
    // action; otherwise the next press would find it still pressed and not repeat.
    stopHold();
    if (isPressed_) {
        isPressed_ = false;
        update();
    }
    PlateButton::hideEvent(event);
}

const paint::Layer& NudgeButton::look(qreal ratio)
{
    auto [entry, isNew] = looks_.try_emplace({isPressed_, ratio});
    if (!isNew) {
        return entry->second;
    }
    QPointF origin;
    QImage image = paint::transparentImage(size(), ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A pressed button sits half a point lower.
    painter.translate(0, isPressed_ ? 0.5 : 0.0);

    const QRectF plate = plateRect();
    const QPainterPath shape = paint::circle(plate);
    const paint::PlateLook plateLook{
        .fill = isPressed_
                    ? paint::verticalGradient(plate, {Design::nudgePressedTop, Design::nudgePressedBottom})
                    : paint::verticalGradient(plate, {Design::nudgeTop, Design::nudgeBottom}),
        .shadowOpacity = isPressed_ ? 0.0 : 0.18,
        .shadowRadius = 5.0,
        .shadowOffset = {0, 2},
        .highlightOpacity = isPressed_ ? 0.4 : 0.85,
        .rimOpacity = 0.18,
        .innerShadowOpacity = isPressed_ ? 0.22 : 0.08,
        .innerShadowWidth = isPressed_ ? 4.0 : 1.0,
        .innerShadowRadius = isPressed_ ? 2.0 : 0.0,
    };
    paint::drawPlate(painter, shape, plateLook, ratio);

    QFont font = QApplication::font();
    font.setPixelSize(28);
    font.setWeight(QFont::Light);
    painter.setFont(font);
    painter.setPen(Design::primaryText);
    // The minus sign sits a little higher than other symbols to look centred.
    const qreal lift = symbol_ == QStringLiteral("\u2212") ? 2.0 : 1.0;
    painter.drawText(plate.translated(0, -lift), Qt::AlignCenter, symbol_);
    painter.end();

    entry->second = paint::Layer{QPixmap::fromImage(std::move(image)), origin};
    return entry->second;
}

void NudgeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    look(paint::deviceRatio(painter)).draw(painter);
}

} // namespace tavvik
