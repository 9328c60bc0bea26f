#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/PcmBuffer.h"
#include "testing/doubles/OfflineAudioDevice.h"
#include "tests/support/TestBuffers.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavvik {

// A player handed the offline device, as the scheduler hands it its device.
// The test thread renders, so it plays the part of the audio thread.
struct PlayerRig {
    static constexpr double rate = 44100.0;

    PlayerRig() : device(new OfflineAudioDevice)
    {
        player.setDevice(std::unique_ptr<AudioDevice>(device), format);
    }

    // Renders `frames` in cycles of `cycle` frames (the last one may be short).
    std::vector<float> render(std::int64_t frames, std::uint32_t cycle = 512)
    {
        std::vector<float> out;
        while (static_cast<std::int64_t>(out.size()) < frames) {
            const auto left = static_cast<std::uint32_t>(frames - static_cast<std::int64_t>(out.size()));
            const std::vector<float> part = device->render(left < cycle ? left : cycle);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }

    // The player's current position: frames rendered since play, or none.
    std::optional<FramePosition> position() const
    {
        const auto nodeTime = player.lastRenderTime();
        if (!nodeTime) {
            return std::nullopt;
        }
        const auto playerTime = player.playerTimeForNodeTime(*nodeTime);
        if (!playerTime) {
            return std::nullopt;
        }
        return playerTime->sampleTime;
    }

    static AudioTime at(std::int64_t frame) { return AudioTime{FramePosition{frame}, rate}; }

    AudioFormat format = AudioFormat::standard(rate, 1);
    OfflineAudioDevice* device; // owned by the player
    AudioPlayer player;
};

} // namespace tavvik
