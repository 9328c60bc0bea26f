#pragma once

#include "platform/audio/AudioFormat.h"

#include <chrono>
#include <cstdint>

namespace tavvik {

// What a device pulls its samples from, on the audio thread. Implementations
// must not lock, allocate, free, log or wait.
class RenderSource {
public:
    virtual ~RenderSource() = default;
    // Fills `frames` mono samples at `out`.
    virtual void render(float* out, std::uint32_t frames) noexcept = 0;
    // Moves on by `frames` that the server passed over without asking for
    // them (a missed cycle), so that everything later keeps its frame. A
    // source without a timeline of its own ignores it.
    virtual void skip(std::uint32_t /*frames*/) noexcept {}
};

// An output device: a sound server stream, or an offline renderer for tests.
// Every member is for the main thread and returns at once: none waits for the
// sound server. The device calls the source on its own audio thread.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // Starts pulling from `source` in `format`. Returns false at once when the
    // device cannot be opened now (no server, or no connection ready yet; a
    // failed start makes the device try to connect again); nothing is printed.
    virtual bool start(const AudioFormat& format, RenderSource& source) = 0;
    // Stops pulling; after it returns, `source` is not called again.
    virtual void stop() = 0;
    // True from a successful start until stop, or until the device is known
    // to have gone away, whichever comes first.
    virtual bool isRunning() const = 0;
    // True from a successful start until stop, also once the device has gone
    // away: whether a session is left that only a stop ends.
    virtual bool isOpen() const = 0;
    // A paused device stays open and running but neither pulls the source nor
    // wakes for it; pausing also drops what was rendered and not yet heard.
    // Resuming pulls again at once. Each start opens the device unpaused;
    // before start, after stop or once gone away this does nothing.
    virtual void setPaused(bool paused) = 0;

    // Whether a start now would open a stream: the server answered.
    virtual bool isConnected() const { return true; }
    // How often the server ran out of our samples since start (it played
    // silence and dropped what came after its time).
    virtual std::uint64_t underflowCount() const { return 0; }
    // How long from now until the first frame after everything rendered so
    // far reaches the output (the speakers, or a sink): what the device
    // reports of its path (the graph's delay, what is queued), measured from
    // the latest render, as the audio thread last published it. Negative
    // once that frame is overdue (its cycle is late); 0 when the device
    // reports nothing. Wait-free.
    virtual std::chrono::nanoseconds outputLatency() const { return std::chrono::nanoseconds{0}; }
};

} // namespace tavvik
