#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tavvik {

// Main-loop time, in the units std::chrono converts to and from exactly.
using Nanoseconds = std::chrono::nanoseconds;

// A unit of cooperative main-thread work that can be cancelled while it waits.
// Main thread only.
class MainThreadTask {
public:
    // Runs when a wait ends, on time or early through cancellation.
    using Resume = std::function<void(MainThreadTask& task)>;

    virtual ~MainThreadTask() = default;

    // Continues the task (from inside its own resume) with a further wait.
    // A task already cancelled, or a wait below zero, ends this wait at once.
    virtual void sleep(Nanoseconds wait, Resume resume) = 0;

    // Marks the task cancelled; a wait in progress ends at once and its
    // continuation still runs, so the task can see the mark and finish.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

using TaskHandle = std::shared_ptr<MainThreadTask>;

// A repeating timer; destroying it or calling invalidate() stops further ticks.
// Main thread only.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void invalidate() = 0;
};

// The main loop's services: repeating timers, cancellable waiting tasks and
// "run later". Everything here is called on, and calls back on, the main thread.
class MainLoop {
public:
    using Callback = std::function<void()>;

    virtual ~MainLoop() = default;

    // Ticks every `period` until invalidated; a tick may come up to
    // `tolerance` late.
    virtual std::unique_ptr<RepeatingTimer> startRepeatingTimer(Nanoseconds period, Nanoseconds tolerance,
                                                                Callback tick) = 0;

    // Starts a task whose first step is a wait of `wait`; `resume` runs when
    // the wait ends. Never runs `resume` before returning.
    virtual TaskHandle startTask(Nanoseconds wait, MainThreadTask::Resume resume) = 0;

    // Runs `work` later on the main thread, after the current event.
    virtual void post(Callback work) = 0;
};

} // namespace tavvik
