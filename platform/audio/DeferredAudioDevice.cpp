/*
 * Runs the factory through std::async and forwards AudioDevice calls to its result. device() takes
 * that result out of the future on first use and keeps it in device_. Nothing guards this
 * hand-over, so callers share one thread.
 */
#include "platform/audio/DeferredAudioDevice.h"

#include "platform/audio/DefaultAudioDevice.h"

#include <chrono>
#include <utility>

namespace tavvik {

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
    // device_ is checked first: once get() has emptied the future, waiting on it would be
    // undefined.
    return device_ != nullptr || pending_.wait_for(std::chrono::seconds{0}) == std::future_status::ready;
}

AudioDevice& DeferredAudioDevice::device() const
{
    if (device_ == nullptr) {
        device_ = pending_.get();
        if (device_ == nullptr) {
            // A null result is replaced, so the reference returned below is valid and get() is not
            // called twice.
            device_ = DefaultAudioDevice::unavailable();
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
