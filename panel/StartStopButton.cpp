#include "panel/StartStopButton.h"

#include "panel/Design.h"
#include "panel/EaseOut.h"
#include "panel/PlayTriangle.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tavvik {

// Room for the drop shadow: radius 5, 2 down.
StartStopButton::StartStopButton(QWidget* parent) : PlateButton(11.0, Hover::followed, parent)
{
    setAccessibleName(tr("Start"));
    changeAnimation_.setDuration(changeMilliseconds);
    changeAnimation_.setEasingCurve(easeOutCurve());
    connect(&changeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& progress) {
        progress_ = progress.toReal();
        update();
    });
}

void StartStopButton::setRunning(bool running)
{
    if (running == running_) {
        return;
    }
    running_ = running;
    setAccessibleName(running_ ? tr("Stop") : tr("Start"));
    changeAnimation_.stop();
    changeAnimation_.setStartValue(progress_);
    changeAnimation_.setEndValue(running_ ? 1.0 : 0.0);
    changeAnimation_.start();
}

QLinearGradient StartStopButton::buttonGradient(bool running) const
{
    const QRectF plate = plateRect();
    if (running) {
        return isHovering() ? paint::verticalGradient(plate, {Design::stopHoverTop, Design::stopHoverBottom})
                            : paint::verticalGradient(plate, {Design::stopTop, Design::stopBottom});
    }
    return isHovering() ? paint::verticalGradient(plate, {Design::startHoverTop, Design::startHoverBottom})
                        : paint::verticalGradient(plate, {Design::startTop, Design::startBottom});
}

QPainterPath StartStopButton::plateShape() const
{
    return paint::continuousRoundedRect(plateRect(), cornerRadius);
}

void StartStopButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !hits(event->position())) {
        event->ignore();
        return;
    }
    if (!isPressed_) {
        isPressed_ = true;
        update();
    }
}

void StartStopButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isPressed_) {
        event->ignore();
        return;
    }
    isPressed_ = false;
    update();
    if (const Action action = action_) {
        action();
    }
}

void StartStopButton::hideEvent(QHideEvent* event)
{
    // No release reaches a hidden button; drop the press without running the action.
    isPressed_ = false;
    PlateButton::hideEvent(event);
}

const paint::Layer& StartStopButton::look(bool running, qreal ratio)
{
    auto [entry, isNew] = looks_.try_emplace({running, isHovering(), isPressed_, ratio});
    if (!isNew) {
        return entry->second;
    }
    QImage image = paint::transparentImage(size(), ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF plate = plateRect();
    const QPainterPath shape = paint::continuousRoundedRect(plate, cornerRadius);
    paint::drawPlate(painter, shape,
                     {
                         .fill = buttonGradient(running),
                         .shadowOpacity = isPressed_ ? 0.0 : 0.22,
                         .shadowRadius = 5.0,
                         .shadowOffset = {0, 2},
                         .highlightOpacity = isPressed_ ? 0.0 : 0.45,
                         .rimOpacity = 0.3,
                         .innerShadowOpacity = isPressed_ ? 0.3 : 0.22,
                         .innerShadowWidth = isPressed_ ? 5.0 : 1.0,
                         .innerShadowRadius = isPressed_ ? 2.0 : 0.0,
                     },
                     ratio);

    // The content row: icon, 9 apart, label; centred together on the plate.
    QFont font = QApplication::font();
    font.setPixelSize(17);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    const QString label = running ? tr("Stop") : tr("Start");
    const QFontMetricsF metrics(font);
    const qreal iconSize = running ? 10.0 : 14.0;
    const qreal labelWidth = metrics.horizontalAdvance(label);
    const qreal rowWidth = iconSize + 9.0 + labelWidth;
    const qreal left = plate.center().x() - rowWidth / 2;
    const QRectF icon(left, plate.center().y() - iconSize / 2, iconSize, iconSize);
    painter.setPen(Qt::NoPen);
    if (running) {
        painter.fillPath(paint::continuousRoundedRect(icon, 1.5), Qt::white);
    } else {
        // Moved right by one in drawing only; the row keeps its layout.
        painter.fillPath(PlayTriangle::path(icon.translated(1, 0)), Qt::white);
    }
    const QRectF text(icon.right() + 9.0, plate.top(), labelWidth, plate.height());
    painter.setFont(font);
    // A hard dark copy one above the glyphs.
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.18f));
    painter.drawText(text.translated(0, -1), Qt::AlignLeft | Qt::AlignVCenter, label);
    painter.setPen(Qt::white);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label);
    painter.end();

    entry->second = paint::Layer{QPixmap::fromImage(std::move(image)), QPointF(0, 0)};
    return entry->second;
}

void StartStopButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal ratio = paint::deviceRatio(painter);
    if (progress_ <= 0.0 || progress_ >= 1.0) {
        look(progress_ >= 1.0, ratio).draw(painter);
        return;
    }
    look(false, ratio).draw(painter);
    painter.setOpacity(progress_);
    look(true, ratio).draw(painter);
}

} // namespace tavvik
