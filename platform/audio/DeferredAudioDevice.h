#pragma once

#include "platform/audio/AudioDevice.h"

#include <functional>
#include <future>
#include <memory>

namespace tavvik {

// A device made on a thread of its own, so that loading the sound backend
// (its module, its client library, its threads) does not hold up the first
// frame. Made, used and destroyed on the main thread. Each member first
// waits for the device, which only ever takes the load: a backend's device
// connects on its own threads and its constructor never waits for a server.
class DeferredAudioDevice final : public AudioDevice {
public:
    using Factory = std::function<std::unique_ptr<AudioDevice>()>;

    // Starts `make` on its own thread at once. A factory that gives no
    // device leaves one that never opens, as with no server.
    explicit DeferredAudioDevice(Factory make);
    // Waits for the device, then destroys it.
    ~DeferredAudioDevice() override;
    DeferredAudioDevice(const DeferredAudioDevice&) = delete;
    DeferredAudioDevice& operator=(const DeferredAudioDevice&) = delete;

    // Whether the factory has returned. Does not wait.
    bool isReady() const;

    bool start(const AudioFormat& format, RenderSource& source) override;
    void stop() override;
    bool isRunning() const override;
    bool isOpen() const override;
    void setPaused(bool paused) override;
    bool isConnected() const override;
    std::uint64_t underflowCount() const override;
    std::chrono::nanoseconds outputLatency() const override;

private:
    AudioDevice& device() const;

    mutable std::future<std::unique_ptr<AudioDevice>> pending_;
    mutable std::unique_ptr<AudioDevice> device_;
};

} // namespace tavvik
