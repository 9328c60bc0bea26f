#include "platform/audio/DeferredAudioDevice.h"

#include <chrono>
#include <utility>

namespace tavvik {

namespace {

// What a factory that gave nothing leaves: a device that never opens.
class NoAudioDevice final : public AudioDevice {
public:
    bool start(const AudioFormat&, RenderSource&) override { return false; }
    void stop() override {}
    bool isRunning() const override { return false; }
    bool isOpen() const override { return false; }
    void setPaused(bool) override {}
    bool isConnected() const override { return false; }
};

} // namespace

DeferredAudioDevice::DeferredAudioDevice(Factory make)
    : pending_(std::async(std::launch::async, std::move(make)))
{}

DeferredAudioDevice::~DeferredAudioDevice()
{
    device();
    device_.reset();
}

bool DeferredAudioDevice::isReady() const
{
    return device_ != nullptr || pending_.wait_for(std::chrono::seconds{0}) == std::future_status::ready;
}

AudioDevice& DeferredAudioDevice::device() const
{
    if (device_ == nullptr) {
        device_ = pending_.get();
        if (device_ == nullptr) {
            device_ = std::make_unique<NoAudioDevice>();
        }
    }
    return *device_;
}

bool DeferredAudioDevice::start(const AudioFormat& format, RenderSource& source)
{
    return device().start(format, source);
}

void DeferredAudioDevice::stop()
{
    device().stop();
}

bool DeferredAudioDevice::isRunning() const
{
    return device().isRunning();
}

bool DeferredAudioDevice::isOpen() const
{
    return device().isOpen();
}

void DeferredAudioDevice::setPaused(bool paused)
{
    device().setPaused(paused);
}

bool DeferredAudioDevice::isConnected() const
{
    return device().isConnected();
}

std::uint64_t DeferredAudioDevice::underflowCount() const
{
    return device().underflowCount();
}

std::chrono::nanoseconds DeferredAudioDevice::outputLatency() const
{
    return device().outputLatency();
}

} // namespace tavvik
