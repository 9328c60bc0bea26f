#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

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

} // namespace tavvik::e2e
