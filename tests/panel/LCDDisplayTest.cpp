#include "panel/LCDDisplay.h"

#include "ViewTestSupport.h"
#include "panel/Design.h"
#include "panel/FontRegistrar.h"
#include "panel/ResourceBundle.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace tavvik;
using namespace tavvik::testing;

namespace {

// An LCD laid out as the panel lays it out, with its dot's fade finished.
struct Readout {
    LCDDisplay lcd;
    Readout(std::int64_t value, bool pulse)
    {
        lcd.setFrame(QRectF(10, 10, 236, 100));
        lcd.setValue(value);
        lcd.setBeatPulse(pulse);
        finishFade();
    }
    void finishFade()
    {
        lcd.dotAnimation().setCurrentTime(lcd.dotAnimation().duration());
        lcd.dotAnimation().stop();
    }
};

// The dot's opacity at each paint event of the dot's box, as it is painted.
class PaintedOpacities : public QObject {
public:
    PaintedOpacities(QWidget& box, const LCDDisplay& lcd) : lcd_(lcd) { box.installEventFilter(this); }
    std::vector<qreal> opacities;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            opacities.push_back(lcd_.dotOpacity());
        }
        return false;
    }

private:
    const LCDDisplay& lcd_;
};

// The x of the rightmost, and of the leftmost, clearly dark pixel in a band
// of rows; dark means far darker than the ghost digits ever get.
std::optional<std::pair<int, int>> darkColumns(const QImage& image, qreal top, qreal bottom, qreal left,
                                               qreal right)
{
    std::optional<std::pair<int, int>> found;
    for (int y = int(top); y < int(bottom); ++y) {
        for (int x = int(left); x < int(right); ++x) {
            if (brightness(image.pixelColor(x, y)) < 300) {
                if (!found) {
                    found = {x, x};
                }
                found->first = std::min(found->first, x);
                found->second = std::max(found->second, x);
            }
        }
    }
    return found;
}

// The read-out as start-up leaves it when the face cannot be registered,
// for as long as it lives; the shipped face is registered again after it.
struct WithoutTheFace {
    WithoutTheFace()
    {
        QTemporaryDir empty;
        FontRegistrar::registerBundledFonts(ResourceBundle(empty.path()));
    }
    ~WithoutTheFace() { registerShippedFont(); }
};

// How many pixels of the digits' box show anything but the plain face,
// beyond two pixels of the lit digits' ink (the lit digits' antialiasing and
// light shadow lie within that). The face of each row comes from a plain
// column left of the digits.
int inkBesideTheLitDigits(const QImage& image, const LCDDisplay& lcd)
{
    const QRect box = lcd.digitsRect().adjusted(-4, -4, 4, 4).toAlignedRect();
    const int plain = int(lcd.frame().left() + 16);
    std::vector<bool> lit(std::size_t(image.width() * image.height()));
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const int face = brightness(image.pixelColor(plain, y));
        for (int x = box.left(); x <= box.right(); ++x) {
            // Far darker than a whole ghost pixel ever makes the face.
            if (brightness(image.pixelColor(x, y)) < face - 80) {
                lit[std::size_t(y * image.width() + x)] = true;
            }
        }
    }
    const auto nearLitInk = [&](int x, int y) {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (image.valid(x + dx, y + dy) && lit[std::size_t((y + dy) * image.width() + x + dx)]) {
                    return true;
                }
            }
        }
        return false;
    };
    int beside = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const QColor face = image.pixelColor(plain, y);
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!nearLitInk(x, y) && distance(image.pixelColor(x, y), face) > 3) {
                ++beside;
            }
        }
    }
    return beside;
}

QColor opaque(QColor colour)
{
    colour.setAlpha(255);
    return colour;
}

