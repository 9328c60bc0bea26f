#pragma once

#include "panel/PlateButton.h"

#include <QColor>
#include <QLinearGradient>
#include <QVariantAnimation>

#include <utility>

namespace tavvik {

// The wide Start/Stop button. It shows the play triangle and "Start" while
// stopped, a square and "Stop" while running; when that changes, the plate's
// colours, the icon and the label ease over 0.12 s while the shadow, the
// highlight and the rim stay as they are. It triggers once at the end of
// every press, wherever the pointer is released. Main thread only.
class StartStopButton final : public PlateButton {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 11.0;
    static constexpr int changeMilliseconds = 120;

    explicit StartStopButton(QWidget* parent = nullptr);

    bool isRunning() const { return running_; }
    // A change eases the look from one face to the other.
    void setRunning(bool running);

    QLinearGradient buttonGradient() const;

    // 0 shows the stopped face, 1 the running face; in between while easing.
    qreal runningProgress() const { return progress_; }
    QVariantAnimation& changeAnimation() { return changeAnimation_; }

protected:
    QPainterPath plateOutline(qreal grow) const override;
    void paintLook(QPainter& painter, LookKey key, qreal ratio) override;
    void paintFace(QPainter& painter, qreal ratio) override;

private:
    using Colours = std::pair<QColor, QColor>;
    static Colours plateColours(bool running, bool hovering);

    bool running_ = false;
    qreal progress_ = 0.0;
    QVariantAnimation changeAnimation_;
};

} // namespace tavvik
