/*
 * Allocates one vector per channel at full capacity up front; the frame length is only a mark
 * within it, so changing it moves no samples.
 */
#include "platform/audio/PcmBuffer.h"

#include <algorithm>

namespace tavvik {

PcmBuffer::PcmBuffer(const AudioFormat& format, std::uint32_t frameCapacity)
    : format_(format), frameCapacity_(frameCapacity),
      channels_(format.channelCount, std::vector<float>(frameCapacity, 0.0f))
{}

void PcmBuffer::setFrameLength(std::uint32_t length)
{
    // With a capacity of 512, 600 becomes 512.
    frameLength_ = std::min(length, frameCapacity_);
}

float* PcmBuffer::floatChannelData(std::uint32_t channel)
{
    return channel < channels_.size() ? channels_[channel].data() : nullptr;
}

const float* PcmBuffer::floatChannelData(std::uint32_t channel) const
{
    return channel < channels_.size() ? channels_[channel].data() : nullptr;
}

} // namespace tavvik
