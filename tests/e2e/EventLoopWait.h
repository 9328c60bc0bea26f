#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

// What the recording tests share: waits on Qt's event loop, bounded so that a
// broken program fails a test instead of hanging it.
// Main thread only.
namespace tavvik::e2e {

// Runs Qt's event loop until `done` holds or `limit` passes; whether it held.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    if (done()) {
        return true;
    }
    QEventLoop events;
    QTimer poll;
    poll.setInterval(std::chrono::milliseconds(2));
    QObject::connect(&poll, &QTimer::timeout, &events, [&] {
        if (done()) {
            events.quit();
        }
    });
    QTimer::singleShot(limit, &events, &QEventLoop::quit);
    poll.start();
    events.exec();
    return done();
}

inline void runFor(std::chrono::milliseconds duration)
{
    runUntil([] { return false; }, duration);
}

// Runs `steps` one after another, each in a turn of Qt's event loop of its
// own, with `after(i)` straight after step i, for up to `limit`. Returns the
// loop turn (counted by a zero-interval timer) that each step that ran came
// on: a step that waits for something holds up the turns after it.
inline std::vector<int> runStepPerTurn(const std::vector<std::function<void()>>& steps,
                                       const std::function<void(std::size_t)>& after,
                                       std::chrono::milliseconds limit)
{
    int turns = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++turns; });
    std::vector<int> stepTurns;
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        const std::size_t next = stepTurns.size();
        if (next >= steps.size()) {
            return;
        }
        stepTurns.push_back(turns);
        steps[next]();
        after(next);
    });
    counter.start(0);
    stepper.start(0);
    runUntil([&] { return stepTurns.size() == steps.size(); }, limit);
    return stepTurns;
}

} // namespace tavvik::e2e
