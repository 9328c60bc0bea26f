#include "platform/runtime/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavvik {
namespace {

constexpr Nanoseconds ms = 1'000'000;

TEST(VirtualMainLoop, RunsDueWorkInTimeOrderThenInTheOrderItCame)
{
    VirtualMainLoop loop;
    std::string order;
    loop.startTask(20 * ms, [&](MainThreadTask&) { order += 'c'; });
    loop.startTask(10 * ms, [&](MainThreadTask&) { order += 'a'; });
    loop.startTask(10 * ms, [&](MainThreadTask&) { order += 'b'; });
    loop.post([&] { order += '0'; });
    EXPECT_TRUE(order.empty()) << "nothing runs before the clock moves";
    loop.advance(10 * ms);
    EXPECT_EQ(order, "0ab");
    loop.advance(9 * ms);
    EXPECT_EQ(order, "0ab");
    loop.advance(1 * ms);
    EXPECT_EQ(order, "0abc");
}

TEST(VirtualMainLoop, CancellingEndsTheWaitAtOnceAndTheTaskSeesIt)
{
    VirtualMainLoop loop;
    std::vector<std::pair<Nanoseconds, bool>> resumed;
    const TaskHandle task = loop.startTask(
        80 * ms, [&](MainThreadTask& self) { resumed.emplace_back(loop.now(), self.isCancelled()); });
    loop.advance(30 * ms);
    task->cancel();
    EXPECT_TRUE(resumed.empty()) << "the task resumes on a later turn, not inside cancel()";
    loop.runPending();
    ASSERT_EQ(resumed.size(), 1U);
    EXPECT_EQ(resumed[0], std::make_pair(30 * ms, true));
    loop.advance(100 * ms);
    EXPECT_EQ(resumed.size(), 1U);
}

TEST(VirtualMainLoop, ATaskSleepsAgainFromItsOwnContinuation)
{
    VirtualMainLoop loop;
    std::vector<Nanoseconds> wakes;
    std::function<void(MainThreadTask&)> step = [&](MainThreadTask& task) {
        wakes.push_back(loop.now());
        if (wakes.size() < 3) {
            task.sleep(5 * ms, step);
        }
    };
    const TaskHandle task = loop.startTask(10 * ms, step);
    loop.advance(100 * ms);
    EXPECT_EQ(wakes, (std::vector<Nanoseconds>{10 * ms, 15 * ms, 20 * ms}));

    // A task already cancelled does not wait at all.
    wakes.clear();
    const TaskHandle cancelled = loop.startTask(50 * ms, [&](MainThreadTask& self) {
        wakes.push_back(loop.now());
        self.sleep(50 * ms, [&](MainThreadTask&) { wakes.push_back(loop.now()); });
    });
    cancelled->cancel();
    loop.runPending();
    EXPECT_EQ(wakes, (std::vector<Nanoseconds>{100 * ms, 100 * ms}));
}

TEST(VirtualMainLoop, TimerTicksOnItsGridUntilInvalidatedEvenFromItsOwnTick)
{
    VirtualMainLoop loop;
    std::vector<Nanoseconds> ticks;
    std::unique_ptr<RepeatingTimer> timer;
    timer = loop.startRepeatingTimer(25 * ms, 5 * ms, [&] {
        ticks.push_back(loop.now());
        if (ticks.size() == 3) {
            timer.reset();
        }
    });
    loop.advance(60 * ms);
    EXPECT_EQ(ticks, (std::vector<Nanoseconds>{25 * ms, 50 * ms}));
    loop.advance(1000 * ms);
    EXPECT_EQ(ticks, (std::vector<Nanoseconds>{25 * ms, 50 * ms, 75 * ms}));
    EXPECT_EQ(loop.pendingCount(), 0U);
}

TEST(VirtualMainLoop, TasksOutliveTheirHandlesAndHandlesOutliveTheLoop)
{
    auto loop = std::make_unique<VirtualMainLoop>();
    bool ran = false;
    loop->startTask(10 * ms, [&](MainThreadTask&) { ran = true; });
    loop->advance(10 * ms);
    EXPECT_TRUE(ran) << "a dropped handle does not end the task";

    const TaskHandle orphan = loop->startTask(10 * ms, [](MainThreadTask&) {});
    auto timer = loop->startRepeatingTimer(10 * ms, 0, [] {});
    loop.reset();
    orphan->cancel();
    EXPECT_TRUE(orphan->isCancelled());
    timer->invalidate();
    timer.reset();
}

} // namespace
} // namespace tavvik
