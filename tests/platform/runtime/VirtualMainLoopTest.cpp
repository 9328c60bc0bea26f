/*
 * Pins down a main loop whose clock moves only when a test advances it, so long waits pass at once
 * and wake times can be compared exactly. Tasks, posts and repeating timers are queued first and
 * run later, inside advance() or runPending(), while the callbacks log loop.now() or a letter.
 * runPending() runs what is due without moving the clock.
 */
#include "testing/doubles/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

TEST(VirtualMainLoop, RunsDueWorkInTimeOrderThenInTheOrderItCame)
{
    VirtualMainLoop loop;
    std::string order;
    // Queued first but due last, so 'c' follows 'a' and 'b', which share 10 ms and keep their
    // queueing order. The posted '0' is due at time 0 and comes before them although it was queued
    // last.
    loop.startTask(20ms, [&](MainThreadTask&) { order += 'c'; });
    loop.startTask(10ms, [&](MainThreadTask&) { order += 'a'; });
    loop.startTask(10ms, [&](MainThreadTask&) { order += 'b'; });
    loop.post([&] { order += '0'; });
    EXPECT_TRUE(order.empty()) << "nothing runs before the clock moves";
    loop.advance(10ms);
    EXPECT_EQ(order, "0ab");
    // 10 + 9 = 19 ms is one short of the task at 20 ms; the next 1 ms reaches it, so a wait ends
    // exactly when it is due.
    loop.advance(9ms);
    EXPECT_EQ(order, "0ab");
    loop.advance(1ms);
    EXPECT_EQ(order, "0abc");
}

TEST(VirtualMainLoop, CancellingEndsTheWaitAtOnceAndTheTaskSeesIt)
{
    VirtualMainLoop loop;
    std::vector<std::pair<Nanoseconds, bool>> resumed;
    const TaskHandle task = loop.startTask(
        80ms, [&](MainThreadTask& self) { resumed.emplace_back(loop.now(), self.isCancelled()); });
    loop.advance(30ms);
    task->cancel();
    EXPECT_TRUE(resumed.empty()) << "the task resumes on a later turn, not inside cancel()";
    loop.runPending();
    ASSERT_EQ(resumed.size(), 1U);
    EXPECT_EQ(resumed[0], std::make_pair(Nanoseconds(30ms), true));
    // The clock goes on to 130 ms, past the original due time of 80 ms, and the cancelled wait
    // must not resume the task again.
    loop.advance(100ms);
    EXPECT_EQ(resumed.size(), 1U);
}

TEST(VirtualMainLoop, ATaskSleepsAgainFromItsOwnContinuation)
{
    VirtualMainLoop loop;
    std::vector<Nanoseconds> wakes;
    // Needs a named std::function because the body hands itself to the next sleep.
    std::function<void(MainThreadTask&)> step = [&](MainThreadTask& task) {
        wakes.push_back(loop.now());
        if (wakes.size() < 3) {
            task.sleep(5ms, step);
        }
    };
    const TaskHandle task = loop.startTask(10ms, step);
    loop.advance(100ms);
    // Each sleep counts from its own wake, even within one advance(): 10, 10 + 5, 15 + 5, and not
    // from the target of 100 ms.
    EXPECT_EQ(wakes, (std::vector<Nanoseconds>{10ms, 15ms, 20ms}));

    // A task already cancelled does not wait at all.
    wakes.clear();
    const TaskHandle cancelled = loop.startTask(50ms, [&](MainThreadTask& self) {
        wakes.push_back(loop.now());
        self.sleep(50ms, [&](MainThreadTask&) { wakes.push_back(loop.now()); });
    });
    cancelled->cancel();
    loop.runPending();
    // The clock still stands at 100 ms. The cancel ends the first wait, the sleep inside the
    // continuation ends at once too, and a single runPending() runs both, so neither 150 nor 200
    // appears.
    EXPECT_EQ(wakes, (std::vector<Nanoseconds>{100ms, 100ms}));
}

TEST(VirtualMainLoop, AWaitBelowZeroEndsAtOnceAndTheClockNeverRunsBack)
{
    VirtualMainLoop loop;
    loop.advance(50ms);
    std::vector<Nanoseconds> wakes;
    // 50 - 20 would be due at 30 ms, in the past; the wake still reads 50.
    loop.startTask(-20ms, [&](MainThreadTask& task) {
        wakes.push_back(loop.now());
        task.sleep(-1ns, [&](MainThreadTask&) { wakes.push_back(loop.now()); });
    });
    // A negative step runs the work that is due but leaves the clock where it was.
    loop.advance(-30ms);
    EXPECT_EQ(loop.now(), 50ms);
    EXPECT_EQ(wakes, (std::vector<Nanoseconds>{50ms, 50ms}));
}

TEST(VirtualMainLoop, TimerTicksOnItsGridUntilInvalidatedEvenFromItsOwnTick)
{
    VirtualMainLoop loop;
    std::vector<Nanoseconds> ticks;
    std::unique_ptr<RepeatingTimer> timer;
    timer = loop.startRepeatingTimer(25ms, 5ms, [&] {
        ticks.push_back(loop.now());
        if (ticks.size() == 3) {
            timer.reset();
        }
    });
    loop.advance(60ms);
    // 60 ms covers the ticks at 25 and 50. The next advance ends at 1060 ms yet adds only 75,
    // because the third tick destroys the timer.
    EXPECT_EQ(ticks, (std::vector<Nanoseconds>{25ms, 50ms}));
    loop.advance(1000ms);
    EXPECT_EQ(ticks, (std::vector<Nanoseconds>{25ms, 50ms, 75ms}));
    // A timer dropped during its own tick must not leave its next tick queued.
    EXPECT_EQ(loop.pendingCount(), 0U);
}

TEST(VirtualMainLoop, TasksOutliveTheirHandlesAndHandlesOutliveTheLoop)
{
    auto loop = std::make_unique<VirtualMainLoop>();
    bool ran = false;
    loop->startTask(10ms, [&](MainThreadTask&) { ran = true; });
    loop->advance(10ms);
    EXPECT_TRUE(ran) << "a dropped handle does not end the task";

    const TaskHandle orphan = loop->startTask(10ms, [](MainThreadTask&) {});
    auto timer = loop->startRepeatingTimer(10ms, 0ms, [] {});
    // From here the handle and the timer have no loop behind them: cancel() must still mark the
    // task, and both invalidating and destroying the timer must work.
    loop.reset();
    orphan->cancel();
    EXPECT_TRUE(orphan->isCancelled());
    timer->invalidate();
    timer.reset();
}

} // namespace
} // namespace tavvik
