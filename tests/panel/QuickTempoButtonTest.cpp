/*
 * Checks the look and the clicks of a single preset button, with no panel or model around it. The
 * Preset fixture sends it enter, leave and mouse events directly and counts how often it triggers.
 * The tests then render the button to an image and compare single pixels with the Design colours.
 * Events are delivered before the call returns, so results can be read at once without running the
 * event loop.
 */
#include "panel/QuickTempoButton.h"

#include "ViewTestSupport.h"
#include "panel/Design.h"

#include <QEnterEvent>
#include <QtTest>

using namespace tavvik;
using namespace tavvik::testing;

namespace {

struct Preset {
    QuickTempoButton button{120};
    int clicks = 0;
    Preset()
    {
        button.setFrame(QRectF(4, 4, 56.8333, 36));
        // The lambda holds this, so a Preset must stay where it was built. The connection ends
        // with the button, which is a member of the same object.
        QObject::connect(&button, &PlateButton::triggered, [this] { ++clicks; });
    }
    void hover(QPointF at)
    {
        // The button has no parent, so its own coordinates are also the window's and one point
        // serves for both.
        QEnterEvent enter(at, at, button.mapToGlobal(at));
        QApplication::sendEvent(&button, &enter);
    }
    void leave()
    {
        QEvent leaveEvent(QEvent::Leave);
        QApplication::sendEvent(&button, &leaveEvent);
    }
    void click(QPointF at)
    {
        sendMouse(button, QEvent::MouseButtonPress, at);
        sendMouse(button, QEvent::MouseButtonRelease, at);
    }
};

} // namespace

class QuickTempoButtonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plateColoursFollowActiveThenHover_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");
        QTest::newRow("rest") << false << false << Design::quickTop << Design::quickBottom;
        QTest::newRow("hovered") << false << true << Design::quickHoverTop << Design::quickHoverBottom;
        QTest::newRow("active") << true << false << Design::quickActiveTop << Design::quickActiveBottom;
        // Active wins over hovering: this row expects the same colours as plain "active".
        QTest::newRow("active and hovered")
            << true << true << Design::quickActiveTop << Design::quickActiveBottom;
    }

    void plateColoursFollowActiveThenHover()
    {
        QFETCH(bool, active);
        QFETCH(bool, hovering);
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);
        Preset preset;
        preset.button.setActive(active);
        const QRectF plate = preset.button.plateRect();
        if (hovering) {
            preset.hover(plate.center());
        }
        // Hovering is tracked on an active plate too, even though its colours do not show it.
        QCOMPARE(preset.button.isHovering(), hovering);
        const QImage image = renderView(preset.button);
        // Beside the label, at a quarter and three quarters of the height.
        for (const qreal at : {0.25, 0.75}) {
            // At 0.25 the expected colour lies a quarter of the way from top to bottom. No channel
            // may be off by more than 3.
            TAVVIK_COMPARE_COLOUR(
                pixelAt(image, QPointF(plate.left() + 6, plate.top() + plate.height() * at)),
                mix(top, bottom, at), 3);
        }
        // The label: white on the active plate, dark text otherwise.
        int darkest = 3 * 255;
        // Both extremes start at the opposite end of the scale, 0 to 765, so the first pixel read
        // replaces them. Looking for extremes in a 20 × 10 box keeps the check free of the exact
        // shape of the digits.
        int lightest = 0;
        for (qreal x = plate.center().x() - 10; x < plate.center().x() + 10; x += 0.5) {
            for (qreal y = plate.center().y() - 5; y < plate.center().y() + 5; y += 0.5) {
                darkest = std::min(darkest, brightness(pixelAt(image, {x, y})));
                lightest = std::max(lightest, brightness(pixelAt(image, {x, y})));
            }
        }
        if (active) {
            QVERIFY(lightest > 3 * 240);
        } else {
            QVERIFY(darkest < brightness(Design::primaryText) + 60);
        }

        preset.leave();
        QVERIFY(!preset.button.isHovering());
    }

    void activePlateCastsTheStrongerShadow()
    {
        Preset preset;
        const QRectF plate = preset.button.plateRect();
        // Just under the plate, where the shadow falls on the white background.
        const QPointF below(plate.center().x(), plate.bottom() + 1.5);
        const int rest = brightness(pixelAt(renderView(preset.button), below));
        preset.button.setActive(true);
        const int active = brightness(pixelAt(renderView(preset.button), below));
        // Anything below full white proves that the resting plate has a shadow at all; otherwise
        // the next check could pass with none.
        QVERIFY(rest < 3 * 255);
        QVERIFY(active < rest);
    }

    void clickAnywhereOnTheFaceCounts()
    {
        Preset preset;
        const QRectF plate = preset.button.plateRect();
        preset.click(plate.center());
        preset.click(QPointF(plate.left() + 3, plate.center().y()));
        QCOMPARE(preset.clicks, 2);
        // Outside the rounded corner, and a release off the face, do not.
        preset.click(plate.topLeft() + QPointF(1, 1));
        // The press lands on the face but the release is 40 below its centre, beyond the 36 high
        // frame. StartStopButton differs here: it triggers wherever the release happens.
        sendMouse(preset.button, QEvent::MouseButtonPress, plate.center());
        sendMouse(preset.button, QEvent::MouseButtonRelease, plate.center() + QPointF(0, 40));
        QCOMPARE(preset.clicks, 2);
        QCOMPARE(preset.button.accessibleName(), QStringLiteral("120"));
    }
};

TAVVIK_VIEW_TEST_MAIN(QuickTempoButtonTest)
#include "QuickTempoButtonTest.moc"
