/*
 * Drives one nudge button on a virtual clock and checks when its action runs, where a press is
 * accepted and how the pressed plate is painted. HeldButton connects the triggered signal to a
 * list of virtual times; the timing tests press, advance the loop and read that list, so no real
 * waiting is involved. The painting test renders the button at rest, pressed and released, and
 * compares single pixels with colours worked out from the design's gradients.
 */
#include "panel/NudgeButton.h"

#include "ViewTestSupport.h"
#include "panel/Design.h"
#include "testing/doubles/VirtualMainLoop.h"

#include <QtTest>

#include <chrono>
#include <memory>
#include <vector>

using namespace tavvik;
using namespace tavvik::testing;

namespace {

using namespace std::chrono_literals;

// A "+" button on a virtual clock that records when its action runs.
struct HeldButton {
    // Declared before the button, which is built with it: members are destroyed in reverse order,
    // so the button goes first.
    VirtualMainLoop loop;
    std::unique_ptr<NudgeButton> button = std::make_unique<NudgeButton>(loop);
    // The clock starts at zero and the first press comes before any advance, so for that hold an
    // entry is also the time since the press.
    std::vector<Nanoseconds> calls;

    HeldButton()
    {
        button->setFrame(QRectF(11, 11, 56, 56));
        button->setSymbol(QStringLiteral("+"));
        // The lambda keeps this pointer, so a HeldButton has to stay where it was built.
        QObject::connect(button.get(), &PlateButton::triggered, [this] { calls.push_back(loop.now()); });
        // A press on a hidden button cannot last.
        button->show();
    }
    QPointF centre() const { return button->plateRect().center(); }
    void press() { sendMouse(*button, QEvent::MouseButtonPress, centre()); }
    void release(QPointF at) { sendMouse(*button, QEvent::MouseButtonRelease, at); }
    void release() { release(centre()); }
};

} // namespace

class NudgeButtonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void holdRepeatsOnTheShrinkingSchedule()
    {
        HeldButton held;
        held.press();
        QVERIFY(held.button->isPressed());
        // The thirteenth repeat comes at about 1951 ms. The remaining 1049 ms hold 29 more waits
        // of 35 ms, which makes 42.
        held.loop.advance(3000ms);
        // The waits before each repeat: 380 ms, then 0.82 times the last
        // (kept in double precision, cut to whole nanoseconds), never below 35 ms.
        const std::vector<Nanoseconds> waits{380'000'000ns, 311'600'000ns, 255'511'999ns, 209'519'839ns,
                                             171'806'268ns, 140'881'140ns, 115'522'535ns, 94'728'478ns,
                                             77'677'352ns,  63'695'429ns,  52'230'251ns,  42'828'806ns,
                                             35'119'621ns,  35'000'000ns,  35'000'000ns};
        // More calls than listed waits, so the loop below also tests the steady 35 ms beyond the
        // table.
        QVERIFY(held.calls.size() > waits.size());
        // Zero is the moment of the press, so the first difference is the initial wait.
        Nanoseconds previous{};
        for (std::size_t i = 0; i < held.calls.size(); ++i) {
            const Nanoseconds expected = i < waits.size() ? waits[i] : 35ms;
            QCOMPARE((held.calls[i] - previous).count(), expected.count());
            previous = held.calls[i];
        }
        // 13 repeats within the first 1.95 s, then one every 35 ms: 42 by 3 s.
        QCOMPARE(held.calls.size(), std::size_t(42));
        held.release();
        // The release adds one action of its own, however many repeats went before.
        QCOMPARE(held.calls.size(), std::size_t(43));
        // Long enough for many repeats, had one been left scheduled.
        held.loop.advance(5000ms);
        QCOMPARE(held.calls.size(), std::size_t(43));
    }

    void clickRunsTheActionOnceAtRelease_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("calls");
        QTest::newRow("quick click") << 100 << 1;
        // One millisecond short of the 380 ms wait, so the release alone acts.
        QTest::newRow("just before the first repeat") << 379 << 1;
        // Repeats at about 380, 692 and 947 ms, then the release: four calls.
        QTest::newRow("one second") << 1000 << 4;
    }

    void clickRunsTheActionOnceAtRelease()
    {
        QFETCH(int, holdMs);
        QFETCH(int, calls);
        HeldButton held;
        held.press();
        // The press alone runs nothing; a quick click acts when it is let go.
        QVERIFY(held.calls.empty());
        const std::chrono::milliseconds hold(holdMs);
        held.loop.advance(hold);
        held.release();
        QCOMPARE(int(held.calls.size()), calls);
        QVERIFY(!held.button->isPressed());
        QVERIFY(!held.button->isHolding());
        // The last call carries the time of the release. After a one-second hold that is 1000 ms,
        // not the 947 ms of the last repeat.
        QCOMPARE(held.calls.back().count(), Nanoseconds(hold).count());
    }

    void dragOutsideKeepsRepeatingAndReleaseThereCounts()
    {
        HeldButton held;
        held.press();
        const QPointF farAway(-300, 400);
        sendDrag(*held.button, farAway);
        sendDrag(*held.button, held.centre());
        held.loop.advance(700ms);
        // 700 ms covers the repeats at 380 and 691.6 ms; the third is due at about 947 ms.
        QCOMPARE(held.calls.size(), std::size_t(2));
        // Moves while held start no second task.
        QCOMPARE(held.loop.pendingCount(), std::size_t(1));
        held.release(farAway);
        // Two repeats and the release, which counts although it lands far outside the plate.
        QCOMPARE(held.calls.size(), std::size_t(3));
    }

    void repeatStopsWhenTheButtonGoes_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("destroyed") << true;
        QTest::newRow("hidden") << false;
    }

    void repeatStopsWhenTheButtonGoes()
    {
        QFETCH(bool, destroy);
        HeldButton held;
        held.press();
        // Just past the first repeat at 380 ms, with the next one due at 691.6 ms, so the button
        // goes in the middle of a running hold.
        held.loop.advance(400ms);
        QCOMPARE(held.calls.size(), std::size_t(1));
        if (destroy) {
            // The pending repeat must go with the button, or the advance below would run it on a
            // destroyed object.
            held.button.reset();
        } else {
            held.button->hide();
            QVERIFY(!held.button->isPressed());
        }
        held.loop.advance(5000ms);
        QCOMPARE(held.calls.size(), std::size_t(1));
        if (!destroy) {
            // Shown again, it holds and repeats as before.
            held.button->show();
            held.press();
            held.loop.advance(400ms);
            // The earlier call and one from the new hold, whose first repeat comes 380 ms after
            // the second press.
            QCOMPARE(held.calls.size(), std::size_t(2));
            held.release();
        }
    }

    void onlyTheCircleTakesThePress()
    {
        HeldButton held;
        const QRectF plate = held.button->plateRect();
        // Inside the square frame, outside the circle.
        sendMouse(*held.button, QEvent::MouseButtonPress, plate.topLeft() + QPointF(3, 3));
        // The point is 25 from the centre in both directions, about 35.4 away, while the circle's
        // radius is 28.
        QVERIFY(!held.button->isPressed());
        // At the centre a left press would count, so what is refused here is the right button.
        sendMouse(*held.button, QEvent::MouseButtonPress, held.centre(), Qt::RightButton);
        QVERIFY(!held.button->isPressed());
        // Two points below the top edge is 26 from the centre, just within the radius of 28.
        sendMouse(*held.button, QEvent::MouseButtonPress, QPointF(plate.center().x(), plate.top() + 2));
        QVERIFY(held.button->isPressed());
    }

    void pressedLookSinksIn()
    {
        HeldButton held;
        const QRectF plate = held.button->plateRect();
        const QColor background(200, 200, 200);
        // Away from the symbol, at a quarter and three quarters of the height.
        const QPointF upper(plate.center().x() + 14, plate.top() + plate.height() * 0.25);
        const QPointF lower(plate.center().x() + 14, plate.top() + plate.height() * 0.75);
        // Just below the plate, where the drop shadow falls at rest and bare background shows
        // while pressed.
        const QPointF underneath(plate.center().x(), plate.bottom() + 2);

        const QImage rest = renderView(*held.button, background);
        TAVVIK_COMPARE_COLOUR(pixelAt(rest, upper), mix(Design::nudgeTop, Design::nudgeBottom, 0.25), 3);
        TAVVIK_COMPARE_COLOUR(pixelAt(rest, lower), mix(Design::nudgeTop, Design::nudgeBottom, 0.75), 3);
        QVERIFY(brightness(pixelAt(rest, underneath)) < brightness(background) - 15);

        held.press();
        const QImage pressed = renderView(*held.button, background);
        // Darker at the top than at the bottom, half a point lower, no drop shadow.
        TAVVIK_COMPARE_COLOUR(pixelAt(pressed, upper),
                              mix(Design::nudgePressedTop, Design::nudgePressedBottom, 0.25 - 0.5 / 56), 3);
        // The plate sinks by half a point, so a fixed pixel sees the gradient 0.5 / 56 earlier:
        // about 0.741 instead of 0.75.
        TAVVIK_COMPARE_COLOUR(pixelAt(pressed, lower),
                              mix(Design::nudgePressedTop, Design::nudgePressedBottom, 0.75 - 0.5 / 56), 3);
        TAVVIK_COMPARE_COLOUR(pixelAt(pressed, underneath), background, 1);
        // The wider, blurred inner shadow darkens the inside of the rim.
        const QPointF insideRim(plate.center().x(), plate.top() + 2.5);
        // 2.5 points down a height of 56 is roughly 0.05 of the gradient. The pixel must be
        // clearly darker than that plain colour, which leaves the inner shadow as the cause.
        QVERIFY(brightness(pixelAt(pressed, insideRim)) <
                brightness(mix(Design::nudgePressedTop, Design::nudgePressedBottom, 0.05)) - 30);

        held.release();
        const QImage released = renderView(*held.button, background);
        // Compared as whole images, so no trace of the pressed look may remain anywhere.
        QCOMPARE(released, rest);
    }
};

TAVVIK_VIEW_TEST_MAIN(NudgeButtonTest)
#include "NudgeButtonTest.moc"
