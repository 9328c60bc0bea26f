/*
 * Checks the panel's palette by painting with it instead of comparing stored values. A table of
 * rows pairs Design colours with their expected components and opacity; each row is filled into a
 * one-pixel image and compared with a computed blend. A separate test works backwards from a
 * painted pixel to how much background the two LCD digit colours let through. The tests share no
 * state, so they can run in any order.
 */
#include "panel/Design.h"

#include "ViewTestSupport.h"

#include <QtTest>

#include <cmath>

using namespace tavvik;

class DesignTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot before the test of the same name without `_data`, then runs that
    // test once per row.
    void paletteShowsTheListedComponents_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::addColumn<double>("opacity");
        // Values are streamed in the order the columns were added; QFETCH later finds them by
        // column name and type. Rows that give no opacity count as opaque.
        const auto row = [](const char* name, QColor colour, int r, int g, int b, double opacity = 1.0) {
            QTest::newRow(name) << colour << r << g << b << opacity;
        };
        row("bodyTop", Design::bodyTop, 236, 234, 216);
        row("bodyBottom", Design::bodyBottom, 227, 224, 200);
        row("primaryText", Design::primaryText, 58, 53, 48);
        row("lcdTopBottom", Design::lcdTopBottom, 184, 201, 138);
        row("lcdMiddle", Design::lcdMiddle, 201, 216, 154);
        // Over white, red should come out near 20 * 0.92 + 255 * 0.08 = 38.8; over black, near
        // 18.4.
        row("lcdLive", Design::lcdLive, 20, 35, 5, 0.92);
        row("lcdGhost", Design::lcdGhost, 40, 55, 15, 0.1);
        row("lcdMark", Design::lcdMark, 40, 55, 15);
        row("nudgeTop", Design::nudgeTop, 251, 250, 246);
        row("nudgeBottom", Design::nudgeBottom, 227, 221, 210);
        row("nudgePressedTop", Design::nudgePressedTop, 216, 211, 203);
        row("nudgePressedBottom", Design::nudgePressedBottom, 235, 229, 219);
        row("quickTop", Design::quickTop, 246, 242, 234);
        row("quickBottom", Design::quickBottom, 227, 221, 210);
        row("quickHoverTop", Design::quickHoverTop, 251, 250, 246);
        row("quickHoverBottom", Design::quickHoverBottom, 232, 226, 214);
        row("quickActiveTop", Design::quickActiveTop, 74, 142, 219);
        row("quickActiveBottom", Design::quickActiveBottom, 47, 111, 196);
        row("startTop", Design::startTop, 78, 201, 106);
        row("startBottom", Design::startBottom, 46, 168, 74);
        row("startHoverTop", Design::startHoverTop, 90, 208, 120);
        row("startHoverBottom", Design::startHoverBottom, 52, 179, 82);
        row("stopTop", Design::stopTop, 232, 90, 82);
        row("stopBottom", Design::stopBottom, 195, 61, 54);
        row("stopHoverTop", Design::stopHoverTop, 237, 102, 94);
        row("stopHoverBottom", Design::stopHoverBottom, 207, 70, 64);
    }

    // What a person sees of each colour: one pixel filled with it over
    // black and over white, read back in 8 bits. An opaque colour shows its
    // listed components exactly on both; a translucent one blends with what
    // is under it at its opacity.
    void paletteShowsTheListedComponents()
    {
        QFETCH(QColor, colour);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        QFETCH(double, opacity);
        const auto paintedOver = [&](const QColor& background) {
            QImage image(1, 1, QImage::Format_RGB32);
            image.fill(background);
            QPainter painter(&image);
            painter.fillRect(QRect(0, 0, 1, 1), colour);
            // Painting has to be finished before the image is read.
            painter.end();
            return image.pixelColor(0, 0);
        };
        const QColor listed(red, green, blue);
        // One background can't tell colour from opacity: over black, red 40 at 0.1 and red 20 at
        // 0.2 both give 4, but over white they give about 234 and 208.
        for (const QColor& background : {QColor(Qt::black), QColor(Qt::white)}) {
            const QColor seen = paintedOver(background);
            const QColor expected = tavvik::testing::over(background, listed, opacity);
            // Blending rounds to 8 bits, so a translucent colour may be off by 1; an opaque one
            // has to match exactly.
            QVERIFY2(
                tavvik::testing::distance(seen, expected) <= (opacity < 1.0 ? 1 : 0),
                qPrintable(QStringLiteral("over %1: %2, expected %3")
                               .arg(tavvik::testing::describe(background), tavvik::testing::describe(seen),
                                    tavvik::testing::describe(expected))));
        }
    }

    void liveAndGhostDigitsLetTheFaceShowThrough()
    {
        // Drawn over the face, the live digits let 8 % of it through, the ghost 90 %.
        const auto shownThrough = [](const QColor& ink) {
            QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.fillRect(QRect(0, 0, 1, 1), ink);
            painter.end();
            const QColor result = image.pixelColor(0, 0);
            // Solves seen = ink * a + 255 * (1 - a) for 1 - a. For the live digits, (39 - 20) /
            // 235 is about 0.081. An ink with red 255 would divide by zero.
            return (result.red() - ink.red()) / double(255 - ink.red());
        };
        // One 8-bit step in red shifts the result by about 0.004, so 0.01 leaves room for
        // rounding.
        QVERIFY(std::abs(shownThrough(Design::lcdLive) - 0.08) < 0.01);
        QVERIFY(std::abs(shownThrough(Design::lcdGhost) - 0.90) < 0.01);
    }
};

QTEST_MAIN(DesignTest)
#include "DesignTest.moc"
