#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavvik {

// Reads what the kernel counts for one process and its threads from /proc:
// CPU time, context switches, resident memory. For the thread that made it.
class ProcessSampler {
public:
    struct Thread {
        int tid = 0;
        std::string name;
        // Time on a CPU from schedstat, in nanoseconds.
        std::uint64_t runNanoseconds = 0;
        // Voluntary plus involuntary context switches: each is one wake-up.
        std::uint64_t switches = 0;
    };

    struct Snapshot {
        std::uint64_t monotonicNanoseconds = 0;
        // utime + stime of the whole process, dead threads included, in clock ticks.
        std::uint64_t processTicks = 0;
        std::vector<Thread> threads;
        std::uint64_t residentKilobytes = 0;
        std::optional<std::uint64_t> proportionalKilobytes;
        // Memory of the process's own, not pages of shared libraries.
        std::optional<std::uint64_t> anonymousKilobytes;
    };

    // One thread's share of a window.
    struct ThreadUse {
        int tid = 0;
        std::string name;
        double cpuPercent = 0;
        double wakeupsPerSecond = 0;
    };

    struct Window {
        double seconds = 0;
        // Percent of one core, from the ticks (10 ms grain) and from schedstat (exact).
        double cpuPercentFromTicks = 0;
        double cpuPercent = 0;
        double worstWakeupsPerSecond = 0;
        std::string worstThread;
        std::size_t threadCount = 0;
        std::vector<ThreadUse> threads;
    };

    explicit ProcessSampler(int pid) : pid_(pid) {}

    // None once the process is gone.
    std::optional<Snapshot> snapshot() const;

    // What happened between two snapshots. A thread born in between counts
    // from zero; one that ended in between is missing from schedstat's sum
    // but not from the ticks.
    static Window between(const Snapshot& first, const Snapshot& last);

private:
    int pid_;
};

} // namespace tavvik
