#pragma once

#include "platform/runtime/MainLoop.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace tavvik {

// A main loop in virtual time for tests: nothing runs until the test advances
// the clock, and then due work runs in time order (equal times in the order it
// was scheduled). Single-threaded.
class VirtualMainLoop final : public MainLoop {
public:
    VirtualMainLoop();
    ~VirtualMainLoop() override;

    std::unique_ptr<RepeatingTimer> startRepeatingTimer(Nanoseconds period, Nanoseconds tolerance,
                                                        Callback tick) override;
    TaskHandle startTask(Nanoseconds wait, MainThreadTask::Resume resume) override;
    void post(Callback work) override;

    // Virtual nanoseconds since the loop was made.
    Nanoseconds now() const { return now_; }
    // Runs everything due up to now + `duration` (nothing earlier than now),
    // then leaves the clock there.
    void advance(Nanoseconds duration);
    // Runs what is due at the current time, including posted work.
    void runPending() { advance(Nanoseconds::zero()); }
    // Number of timers, waits and posted work items not yet run.
    std::size_t pendingCount() const { return queue_.size(); }
    // The time of the earliest pending item, if any.
    std::optional<Nanoseconds> nextDueTime() const;

private:
    class Task;
    class Timer;
    using Key = std::pair<Nanoseconds, std::uint64_t>;

    Key schedule(Nanoseconds due, Callback work);
    void unschedule(const Key& key);

    std::map<Key, Callback> queue_;
    Nanoseconds now_{};
    std::uint64_t sequence_ = 0;
    std::shared_ptr<VirtualMainLoop*> self_;
};

} // namespace tavvik
