#pragma once

#include "platform/audio/PcmBuffer.h"

#include <cstdint>
#include <memory>

namespace tavvik {

// A 44100 Hz mono buffer whose sample j is base + j, so that any sample tells
// which buffer and which frame of it was played; exact in float up to 2^24.
std::unique_ptr<PcmBuffer> makeRamp(std::uint32_t length, float base = 1.0f);

} // namespace tavvik
