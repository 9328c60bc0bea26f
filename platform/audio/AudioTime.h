#pragma once

#include <cstdint>

namespace tavvik {

// A frame position on some timeline (the device's or a player's), with its
// rate. A plain value; any thread.
struct AudioTime {
    std::int64_t sampleTime = 0;
    double sampleRate = 44100.0;

    friend bool operator==(const AudioTime&, const AudioTime&) = default;
};

} // namespace tavvik
