#pragma once

#include "platform/audio/AudioDevice.h"

#include <cstring>

// The one entry point of a sound server backend built as a module of its own
// (audio-pipewire.so, audio-pulseaudio.so in the program's private library
// folder), so that the program maps only the client libraries of the backend
// it uses. Any thread.
//
// The module and the program share the AudioDevice interface by its C++
// layout, so a module answers only a program of its own build: it returns
// null for any other `build` than TAVVIK_AUDIO_MODULE_BUILD.

#define TAVVIK_AUDIO_MODULE_ENTRY "tavvik_audio_module_create_device"

#if defined(TAVVIK_AUDIO_MODULE)
#define TAVVIK_AUDIO_MODULE_EXPORT __attribute__((visibility("default")))
#else
#define TAVVIK_AUDIO_MODULE_EXPORT
#endif

extern "C" {
// A new device of the module's backend, already connecting; the caller owns
// it. Null when `build` is not the module's own.
using TavvikAudioModuleCreate = tavvik::AudioDevice* (*)(const char* build);
TAVVIK_AUDIO_MODULE_EXPORT tavvik::AudioDevice* tavvik_audio_module_create_device(const char* build);
}

#if defined(TAVVIK_AUDIO_MODULE) && defined(TAVVIK_AUDIO_MODULE_BUILD)
namespace tavvik {
// The entry point's body in each module: a new Device for a program of the
// module's own build, null for any other.
template <class Device>
AudioDevice* makeModuleDevice(const char* build)
{
    if (build == nullptr || std::strcmp(build, TAVVIK_AUDIO_MODULE_BUILD) != 0) {
        return nullptr;
    }
    return new Device();
}
} // namespace tavvik
#endif