// A digit drawn at `coverage` over the face: the ghost, then for a lit digit
// its light shadow (which lies under it along its sides, and not along its
// top) and the lit colour, each at its opacity times the coverage.
int brightnessAt(QColor face, qreal coverage, bool lit, bool shadowed)
{
    QColor colour = over(face, opaque(Design::lcdGhost), Design::lcdGhost.alphaF() * coverage);
    if (lit) {
        if (shadowed) {
            colour = over(colour, Qt::white, 0.15 * coverage);
        }
        colour = over(colour, opaque(Design::lcdLive), Design::lcdLive.alphaF() * coverage);
    }
    return brightness(colour);
}

// How much of each pixel of one digit cell (counted from the right, 0 =
// units) the digit covers, in percent, read back from the colours; the face
// of each row comes from a plain column left of the digits.
QMap<std::pair<int, int>, int> coverageOfCell(const QImage& image, const LCDDisplay& lcd, int cell, bool lit)
{
    const qreal ratio = image.devicePixelRatio();
    const QRectF digits = lcd.digitsRect();
    const qreal advance = QFontMetricsF(lcd.digitsFont()).horizontalAdvance(QStringLiteral("8"));
    const int plain = int((lcd.frame().left() + 16) * ratio);
    const int left = int(std::floor((digits.right() - (cell + 1) * advance) * ratio));
    const int right = int(std::ceil((digits.right() - cell * advance) * ratio));
    QMap<std::pair<int, int>, int> coverage;
    for (int y = int(digits.top() * ratio); y < int(std::ceil(digits.bottom() * ratio)); ++y) {
        const QColor face = image.pixelColor(plain, y);
        std::vector<int> model;
        for (int percent = 0; percent <= 100; ++percent) {
            for (const bool shadowed : {false, true}) {
                model.push_back(brightnessAt(face, percent / 100.0, lit, shadowed));
            }
        }
        for (int x = left; x < right; ++x) {
            const int seen = brightness(image.pixelColor(x, y));
            int best = 0;
            int bestError = std::numeric_limits<int>::max();
            for (std::size_t i = 0; i < model.size(); ++i) {
                if (std::abs(model[i] - seen) < bestError) {
                    bestError = std::abs(model[i] - seen);
                    best = int(i / 2);
                }
            }
            coverage[{x, y}] = best;
        }
    }
    return coverage;
}

} // namespace

class LCDDisplayTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dotShowsThePulseAtItsOpacity_data()
    {
        QTest::addColumn<bool>("pulse");
        QTest::addColumn<qreal>("opacity");
        QTest::newRow("lit") << true << LCDDisplay::dotLitOpacity;
        QTest::newRow("dark") << false << LCDDisplay::dotDarkOpacity;
    }

    void dotShowsThePulseAtItsOpacity()
    {
        QFETCH(bool, pulse);
        QFETCH(qreal, opacity);
        Readout display(120, pulse);
        QCOMPARE(display.lcd.dotOpacity(), opacity);
        const QImage image = renderView(display.lcd);
        const QPointF centre = display.lcd.dotRect().center();
        // The face is even across a row this close to the middle.
        const QColor face = pixelAt(image, centre + QPointF(10, 0));
        TAVVIK_COMPARE_COLOUR(pixelAt(image, centre), over(face, Design::lcdMark, opacity), 3);
        QCOMPARE(display.lcd.dotRect(),
                 QRectF(display.lcd.frame().center().x() - 3.5, display.lcd.frame().top() + 7, 7, 7));
    }

    void dotFadesOverSixtyMillisecondsEasingOut()
    {
        Readout display(120, false);
        QVariantAnimation& fade = display.lcd.dotAnimation();
        display.lcd.setBeatPulse(true);
        QCOMPARE(fade.state(), QAbstractAnimation::Running);
        QCOMPARE(fade.duration(), 60);
        fade.pause();
        fade.setCurrentTime(30);
        const qreal halfway = (display.lcd.dotOpacity() - LCDDisplay::dotDarkOpacity) /
                              (LCDDisplay::dotLitOpacity - LCDDisplay::dotDarkOpacity);
        // An ease-out has covered well over half the way at half the time.
        QVERIFY2(halfway > 0.6 && halfway < 0.9, qPrintable(QString::number(halfway)));
        // The pulse ends mid-fade: the dot turns back from where it is.
        const qreal reached = display.lcd.dotOpacity();
        display.lcd.setBeatPulse(false);
        QCOMPARE(fade.startValue().toReal(), reached);
        display.finishFade();
        QCOMPARE(display.lcd.dotOpacity(), LCDDisplay::dotDarkOpacity);
        // The same value again starts no fade.
        display.lcd.setBeatPulse(false);
        QCOMPARE(fade.state(), QAbstractAnimation::Stopped);
    }

    // The dot is to change with the beat, not a tick of the animation timer
    // later: a change paints the fade's first changed frame before it
    // returns. The frames are the fade's own, a tick along, so from there on
    // it shows what it showed from its first tick, frame for frame, and ends
    // at its target.
    void aFadePaintsItsFirstFrameWithTheChange()
    {
        Readout display(120, false);
        display.lcd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display.lcd));
        QWidget* dot = nullptr;
        for (QWidget* child : display.lcd.findChildren<QWidget*>()) {
            if (child->geometry().contains(display.lcd.dotRect().center().toPoint())) {
                dot = child;
            }
        }
        QVERIFY(dot != nullptr);
        PaintedOpacities painted(*dot, display.lcd);
        QVariantAnimation& fade = display.lcd.dotAnimation();
        const auto along = [&](int ms, qreal from, qreal to) {
            return from + (to - from) * fade.easingCurve().valueForProgress(qreal(ms) / fade.duration());
        };
        qreal from = LCDDisplay::dotDarkOpacity;
        for (const bool pulse : {true, false, true}) {
            const qreal to = pulse ? LCDDisplay::dotLitOpacity : LCDDisplay::dotDarkOpacity;
            painted.opacities.clear();
            display.lcd.setBeatPulse(pulse);
            // No event was handled meanwhile: no timer, no posted update.
            QCOMPARE(painted.opacities.size(), 1);
            QCOMPARE(fade.currentTime(), LCDDisplay::dotFadeLeadMilliseconds);
            QCOMPARE(painted.opacities.front(), along(LCDDisplay::dotFadeLeadMilliseconds, from, to));
            QVERIFY(std::abs(painted.opacities.front() - from) > 0.1);
            // The ticks that follow, driven by hand.
            fade.pause();
            for (int ms = 2 * LCDDisplay::dotFadeLeadMilliseconds; ms < fade.duration();
                 ms += LCDDisplay::dotFadeLeadMilliseconds) {
                fade.setCurrentTime(ms);
                QCOMPARE(painted.opacities.back(), along(ms, from, to));
            }
            fade.setCurrentTime(fade.duration());
            QCOMPARE(painted.opacities.back(), to);
            QCOMPARE(painted.opacities.size(), 4);
            display.finishFade();
            from = to;
        }
    }

    void aFadeFrameCopiedFromItsCacheIsThePaintedOne_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("ratio 1") << 1.0;
        QTest::newRow("ratio 2") << 2.0;
    }

    // Rendered into an image, the dot's box is copied from its cached frame
    // for the opacity step; a part of the box is painted as ever. Every
    // step of both fades must come out the same, pixel for pixel.
    void aFadeFrameCopiedFromItsCacheIsThePaintedOne()
    {
        QFETCH(qreal, ratio);
        Readout display(120, false);
        QVariantAnimation& fade = display.lcd.dotAnimation();
        QSet<qreal> opacities;
        for (const bool pulse : {true, false}) {
            display.lcd.setBeatPulse(pulse);
            fade.pause();
            for (int t = 0; t <= fade.duration(); ++t) {
                fade.setCurrentTime(t);
                opacities.insert(display.lcd.dotOpacity());
                const QImage copied = renderView(display.lcd, Qt::white, ratio);
                // The box less its corner pixel is no whole box to copy: it
                // is painted, and the corner is taken from the copy.
                const QRect box = display.lcd.dotRect().adjusted(-1, -1, 1, 1).toAlignedRect();
                QImage painted(copied.size(), copied.format());
                painted.setDevicePixelRatio(ratio);
                painted.fill(Qt::white);
                display.lcd.render(&painted, QPoint(),
                                   QRegion(display.lcd.rect()) -
                                       QRegion(box.topLeft().x(), box.topLeft().y(), 1, 1),
                                   QWidget::DrawChildren);
                for (int dy = 0; dy < int(ratio); ++dy) {
                    for (int dx = 0; dx < int(ratio); ++dx) {
                        const QPoint corner = box.topLeft() * int(ratio) + QPoint(dx, dy);
                        painted.setPixel(corner, copied.pixel(corner));
                    }
                }
                QVERIFY2(copied == painted, qPrintable(QStringLiteral("opacity %1 (at %2 ms, pulse %3)")
                                                           .arg(display.lcd.dotOpacity())
                                                           .arg(t)
                                                           .arg(pulse)));
            }
            display.finishFade();
        }
        // Both fades' steps, not a few values over again.
        QVERIFY2(opacities.size() > 20, qPrintable(QString::number(opacities.size())));
    }

    void digitsAreRightAlignedOnTheGhost()
    {
        // Where the ghost's hundreds digit lies, and where every tempo ends.
        std::optional<int> rightEnd;
        for (const std::int64_t value : {120, 60, 300, 99}) {
            Readout display(value, false);
            const QImage image = renderView(display.lcd);
            const QRectF digits = display.lcd.digitsRect();
            const qreal advance =
                QFontMetricsF(display.lcd.digitsFont()).horizontalAdvance(QStringLiteral("8"));
            const auto all =
                darkColumns(image, digits.top(), digits.bottom(), digits.left(), digits.right() + 2);
            QVERIFY(all.has_value());
            if (!rightEnd) {
                rightEnd = all->second;
            }
            QCOMPARE(all->second, *rightEnd);
            const bool threeDigits = value >= 100;
            const auto hundreds = darkColumns(image, digits.top(), digits.bottom(),
                                              digits.right() - 3 * advance, digits.right() - 2 * advance);
            QCOMPARE(hundreds.has_value(), threeDigits);
        }
        // 26 in from the right edge of the face, less the glyph's own bearing.
        Readout display(120, false);
        const qreal faceRight = display.lcd.frame().right();
        QCOMPARE(display.lcd.digitsRect().right(), faceRight - 26);
        QVERIFY(*rightEnd <= faceRight - 26 && *rightEnd > faceRight - 26 - 8);
    }

    void litDigitsLandExactlyOnTheGhost_data()
    {
        QTest::addColumn<qreal>("ratio");
        for (const qreal ratio : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0}) {
            QTest::addRow("ratio %g", ratio) << ratio;
        }
    }

    void litDigitsLandExactlyOnTheGhost()
    {
        // A cell's ghost alone (the hundreds of 88, the tens of 8) and the
        // same cell lit (in 888) must cover the very same pixels.
        QFETCH(qreal, ratio);
        Readout eights(888, false);
        const QImage allLit = renderView(eights.lcd, Qt::white, ratio);
        for (const auto& [value, cell] : {std::pair{88, 2}, std::pair{8, 1}}) {
            Readout partly(value, false);
            const auto ghost =
                coverageOfCell(renderView(partly.lcd, Qt::white, ratio), partly.lcd, cell, false);
            const auto lit = coverageOfCell(allLit, eights.lcd, cell, true);
            int inked = 0;
            int differ = 0;
            for (auto it = ghost.cbegin(); it != ghost.cend(); ++it) {
                inked += it.value() >= 50 ? 1 : 0;
                // Half a pixel off would move an edge's coverage by about 50.
                differ += std::abs(it.value() - lit.value(it.key())) > 20 ? 1 : 0;
            }
            QVERIFY(inked > 100 * ratio * ratio);
            QVERIFY2(differ == 0, qPrintable(QStringLiteral("cell %1: %2 of %3 inked pixels differ")
                                                 .arg(cell)
                                                 .arg(differ)
                                                 .arg(inked)));
        }
    }

    void aSubstituteFaceShowsTheLitDigitsAlone_data()
    {
        QTest::addColumn<bool>("faceAvailable");
        QTest::addColumn<std::int64_t>("value");
        for (const std::int64_t value : {60, 120, 111, 300}) {
            QTest::addRow("face, %lld", qlonglong(value)) << true << value;
            QTest::addRow("substitute, %lld", qlonglong(value)) << false << value;
        }
    }

    void aSubstituteFaceShowsTheLitDigitsAlone()
    {
        // The seven-segment face's unlit segments show beside its lit ones;
        // a substitute face's "8" has no segments, and none of it may show
        // around a lit digit or in an empty hundreds place.
        QFETCH(bool, faceAvailable);
        QFETCH(std::int64_t, value);
        std::optional<WithoutTheFace> without;
        if (!faceAvailable) {
            without.emplace();
        }
        Readout display(value, false);
        const bool segmentFace =
            QFontInfo(display.lcd.digitsFont()).family() == QStringLiteral("DSEG7 Classic");
        QCOMPARE(segmentFace, faceAvailable);
        QCOMPARE(display.lcd.drawsGhost(), faceAvailable);
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage image = renderView(display.lcd, Qt::white, ratio).scaled(display.lcd.size());
            const int beside = inkBesideTheLitDigits(image, display.lcd);
            if (faceAvailable) {
                QVERIFY2(beside > 200, qPrintable(QString::number(beside)));
            } else {
                QVERIFY2(beside == 0, qPrintable(QStringLiteral("%1 pixels of ghost").arg(beside)));
            }
        }
    }

    void captionsSitInTheTopCorners()
    {
        Readout display(120, false);
        const QImage image = renderView(display.lcd);
        const QRectF face = display.lcd.frame();
        std::optional<std::pair<int, int>> ink;
        for (int y = int(face.top() + 6); y < int(face.top() + 18); ++y) {
            for (int x = int(face.left() + 2); x < int(face.right() - 2); ++x) {
                // Caption ink is far darker than the face; the dot sits apart in the middle.
                if (std::abs(x - face.center().x()) > 6 && brightness(image.pixelColor(x, y)) < 420) {
                    ink =
                        ink ? std::pair{std::min(ink->first, x), std::max(ink->second, x)} : std::pair{x, x};
                }
            }
        }
        QVERIFY(ink.has_value());
        QVERIFY2(ink->first >= face.left() + 12 && ink->first <= face.left() + 14,
                 qPrintable(QString::number(ink->first)));
        // "BPM" ends 12 in, plus the letter spacing after its last letter.
        QVERIFY2(ink->second <= face.right() - 12 && ink->second >= face.right() - 16,
                 qPrintable(QString::number(ink->second)));
    }

    void faceIsCrispAtDoubleRatio()
    {
        // The light line under the face is one point: two device rows at ratio 2.
        Readout display(120, false);
        const QImage image = renderView(display.lcd, QColor(128, 128, 128), 2.0);
        const qreal x = display.lcd.frame().center().x();
        const qreal bottom = display.lcd.frame().bottom();
        const auto row = [&](qreal y) { return image.pixelColor(int(x * 2), int(y * 2)); };
        QVERIFY(brightness(row(bottom + 0.25)) > 3 * 128 + 90);
        QVERIFY(brightness(row(bottom + 0.75)) > 3 * 128 + 90);
        TAVVIK_COMPARE_COLOUR(row(bottom + 1.25), QColor(128, 128, 128), 2);
    }
};

TAVVIK_VIEW_TEST_MAIN(LCDDisplayTest)
#include "LCDDisplayTest.moc"
