#pragma once

#include "panel/FramedView.h"

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QVariantAnimation>

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace tavvik {

// The tempo read-out: a backlit seven-segment LCD with the "TEMPO" and "BPM"
// captions, the beat dot and the digits over a ghost "888". It shows what it
// is given and takes no input. Main thread only.
class LCDDisplay final : public FramedView {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 14.0;
    static constexpr qreal dotLitOpacity = 0.85;
    static constexpr qreal dotDarkOpacity = 0.18;
    static constexpr int dotFadeMilliseconds = 60;
    // How far into its fade a change starts: one tick of Qt's animation
    // timer, which ticks every 16 ms.
    static constexpr int dotFadeLeadMilliseconds = 16;

    explicit LCDDisplay(QWidget* parent = nullptr);

    std::int64_t value() const { return value_; }
    void setValue(std::int64_t value);
    bool beatPulse() const { return beatPulse_; }
    // A change fades the dot to its new opacity over 60 ms; the fade's first
    // changed frame is painted before this returns.
    void setBeatPulse(bool pulse);

    // The dot's opacity as drawn now, part-way through a fade.
    qreal dotOpacity() const { return dotOpacity_; }
    const QVariantAnimation& dotAnimation() const { return dotAnimation_; }
    QVariantAnimation& dotAnimation() { return dotAnimation_; }

    // Geometry in widget coordinates, for the update regions and for tests.
    QRectF dotRect() const;
    // The box the digit texts are laid out in; their right end is its right edge.
    QRectF digitsRect() const;
    QFont digitsFont() const { return digitsFont_; }
    // Whether the ghost "888" is drawn: only in a face whose "8" holds every
    // other digit, a seven-segment one; a substitute face shows the lit
    // digits alone.
    bool drawsGhost() const { return drawsGhost_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void frameChanged() override;

private:
    class BeatDot;

    enum class Sprite { lit, ghost };

    const QPixmap& background(qreal ratio);
    // Where the sprite of each character of `text` goes, right-aligned.
    std::vector<QPointF> digitPlaces(const QString& text, qreal ratio) const;
    const QPixmap& digitSprite(QChar digit, Sprite kind, qreal ratio);
    const QPixmap& dotSprite(qreal ratio);
    // The dot's box as painted at `level`, the fade's opacity in the 257
    // steps the raster engine draws with, in `format`; null where the face
    // under the box is not opaque.
    const QImage& dotFrame(int level, QImage::Format format, qreal ratio);
    QRect dotUpdateRect() const;
    QRect digitsUpdateRect() const;

    std::int64_t value_ = 0;
    bool beatPulse_ = false;
    qreal dotOpacity_ = dotDarkOpacity;
    bool isRestartingFade_ = false;
    QVariantAnimation dotAnimation_;
    QFont digitsFont_;
    bool drawsGhost_ = false;
    QFont captionFont_;
    // Everything that does not change with the value or the pulse: the face,
    // its shadows and gloss, the captions and the ghost digits.
    QPixmap background_;
    // One digit per (character, lit or ghost, ratio), a lit one with its light
    // shadow: Qt draws glyphs this large as paths, too slow to redo on every
    // tempo change.
    std::map<std::tuple<char16_t, Sprite, qreal>, QPixmap> digitSprites_;
    // The dot in full colour over the dot's box, drawn at the fade's opacity.
    QPixmap dotSprite_;
    // The box's frames by opacity step, for one format and ratio: a fade
    // frame copies one into the window's buffer instead of painting.
    std::map<int, QImage> dotFrames_;
    QImage::Format dotFramesFormat_ = QImage::Format_Invalid;
    qreal dotFramesRatio_ = 0;
    // The dot's box is opaque, so a fade frame repaints that one small
    // widget and nothing under it.
    BeatDot* beatDot_;
};

} // namespace tavvik
