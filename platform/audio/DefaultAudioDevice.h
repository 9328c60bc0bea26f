#pragma once

#include "platform/audio/AudioDevice.h"

#include <memory>
#include <string_view>

namespace tavvik {

// Picks the sound server backend at start-up. Any thread; returns at once.
//
// PipeWire's own protocol where a PipeWire server listens (the stream costs
// less and joins the graph sooner than through its PulseAudio emulation);
// the PulseAudio client everywhere else (PulseAudio servers, and PipeWire
// systems that offer only the PulseAudio socket). TAVVIK_AUDIO_BACKEND set
// to "pipewire" or "pulseaudio" forces one, for tests.
struct DefaultAudioDevice {
    enum class Backend { pipeWire, pulseAudio };

    static constexpr const char* backendVariable = "TAVVIK_AUDIO_BACKEND";

    static Backend choose();
    // The forced backend named by `value`, if it names one.
    static bool parse(std::string_view value, Backend& backend);
    // A device of the chosen backend, already connecting.
    static std::unique_ptr<AudioDevice> make();
    static std::unique_ptr<AudioDevice> make(Backend backend);
};

} // namespace tavvik
