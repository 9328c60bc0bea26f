#pragma once

#include "platform/audio/AudioFormat.h"

#include <cstdint>
#include <vector>

namespace tavvik {

// Per-channel float samples, zeroed at creation. Filled on the main thread
// before it is scheduled; the audio thread only reads it afterwards.
class PcmBuffer {
public:
    PcmBuffer(const AudioFormat& format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t length);

    // Sample array of one channel, or nullptr for a channel the format lacks.
    float* floatChannelData(std::uint32_t channel);
    const float* floatChannelData(std::uint32_t channel) const;

private:
    AudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::vector<std::vector<float>> channels_;
};

} // namespace tavvik
