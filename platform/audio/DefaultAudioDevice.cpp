#include "platform/audio/DefaultAudioDevice.h"

#include "platform/audio/PipeWireDevice.h"
#include "platform/audio/PulseAudioDevice.h"

#include <cstdlib>

namespace tavvik {

bool DefaultAudioDevice::parse(std::string_view value, Backend& backend)
{
    if (value == "pipewire") {
        backend = Backend::pipeWire;
        return true;
    }
    if (value == "pulseaudio") {
        backend = Backend::pulseAudio;
        return true;
    }
    return false;
}

DefaultAudioDevice::Backend DefaultAudioDevice::choose()
{
    Backend forced{};
    if (const char* value = std::getenv(backendVariable); value != nullptr && parse(value, forced)) {
        return forced;
    }
    return PipeWireDevice::serverListens() ? Backend::pipeWire : Backend::pulseAudio;
}

std::unique_ptr<AudioDevice> DefaultAudioDevice::make()
{
    return make(choose());
}

std::unique_ptr<AudioDevice> DefaultAudioDevice::make(Backend backend)
{
    if (backend == Backend::pipeWire) {
        return std::make_unique<PipeWireDevice>();
    }
    return std::make_unique<PulseAudioDevice>();
}

} // namespace tavvik
