#pragma once

#include <algorithm>
#include <cstdint>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

namespace tavvik {

// How a stream of ours meets PipeWire: mono 32-bit float at one rate, the
// frames one cycle asks for, and the graph's clock in those frames. Header
// only, so that a tool linking PipeWire alone can share it. Any thread; the
// data thread may call framesFor and framesAt (no allocation, no wait).
struct PipeWireStreamFormat {
    std::uint32_t rate;

    // The EnumFormat param, built into `builder`'s storage; null if it does
    // not fit.
    const spa_pod* build(spa_pod_builder& builder) const
    {
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = rate;
        info.channels = 1;
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
    }

    // The frames to fill in `buffer`'s first data: what the graph asked for,
    // at most what fits.
    static std::uint64_t framesFor(const pw_buffer& buffer)
    {
        const std::uint64_t fit = buffer.buffer->datas[0].maxsize / sizeof(float);
        return buffer.requested != 0 ? std::min<std::uint64_t>(fit, buffer.requested) : fit;
    }

    // Where the graph's clock stood at `time`, in frames at our rate (graph
    // frames at our rate are ours; otherwise converted). `time.rate.denom`
    // must not be 0.
    std::int64_t framesAt(const pw_time& time) const
    {
        if (time.rate.num == 1 && time.rate.denom == rate) {
            return static_cast<std::int64_t>(time.ticks);
        }
        return static_cast<std::int64_t>(static_cast<long double>(time.ticks) * time.rate.num * rate /
                                         time.rate.denom);
    }
};

} // namespace tavvik
