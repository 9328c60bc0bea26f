/*
 * Builds a mono test buffer of rising samples and hands its ownership to the caller; length 3 and
 * base 1 give 1, 2, 3.
 */
#include "tests/support/TestBuffers.h"

#include "platform/audio/AudioFormat.h"

namespace tavvik {

std::unique_ptr<PcmBuffer> makeRamp(std::uint32_t length, float base)
{
    auto buffer = std::make_unique<PcmBuffer>(AudioFormat::standard(44100.0, 1), length);
    buffer->setFrameLength(length);
    for (std::uint32_t j = 0; j < length; ++j) {
        buffer->floatChannelData(0)[j] = base + static_cast<float>(j);
    }
    return buffer;
}

} // namespace tavvik
