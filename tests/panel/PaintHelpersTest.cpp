#include "panel/PaintHelpers.h"

#include "ViewTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace tavvik;

class PaintHelpersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void continuousCornerEasesInLaterThanACircularArc()
    {
        const QRectF rect(0, 0, 400, 300);
        const qreal radius = 100;
        const QPainterPath continuous = paint::continuousRoundedRect(rect, radius);
        QPainterPath circular;
        circular.addRoundedRect(rect, radius, radius);

        QCOMPARE(continuous.boundingRect(), rect);
        // Along the top side, 90 from the corner, just below the edge: a
        // circular arc has already reached the side there, a continuous corner
        // is still curving towards it.
        const QPointF nearTopEdge(rect.right() - 90, rect.top() + 1.5);
        QVERIFY(circular.contains(nearTopEdge));
        QVERIFY(!continuous.contains(nearTopEdge));
        // The straight part of the side starts 1.53 radii from the corner.
        QVERIFY(continuous.contains(QPointF(rect.right() - 155, rect.top() + 0.5)));
        // Every corner alike.
        QVERIFY(!continuous.contains(QPointF(rect.left() + 90, rect.bottom() - 1.5)));
        QVERIFY(!continuous.contains(QPointF(rect.left() + 1.5, rect.top() + 90)));
        QVERIFY(!continuous.contains(QPointF(rect.right() - 1.5, rect.bottom() - 90)));
        QVERIFY(continuous.contains(rect.center()));
    }

    void continuousCornerShrinksToFitASmallRectangle()
    {
        const QRectF small(0, 0, 10, 10);
        const QPainterPath path = paint::continuousRoundedRect(small, 20);
        QCOMPARE(path.boundingRect(), small);
        QVERIFY(path.contains(small.center()));
        QVERIFY(!path.contains(QPointF(0.3, 0.3)));
    }

    void blurRadiusMeansAGaussianOfHalfTheRadius()
    {
        // A one-pixel line blurred with radius 8 spreads as a Gaussian with a
        // standard deviation of 4: its peak keeps 1 / (sqrt(2 pi) 4) of it.
        QImage image(81, 61, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        for (int y = 0; y < image.height(); ++y) {
            image.setPixelColor(40, y, Qt::black);
        }
        paint::gaussianBlur(image, paint::sigmaForRadius(8));
        const auto alphaAt = [&](int x) { return qAlpha(image.pixel(x, 30)) / 255.0; };
        const double sigma = 4.0;
        const double peak = 1.0 / (std::sqrt(2 * M_PI) * sigma);
        QVERIFY(std::abs(alphaAt(40) - peak) < 0.01);
        QVERIFY(std::abs(alphaAt(44) - peak * std::exp(-0.5)) < 0.01);
        QCOMPARE(qAlpha(image.pixel(10, 30)), 0);
    }

    void innerShadowStaysInsideItsShape()
    {
        const QRectF plate(10, 10, 40, 40);
        const QPainterPath shape = paint::circle(plate);
        const paint::Layer layer = paint::innerShadow(shape, Qt::black, 4, 2, 1.0);
        QImage canvas(60, 60, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        layer.draw(painter);
        painter.end();
        // Dark just inside the edge, clear at the centre and outside.
        QVERIFY(qAlpha(canvas.pixel(30, 11)) > 60);
        QCOMPARE(qAlpha(canvas.pixel(30, 30)), 0);
        QCOMPARE(qAlpha(canvas.pixel(30, 8)), 0);
        QCOMPARE(qAlpha(canvas.pixel(8, 8)), 0);
    }

    void dropShadowIsMovedAndSoft_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("ratio 1") << 1.0;
        QTest::newRow("ratio 2") << 2.0;
    }

    void dropShadowIsMovedAndSoft()
    {
        QFETCH(qreal, ratio);
        const QPainterPath shape = paint::circle(QRectF(20, 20, 40, 40));
        const paint::Layer layer = paint::dropShadow(shape, Qt::black, 5, {0, 2}, ratio);
        QImage canvas(QSize(80, 90) * int(ratio), QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        layer.draw(painter);
        painter.end();
        const auto alphaAt = [&](qreal x, qreal y) {
            return qAlpha(canvas.pixel(int(x * ratio), int(y * ratio)));
        };
        // More below than above, fading out a few points past the edge.
        QVERIFY(alphaAt(40, 63) > alphaAt(40, 17));
        QVERIFY(alphaAt(40, 63) > 0);
        QCOMPARE(alphaAt(40, 75), 0);
        QCOMPARE(alphaAt(40, 40), 255);
    }
};

QTEST_MAIN(PaintHelpersTest)
#include "PaintHelpersTest.moc"
