#pragma once

#include "platform/audio/AudioDevice.h"

#include <memory>
#include <string>
#include <string_view>

namespace tavvik {

// Picks the sound server backend at start-up and loads it. Any thread;
// returns at once.
//
// PipeWire's own protocol where a PipeWire server listens (the stream costs
// less and joins the graph sooner than through its PulseAudio emulation);
// the PulseAudio client everywhere else (PulseAudio servers, and PipeWire
// systems that offer only the PulseAudio socket). TAVVIK_AUDIO_BACKEND set
// to "pipewire" or "pulseaudio" forces one, for tests.
//
// Each backend is a module of its own in the program's private library
// folder, <executable's folder>/TAVVIK_AUDIO_MODULE_DIR, so that only the
// chosen one's client libraries are mapped. The folder is fixed by where the
// program is, never by the working directory or the environment.
struct DefaultAudioDevice {
    enum class Backend { pipeWire, pulseAudio };

    static constexpr const char* backendVariable = "TAVVIK_AUDIO_BACKEND";

    static Backend choose();
    // The forced backend named by `value`, if it names one.
    static bool parse(std::string_view value, Backend& backend);
    // A device of the chosen backend, already connecting. When its module
    // cannot be loaded, one line says why on stderr and the device returned
    // never opens: a start fails as with no server.
    static std::unique_ptr<AudioDevice> make();
    static std::unique_ptr<AudioDevice> make(Backend backend);
    // A device that never opens: what a start gets with no backend at all.
    static std::unique_ptr<AudioDevice> unavailable();

    // The module file of `backend`, an absolute path.
    static std::string modulePath(Backend backend);
    // A device from the module at `path`, or null with `error` saying why
    // (not there, not a module of this build, no entry point). A loaded
    // module stays loaded: its code runs on the device's threads.
    static std::unique_ptr<AudioDevice> load(const std::string& path, std::string& error);

    // Whether a PipeWire server listens on the socket its clients use
    // ($PIPEWIRE_REMOTE, $PIPEWIRE_RUNTIME_DIR or $XDG_RUNTIME_DIR). A
    // non-blocking local connect, closed at once.
    static bool pipeWireServerListens();
};

} // namespace tavvik
