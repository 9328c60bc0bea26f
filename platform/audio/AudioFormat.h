#pragma once

#include <cstdint>

namespace tavvik {

// Non-interleaved 32-bit float PCM at a fixed rate. A plain value; any thread.
struct AudioFormat {
    double sampleRate = 44100.0;
    std::uint32_t channelCount = 1;

    static AudioFormat standard(double sampleRate, std::uint32_t channelCount)
    {
        return AudioFormat{sampleRate, channelCount};
    }

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

} // namespace tavvik
