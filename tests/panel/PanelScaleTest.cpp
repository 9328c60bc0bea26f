#include "PanelRig.h"
#include "ViewTestSupport.h"
#include "panel/ContentView.h"
#include "panel/Design.h"
#include "panel/QuickTempoButton.h"
#include "panel/StartStopButton.h"

#include <QDir>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <cmath>

using namespace tavvik;
using namespace tavvik::testing;

namespace {

// The mean colour of a logical rectangle of an image at its ratio.
QColor average(const QImage& image, const QRectF& logical)
{
    const qreal r = image.devicePixelRatio();
    const QRect area(
        QPoint(int(std::round(logical.left() * r)), int(std::round(logical.top() * r))),
        QPoint(int(std::round(logical.right() * r)) - 1, int(std::round(logical.bottom() * r)) - 1));
    double sum[3] = {0, 0, 0};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum[0] += c.red();
            sum[1] += c.green();
            sum[2] += c.blue();
        }
    }
    const double count = double(area.width()) * area.height();
    return QColor(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count));
}

} // namespace

// Run once per scale (QT_SCALE_FACTOR, as a user sets it): the panel as Qt
// paints it into the window's backing store, the path a desktop shows.
class PanelScaleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theWholePanelIsDrawnAtThisScale()
    {
        PanelRig rig;
        ContentView& panel = *rig.panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const qreal ratio = panel.devicePixelRatio();
        QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble());
        QTest::qWait(50);
        // Below 1 the backing store, which the offscreen screen hands out at
        // that size; QWidget::render() clips unscaled there, unlike a window.
        // From 1 up both paths agree, and render() gives the full device size.
        QImage shown = ratio < 1 ? panel.screen()->grabWindow(panel.winId()).toImage()
                                 : renderView(panel, Qt::black, ratio);
        shown.setDevicePixelRatio(ratio);
        QCOMPARE(shown.size(), QSize(int(std::round(420 * ratio)), int(std::round(262 * ratio))));
        QVERIFY(QDir().mkpath(QStringLiteral(TAVVIK_SCREENSHOT_DIR)));
        QVERIFY(
            shown.save(QStringLiteral(TAVVIK_SCREENSHOT_DIR "/panel-stopped-at-scale-%1.png").arg(ratio)));

        // Each 14 × 14 block looks on average as it does at ratio 1: a layer
        // drawn only in part, or out of place, leaves blocks of the wrong colour.
        const QImage reference = renderView(panel, Qt::black, 1.0);
        int worst = 0;
        QPointF worstAt;
        for (qreal y = 0; y + 14 <= 262; y += 14) {
            for (qreal x = 0; x + 14 <= 420; x += 14) {
                const QRectF block(x, y, 14, 14);
                const int difference = distance(average(shown, block), average(reference, block));
                if (difference > worst) {
                    worst = difference;
                    worstAt = block.topLeft();
                }
            }
        }
        QVERIFY2(worst <= 30, qPrintable(QStringLiteral("the block at (%1, %2) differs by %3")
                                             .arg(worstAt.x())
                                             .arg(worstAt.y())
                                             .arg(worst)));
        // And the plates have their own colours where they should.
        const StartStopButton& startStop = panel.startStopButton();
        TAVVIK_COMPARE_COLOUR(
            pixelAt(shown, startStop.pos() + startStop.plateRect().center() + QPointF(-150, -12)),
            mix(Design::startTop, Design::startBottom, 0.25), 6);
        const QuickTempoButton& preset120 = panel.presetButton(3);
        TAVVIK_COMPARE_COLOUR(
            pixelAt(shown, preset120.pos() + preset120.plateRect().topLeft() + QPointF(5, 18)),
            mix(Design::quickActiveTop, Design::quickActiveBottom, 0.5), 8);
    }
};

TAVVIK_VIEW_TEST_MAIN(PanelScaleTest)
#include "PanelScaleTest.moc"
