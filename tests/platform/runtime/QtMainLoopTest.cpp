/*
 * Checks QtMainLoop on a real Qt event loop and the real clock. Work is handed to the loop,
 * spinUntil() processes events on the test's own thread, and the callbacks record into plain
 * locals, which need no locking because everything shares that thread. To show that nothing more
 * happens, a test lets a single-shot Qt timer run out before its last check. main() creates the
 * QCoreApplication before any test, as event processing depends on it.
 */
#include "platform/runtime/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` or a generous limit, so a broken loop
// fails the test instead of hanging it.
template <typename Predicate>
bool spinUntil(Predicate done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    // Asked once more, so that work done in the last turn before the limit still counts.
    return done();
}

TEST(QtMainLoop, ATaskResumesNoEarlierThanItsWait)
{
    QtMainLoop loop;
    QElapsedTimer clock;
    clock.start();
    // Elapsed time is never negative, so -1 can stand for "not resumed yet".
    qint64 resumedAfter = -1;
    bool cancelled = true;
    loop.startTask(30ms, [&](MainThreadTask& task) {
        resumedAfter = clock.nsecsElapsed();
        cancelled = task.isCancelled();
    });
    ASSERT_TRUE(spinUntil([&] { return resumedAfter >= 0; }));
    // Both sides are in nanoseconds, so a wake after 29.9 ms fails instead of being rounded to 30.
    EXPECT_GE(resumedAfter, Nanoseconds(30ms).count());
    EXPECT_FALSE(cancelled);
}

TEST(QtMainLoop, AWaitBelowZeroEndsAtOnce)
{
    QtMainLoop loop;
    int resumes = 0;
    loop.startTask(-5ms, [&](MainThreadTask& task) {
        ++resumes;
        // The second wait is negative too but starts inside a continuation, so two resumes cover
        // both ways to begin a wait.
        task.sleep(-1ns, [&](MainThreadTask&) { ++resumes; });
    });
    ASSERT_TRUE(spinUntil([&] { return resumes == 2; }));
}

TEST(QtMainLoop, CancellingEndsTheWaitEarlyAndOnlyOnce)
{
    QtMainLoop loop;
    int resumes = 0;
    bool sawCancel = false;
    const TaskHandle task = loop.startTask(10'000ms, [&](MainThreadTask& self) {
        ++resumes;
        sawCancel = self.isCancelled();
    });
    // The task's wait of 10 s is longer than the 5 s limit of spinUntil(), so only this cancel can
    // make the condition true.
    QTimer::singleShot(5, [&] { task->cancel(); });
    ASSERT_TRUE(spinUntil([&] { return resumes > 0; }));
    EXPECT_TRUE(sawCancel);
    // A second cancel and the stale timer change nothing.
    task->cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(resumes, 1);
}

TEST(QtMainLoop, PostRunsLaterOnTheSameThread)
{
    QtMainLoop loop;
    std::vector<int> order;
    loop.post([&] { order.push_back(2); });
    // Had post() run its callback at once, the order would be 2, 1.
    order.push_back(1);
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(QtMainLoop, TimerRepeatsUntilItInvalidatesItself)
{
    QtMainLoop loop;
    int ticks = 0;
    std::unique_ptr<RepeatingTimer> timer;
    timer = loop.startRepeatingTimer(5ms, 1ms, [&] {
        if (++ticks == 3) {
            // The third tick destroys the timer from inside its own callback. The 50 ms spin below
            // has room for about ten more ticks, which would show in the count.
            timer.reset();
        }
    });
    ASSERT_TRUE(spinUntil([&] { return ticks >= 3; }));
    bool waited = false;
    QTimer::singleShot(50, [&] { waited = true; });
    ASSERT_TRUE(spinUntil([&] { return waited; }));
    EXPECT_EQ(ticks, 3);
}

TEST(QtMainLoop, WorkStillPendingWhenTheLoopGoesIsDropped)
{
    bool ran = false;
    TaskHandle task;
    {
        QtMainLoop loop;
        task = loop.startTask(1ms, [&](MainThreadTask&) { ran = true; });
        loop.post([&] { ran = true; });
    }
    // The handle outlives its loop, and cancelling through it must not run the task. The 20 ms
    // that follow are well past the task's 1 ms wait, so a leftover timer would have fired.
    task->cancel();
    bool waited = false;
    QTimer::singleShot(20, [&] { waited = true; });
    ASSERT_TRUE(spinUntil([&] { return waited; }));
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace tavvik

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
