/*
 * Measures wake-up delay by sleeping until absolute times on one pinned thread per allowed CPU.
 * The constructor sizes the slots and then starts the threads. A thread sets its slot's flag once
 * its scheduling is in place, then updates the slot's maximum until the destructor sets stop_ and
 * joins. Results pass through atomics without a lock, so they can be read while the threads run.
 */
#include "testing/harness/RealtimeLatencyProbe.h"

#include <algorithm>
#include <ctime>
#include <pthread.h>
#include <sched.h>

namespace tavvik {

namespace {

std::int64_t toNanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

timespec fromNanoseconds(std::int64_t nanoseconds)
{
    timespec time{};
    time.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    time.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    return time;
}

// The CPUs this process may run on.
std::vector<int> allowedCpus()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    std::vector<int> allowed;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &cpus)) {
                allowed.push_back(cpu);
            }
        }
    }
    return allowed;
}

} // namespace

RealtimeLatencyProbe::RealtimeLatencyProbe(std::chrono::microseconds period) : period_(period)
{
    const auto cpus = allowedCpus();
    // Sized in full before the first thread starts: each thread keeps a reference to its element,
    // so this vector must not be resized afterwards.
    probes_ = std::vector<Probe>(cpus.size());
    threads_.reserve(cpus.size());
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        threads_.emplace_back([this, i, cpu = cpus[i]] { run(probes_[i], cpu); });
    }
}

RealtimeLatencyProbe::~RealtimeLatencyProbe()
{
    // A thread looks at stop_ only between sleeps, so a join can wait about one period.
    stop_.store(true, std::memory_order_relaxed);
    for (auto& thread : threads_) {
        thread.join();
    }
}

std::optional<std::chrono::microseconds> RealtimeLatencyProbe::worstLateness() const
{
    if (probes_.empty()) {
        return std::nullopt;
    }
    std::int64_t worst = 0;
    for (const auto& probe : probes_) {
        // One slot without the flag voids the whole answer, whether its thread was refused or has
        // not got that far yet.
        if (!probe.realtime.load(std::memory_order_acquire)) {
            return std::nullopt;
        }
        worst = std::max(worst, probe.worstNanoseconds.load(std::memory_order_relaxed));
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(worst));
}

void RealtimeLatencyProbe::run(Probe& probe, int cpu)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(cpu, &cpus);
    sched_param param{};
    param.sched_priority = priority;
    if (pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus) != 0 ||
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
        return;
    }
    probe.realtime.store(true, std::memory_order_release);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::int64_t due = toNanoseconds(now) + period_.count();
    while (!stop_.load(std::memory_order_relaxed)) {
        const timespec wake = fromNanoseconds(due);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Due at 10 ms and woken at 17 ms is 7 ms late; with a 2 ms period the next wake is due at
        // 19 ms, not 12.
        const std::int64_t late = toNanoseconds(now) - due;
        // Only this thread writes the slot, so a separate load and store lose no update.
        if (late > probe.worstNanoseconds.load(std::memory_order_relaxed)) {
            probe.worstNanoseconds.store(late, std::memory_order_relaxed);
        }
        // After a long hold, the next wake is a period from now, not a burst
        // of catching up.
        due = std::max(due, toNanoseconds(now)) + period_.count();
    }
}

} // namespace tavvik
