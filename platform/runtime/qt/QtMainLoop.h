#pragma once

#include "platform/runtime/MainLoop.h"

#include <QObject>

#include <memory>

namespace tavvik {

// The main loop services on Qt's event loop, with precise timers. Make it on
// the thread that runs the QCoreApplication; every member is for that thread.
class QtMainLoop final : public MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    std::unique_ptr<RepeatingTimer> startRepeatingTimer(Nanoseconds period, Nanoseconds tolerance,
                                                        Callback tick) override;
    TaskHandle startTask(Nanoseconds wait, MainThreadTask::Resume resume) override;
    void post(Callback work) override;

private:
    class Context;
    class Task;
    class Timer;

    // Parent of the loop's timers, so that they die with the loop.
    std::unique_ptr<Context> context_;
};

} // namespace tavvik
