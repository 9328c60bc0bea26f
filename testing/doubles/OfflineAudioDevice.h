#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioFormat.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tavvik {

// A device for tests: it renders only when asked, on the caller's thread,
// which then plays the part of the audio thread. Any thread may call it; a
// lock keeps stop() from returning while a render is under way, as a sound
// server's loop does.
class OfflineAudioDevice final : public AudioDevice {
public:
    bool start(const AudioFormat& format, RenderSource& source) override;
    void stop() override;
    bool isRunning() const override;
    bool isOpen() const override;
    void setPaused(bool paused) override;
    // What setOutputLatency() last set: rendering here is on demand, so a
    // frame rendered now is heard that long after now.
    std::chrono::nanoseconds outputLatency() const override;

    // The latency the device reports from now on, as a server's would after
    // its graph changed (0 until set).
    void setOutputLatency(std::chrono::nanoseconds latency);

    // Pulls `frames` samples from the source; silence while not running or
    // paused, and then the source is not called.
    std::vector<float> render(std::uint32_t frames);
    // The same into the caller's buffer, without allocating.
    void render(float* out, std::uint32_t frames);
    // Passes `frames` over, as a device whose server missed cycles or that
    // came back after an outage does: the source skips them.
    void skip(std::uint32_t frames);

    // The next start fails (once), as when no sound server is reachable.
    void failNextStart();
    // The server went away: not running, and render no longer pulls, until
    // the next successful start.
    void goAway();
    // Whether a server answers: without one every start fails.
    void setConnected(bool connected);
    bool isConnected() const override;

    int startCount() const;
    // Calls of start, stop and setPaused since construction: everything the
    // device was asked to do.
    int requestCount() const;
    AudioFormat format() const;
    bool isPaused() const;
    // Pauses since construction (a pause while paused does not count).
    int pauseCount() const;
    // Frames pulled from a source since construction: what the player
    // rendered, as opposed to the silence of a paused or stopped device.
    std::int64_t framesPulled() const;

private:
    mutable std::mutex mutex_;
    RenderSource* source_ = nullptr;
    AudioFormat format_;
    // Written under the lock; read without it, as a sound server device's
    // running state is.
    std::atomic<bool> running_{false};
    bool paused_ = false;
    bool failNextStart_ = false;
    bool connected_ = true;
    int startCount_ = 0;
    int requestCount_ = 0;
    int pauseCount_ = 0;
    std::int64_t framesPulled_ = 0;
    std::atomic<std::int64_t> outputLatencyNs_{0};
};

} // namespace tavvik
