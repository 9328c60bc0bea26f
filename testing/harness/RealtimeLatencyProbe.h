#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace tavvik {

// How late the machine wakes a real-time thread, on every CPU: one
// SCHED_FIFO thread pinned to each CPU wakes every `period` and keeps the
// worst lateness it saw. A sound server's cycle is only as punctual as this;
// on a virtual machine whose host takes a CPU away, or a kernel that holds
// one, it can be tens of milliseconds, and then an underrun is the
// machine's, not the stream's. Made and read on one thread (any); the probe
// threads only write their own atomics.
class RealtimeLatencyProbe {
public:
    static constexpr int priority = 80; // below the sound threads (88)

    explicit RealtimeLatencyProbe(std::chrono::microseconds period = std::chrono::microseconds{2000});
    ~RealtimeLatencyProbe();
    RealtimeLatencyProbe(const RealtimeLatencyProbe&) = delete;
    RealtimeLatencyProbe& operator=(const RealtimeLatencyProbe&) = delete;

    // The worst lateness on any CPU so far; none if this process may not
    // run real-time threads (the sound threads then are not real-time
    // either).
    std::optional<std::chrono::microseconds> worstLateness() const;

private:
    struct Probe {
        std::atomic<std::int64_t> worstNanoseconds{0};
        std::atomic<bool> realtime{false};
    };
    void run(Probe& probe, int cpu);

    std::chrono::nanoseconds period_;
    std::atomic<bool> stop_{false};
    std::vector<Probe> probes_;
    std::vector<std::thread> threads_;
};

} // namespace tavvik
