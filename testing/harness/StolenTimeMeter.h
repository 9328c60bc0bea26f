#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace tavvik {

// How long a virtual machine's host took each CPU away since the meter was
// made, from the steal column of /proc/stat. While a CPU is taken, every
// thread on it stands still, a sound server's real-time ones too, so what
// the server plays then is the host's doing, not a client's. Made and read
// on one thread (any).
class StolenTimeMeter {
public:
    StolenTimeMeter();

    // The most taken from any one CPU so far; zero where the kernel counts
    // no steal (bare metal).
    std::chrono::milliseconds worst() const;

private:
    static std::vector<std::int64_t> stealTicks();

    std::vector<std::int64_t> start_;
};

} // namespace tavvik
