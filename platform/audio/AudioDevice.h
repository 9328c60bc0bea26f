#pragma once

#include "platform/audio/AudioFormat.h"

#include <cstdint>

namespace tavvik {

// What a device pulls its samples from, on the audio thread. Implementations
// must not lock, allocate, free, log or wait.
class RenderSource {
public:
    virtual ~RenderSource() = default;
    // Fills `frames` mono samples at `out`.
    virtual void render(float* out, std::uint32_t frames) noexcept = 0;
};

// An output device: a sound server stream, or an offline renderer for tests.
// start/stop/setPaused/isRunning are for the main thread; the device calls the
// source on its own audio thread.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // Starts pulling from `source` in `format`. Returns false at once when the
    // device cannot be opened; nothing is printed.
    virtual bool start(const AudioFormat& format, RenderSource& source) = 0;
    // Stops pulling; after it returns, `source` is not called again.
    virtual void stop() = 0;
    // False before start, after stop, and once the device has gone away.
    virtual bool isRunning() const = 0;
    // A paused device stays open and running but neither pulls the source nor
    // wakes for it; pausing also drops what was rendered and not yet heard.
    // Resuming pulls again at once. Each start opens the device unpaused;
    // before start, after stop or once gone away this does nothing.
    virtual void setPaused(bool paused) = 0;
};

} // namespace tavvik
