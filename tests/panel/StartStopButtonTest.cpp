/*
 * Checks the start/stop button alone: its colours in each state, the eased change between them,
 * its presses, and the outline of the play triangle. The Plate fixture holds the button, counts
 * its triggers and gives fixed sample points on the plate. setRunning() starts an animation, so a
 * test that wants a settled look calls finishChange() first, and one that wants a moment in
 * between pauses the animation and sets its time. That keeps the rendered pixels independent of
 * the real clock.
 */
#include "panel/StartStopButton.h"

#include "ViewTestSupport.h"
#include "panel/Design.h"
#include "panel/PaintHelpers.h"
#include "panel/PlayTriangle.h"

#include <QEnterEvent>
#include <QtTest>

using namespace tavvik;
using namespace tavvik::testing;

namespace {

struct Plate {
    StartStopButton button;
    int presses = 0;
    Plate()
    {
        button.setFrame(QRectF(11, 11, 376, 48));
        // Captures this, so a Plate may not move; the connection goes away with the button.
        QObject::connect(&button, &PlateButton::triggered, [this] { ++presses; });
    }
    // Asked of the button each time, so the sample points below follow its frame.
    QRectF plate() const { return button.plateRect(); }
    // Away from the icon and label, at a quarter and three quarters of the height.
    QPointF upper() const { return QPointF(plate().left() + 40, plate().top() + plate().height() * 0.25); }
    QPointF lower() const { return QPointF(plate().left() + 40, plate().top() + plate().height() * 0.75); }
    void hover(bool on)
    {
        if (on) {
            QEnterEvent enter(plate().center(), plate().center(), button.mapToGlobal(plate().center()));
            QApplication::sendEvent(&button, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&button, &leave);
        }
    }
    // Setting the time to the full duration applies the end value; stop() alone would leave the
    // colours wherever the change had got to.
    void finishChange()
    {
        button.changeAnimation().setCurrentTime(button.changeAnimation().duration());
        button.changeAnimation().stop();
    }
};

} // namespace

class StartStopButtonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Hovering has its own colours in both states here, unlike on a preset button, where active
    // wins.
    void plateColoursFollowRunningAndHover_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");
        QTest::addColumn<QString>("name");
        QTest::newRow("start") << false << false << Design::startTop << Design::startBottom << "Start";
        QTest::newRow("start hovered")
            << false << true << Design::startHoverTop << Design::startHoverBottom << "Start";
        QTest::newRow("stop") << true << false << Design::stopTop << Design::stopBottom << "Stop";
        QTest::newRow("stop hovered")
            << true << true << Design::stopHoverTop << Design::stopHoverBottom << "Stop";
    }

    void plateColoursFollowRunningAndHover()
    {
        QFETCH(bool, running);
        QFETCH(bool, hovering);
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);
        QFETCH(QString, name);
        Plate plate;
        plate.button.setRunning(running);
        // Without this the "stop" rows would be rendered while the plate is still leaving the
        // start colours.
        plate.finishChange();
        plate.hover(hovering);
        QCOMPARE(plate.button.accessibleName(), name);
        // The second pass presses and does not release, so the check after the loop runs on a
        // plate that is still held down.
        for (const bool pressed : {false, true}) {
            if (pressed) {
                sendMouse(plate.button, QEvent::MouseButtonPress, plate.plate().center());
            }
            // Pressing never changes the gradient.
            const QImage image = renderView(plate.button);
            // The expected colour is the gradient at the height of the sample: a quarter of the
            // way down for upper(), three quarters for lower().
            TAVVIK_COMPARE_COLOUR(pixelAt(image, plate.upper()), mix(top, bottom, 0.25), 3);
            TAVVIK_COMPARE_COLOUR(pixelAt(image, plate.lower()), mix(top, bottom, 0.75), 3);
        }
        // Leaving takes the hover colours away at once.
        plate.hover(false);
        const QImage image = renderView(plate.button);
        const QColor restTop = running ? Design::stopTop : Design::startTop;
        const QColor restBottom = running ? Design::stopBottom : Design::startBottom;
        TAVVIK_COMPARE_COLOUR(pixelAt(image, plate.upper()), mix(restTop, restBottom, 0.25), 3);
    }

    void pressedPlateLosesItsShadowAndHighlight()
    {
        Plate plate;
        // A light grey leaves room both ways: the shadow can be darker and the highlight lighter.
        // On white the highlight could not show.
        const QColor background(200, 200, 200);
        const QPointF underneath(plate.plate().center().x(), plate.plate().bottom() + 4);
        // Half a unit above the top edge, on the outer half of the highlight.
        const QPointF highlight(plate.plate().center().x(), plate.plate().top() - 0.5);
        const QPointF insideTop(plate.plate().left() + 40, plate.plate().top() + 2);
        const QImage rest = renderView(plate.button, background);
        sendMouse(plate.button, QEvent::MouseButtonPress, plate.plate().center());
        QVERIFY(plate.button.isPressed());
        const QImage pressed = renderView(plate.button, background);

        // The margin is on the sum of the three channels, which is 600 for this background.
        QVERIFY(brightness(pixelAt(rest, underneath)) < brightness(background) - 20);
        // Pressed, the spot must be back to the plain background, give or take 1 per channel.
        TAVVIK_COMPARE_COLOUR(pixelAt(pressed, underneath), background, 1);
        QVERIFY(brightness(pixelAt(rest, highlight)) > brightness(pixelAt(pressed, highlight)));
        // The five-wide blurred inner shadow darkens the inside of the top edge.
        QVERIFY(brightness(pixelAt(pressed, insideTop)) < brightness(pixelAt(rest, insideTop)) - 40);
    }

    void actionRunsOnceAtEveryRelease()
    {
        Plate plate;
        const QPointF centre = plate.plate().center();
        sendMouse(plate.button, QEvent::MouseButtonPress, centre);
        // Goes far beyond the 376 × 48 frame. The drag alone must not trigger, and the button has
        // to stay pressed although the pointer is off it.
        sendDrag(plate.button, centre + QPointF(500, 300));
        QCOMPARE(plate.presses, 0);
        QVERIFY(plate.button.isPressed());
        // Released far outside: still one completed press.
        sendMouse(plate.button, QEvent::MouseButtonRelease, centre + QPointF(500, 300));
        QCOMPARE(plate.presses, 1);
        QVERIFY(!plate.button.isPressed());
        // Outside the rounded corner is not the plate.
        sendMouse(plate.button, QEvent::MouseButtonPress, plate.plate().topLeft() + QPointF(1, 1));
        // The point lies inside the plate's rectangle but outside its curve. As the press was not
        // taken, the release that follows must not count either, so the total stays at 1.
        QVERIFY(!plate.button.isPressed());
        sendMouse(plate.button, QEvent::MouseButtonRelease, plate.plate().topLeft() + QPointF(1, 1));
        QCOMPARE(plate.presses, 1);
    }

    void runningChangeEasesOverTwelveHundredths()
    {
        Plate plate;
        const QImage started = renderView(plate.button);
        plate.button.setRunning(true);
        QVariantAnimation& change = plate.button.changeAnimation();
        QCOMPARE(change.state(), QAbstractAnimation::Running);
        QCOMPARE(change.duration(), 120);
        // Paused before the time is set, so that the running clock cannot move it on from 60 of
        // 120 ms.
        change.pause();
        change.setCurrentTime(60);
        const qreal halfway = plate.button.runningProgress();
        // Half the time must give clearly more than half the change, since the curve is fast at
        // first and slows towards the end. A linear change would give 0.5 and fail.
        QVERIFY2(halfway > 0.6 && halfway < 0.9, qPrintable(QString::number(halfway)));
        const QColor between = pixelAt(renderView(plate.button), plate.upper());
        // Blends by the progress just measured, so the check does not depend on the exact curve.
        // At a progress of 0.75, for example, the colour has to be three quarters of the way from
        // start to stop.
        TAVVIK_COMPARE_COLOUR(between,
                              mix(mix(Design::startTop, Design::startBottom, 0.25),
                                  mix(Design::stopTop, Design::stopBottom, 0.25), halfway),
                              4);
        plate.finishChange();
        QCOMPARE(plate.button.runningProgress(), 1.0);
        TAVVIK_COMPARE_COLOUR(pixelAt(renderView(plate.button), plate.upper()),
                              mix(Design::stopTop, Design::stopBottom, 0.25), 3);
        // And back, to the very same look.
        plate.button.setRunning(false);
        plate.finishChange();
        // Compares the whole image pixel for pixel, so nothing of the stop look may be left
        // behind.
        QCOMPARE(renderView(plate.button), started);
    }

    void midwayOnlyThePlateColoursIconAndLabelChange()
    {
        // Pressed too, so the pressed layers are held through the change.
        for (const bool pressed : {false, true}) {
            Plate plate;
            plate.button.show();
            if (pressed) {
                sendMouse(plate.button, QEvent::MouseButtonPress, plate.plate().center());
            }
            const QColor background(200, 200, 200);
            // At ratio 2 one logical unit is two device pixels, hence the divisions by 2.0 in the
            // loop below.
            const QImage stopped = renderView(plate.button, background, 2.0);
            plate.button.setRunning(true);
            QVariantAnimation& change = plate.button.changeAnimation();
            change.pause();
            change.setCurrentTime(60);
            const QImage midway = renderView(plate.button, background, 2.0);
            plate.finishChange();
            const QImage running = renderView(plate.button, background, 2.0);

            // Everywhere more than a device pixel off the plate (its drop
            // shadow, the outer halves of highlight and rim) stays exactly
            // as it was: nothing is drawn twice.
            const QPainterPath shape =
                paint::continuousRoundedRect(plate.plate(), StartStopButton::cornerRadius);
            int compared = 0;
            for (int y = 0; y < midway.height(); ++y) {
                for (int x = 0; x < midway.width(); ++x) {
                    // Widens each device pixel by one more on all sides before testing it against
                    // the plate. Pixel x = 10 covers 5.0 to 5.5 in logical units, and 4.5 to 6.0
                    // is tested, so the antialiased edge is left out of the comparison.
                    if (shape.intersects(QRectF(x / 2.0 - 0.5, y / 2.0 - 0.5, 1.5, 1.5))) {
                        continue;
                    }
                    ++compared;
                    if (midway.pixel(x, y) != stopped.pixel(x, y) ||
                        running.pixel(x, y) != stopped.pixel(x, y)) {
                        QFAIL(qPrintable(QStringLiteral("the pixel at (%1, %2) changed").arg(x).arg(y)));
                    }
                }
            }
            // Guards against an empty comparison: if the shape covered nearly the whole image, the
            // loop would skip its pixels and pass without checking anything.
            QVERIFY(compared > 1000);
            // Under the plate, a sunk plate has no shadow; a raised one has it once.
            const QPointF underneath(plate.plate().center().x(), plate.plate().bottom() + 3);
            // One line covers both passes: the pixel equals the background when pressed and must
            // differ from it when raised.
            QCOMPARE(pixelAt(midway, underneath) == background, pressed);
            // The plate itself is on its way to the stop colours.
            QVERIFY(pixelAt(midway, plate.upper()) != pixelAt(stopped, plate.upper()));
            // Together with the check before it, this shows that the plate is at neither end of
            // the change.
            QVERIFY(pixelAt(midway, plate.upper()) != pixelAt(running, plate.upper()));
        }
    }

    void playTrianglePath_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QPolygonF>("points");
        // The left edge is set in by 1 and the tip sits at half the height: x runs from 1 to 14,
        // with the tip at y = 7. The last point repeats the first, as the path is closed.
        QTest::newRow("14 x 14") << QRectF(0, 0, 14, 14) << QPolygonF({{1, 0}, {14, 7}, {1, 14}, {1, 0}});
        // The inset stays 1 for a width of 20, so it does not scale: x from 10 + 1 = 11 to 10 + 20
        // = 30, tip at 20 + 5 = 25.
        QTest::newRow("20 x 10 at (10, 20)")
            << QRectF(10, 20, 20, 10) << QPolygonF({{11, 20}, {30, 25}, {11, 30}, {11, 20}});
    }

    void playTrianglePath()
    {
        QFETCH(QRectF, rect);
        QFETCH(QPolygonF, points);
        const QList<QPolygonF> polygons = PlayTriangle::path(rect).toSubpathPolygons();
        QCOMPARE(polygons.size(), 1);
        QCOMPARE(polygons.front(), points);
    }
};

TAVVIK_VIEW_TEST_MAIN(StartStopButtonTest)
#include "StartStopButtonTest.moc"
