#pragma once

#include "testing/doubles/OfflineAudioDevice.h"
#include "testing/doubles/VirtualMainLoop.h"
#include "testing/harness/RecordingAnalysis.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tavvik::testing {

// Virtual main-loop time and an offline device that renders in step with it,
// as a sound server pulling 10 ms periods would; everything it rendered is kept.
struct MetronomeRig {
    static constexpr std::uint32_t periodFrames = 441;
    static constexpr Nanoseconds periodDuration = std::chrono::milliseconds{10};

    VirtualMainLoop loop;
    std::unique_ptr<OfflineAudioDevice> ownedDevice = std::make_unique<OfflineAudioDevice>();
    OfflineAudioDevice* device = ownedDevice.get();
    std::vector<float> output;

    std::unique_ptr<AudioDevice> takeDevice() { return std::move(ownedDevice); }

    // Renders one period, then lets the main loop catch up with it.
    void step()
    {
        render(periodFrames);
        loop.advance(periodDuration);
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i) {
            step();
        }
    }
    // Renders without giving the main loop a turn: the main thread is stalled.
    void render(std::uint32_t frames)
    {
        const auto samples = device->render(frames);
        output.insert(output.end(), samples.begin(), samples.end());
    }
    std::int64_t renderedFrames() const { return static_cast<std::int64_t>(output.size()); }
    std::vector<std::int64_t> onsets() const { return RecordingAnalysis::onsets(output); }
    bool clickAt(std::int64_t frame, const PcmBuffer& click) const
    {
        const std::span<const float> reference(click.floatChannelData(0), click.frameLength());
        return !RecordingAnalysis::firstMismatch(output, frame, reference).has_value();
    }
};

} // namespace tavvik::testing
