#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace tavvik {

// The clock both devices time their output by. Any thread, the audio thread
// included: it reads the clock and never waits.
inline std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// How long from now until the frame due at `heardNs` (on that clock) is
// heard: 0 when no moment is known yet (0), and 0 once it has passed, as the
// stream ran dry since.
inline std::chrono::nanoseconds untilHeard(std::int64_t heardNs)
{
    return std::chrono::nanoseconds{
        heardNs == 0 ? 0 : std::max<std::int64_t>(heardNs - monotonicNanoseconds(), 0)};
}

} // namespace tavvik
