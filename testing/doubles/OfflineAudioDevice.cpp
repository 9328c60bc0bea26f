/*
 * An audio device without a server or thread of its own: sound moves only when a caller asks
 * render() for frames, which come from the source given to start(), or are silence while stopped,
 * paused or gone away. One mutex guards the state, while the running flag and the latency are also
 * read without it. Failed starts, lost connections and vanished streams are set by hand through
 * further calls.
 */
#include "testing/doubles/OfflineAudioDevice.h"

#include <algorithm>

namespace tavvik {

bool OfflineAudioDevice::start(const AudioFormat& format, RenderSource& source)
{
    std::lock_guard lock(mutex_);
    ++startCount_;
    ++requestCount_;
    // A refusal for either reason clears the flag, so a start refused while disconnected also uses
    // up a requested failure. An earlier run and its source stay untouched.
    if (failNextStart_ || !connected_) {
        failNextStart_ = false;
        return false;
    }
    format_ = format;
    source_ = &source;
    running_ = true;
    paused_ = false;
    return true;
}

void OfflineAudioDevice::stop()
{
    std::lock_guard lock(mutex_);
    ++requestCount_;
    running_ = false;
    paused_ = false;
    source_ = nullptr;
}

void OfflineAudioDevice::setPaused(bool paused)
{
    std::lock_guard lock(mutex_);
    ++requestCount_;
    if (!running_) {
        return;
    }
    // Counts only the change from playing to paused: pausing twice in a row adds one here but two
    // to requestCount_.
    if (paused && !paused_) {
        ++pauseCount_;
    }
    paused_ = paused;
}

void OfflineAudioDevice::setConnected(bool connected)
{
    std::lock_guard lock(mutex_);
    // Affects later starts only; a run under way keeps rendering until stop() or goAway().
    connected_ = connected;
}

bool OfflineAudioDevice::isConnected() const
{
    std::lock_guard lock(mutex_);
    return connected_;
}

bool OfflineAudioDevice::isRunning() const
{
    return running_.load();
}

bool OfflineAudioDevice::isOpen() const
{
    std::lock_guard lock(mutex_);
    return source_ != nullptr;
}

std::vector<float> OfflineAudioDevice::render(std::uint32_t frames)
{
    std::vector<float> out(frames, 0.0f);
    render(out.data(), frames);
    return out;
}

void OfflineAudioDevice::render(float* out, std::uint32_t frames)
{
    // Held through the source's render, so a stop() on another thread returns only after it, and
    // the source is not called again.
    std::lock_guard lock(mutex_);
    if (running_ && !paused_ && source_ != nullptr) {
        source_->render(out, frames);
        framesPulled_ += frames;
    } else {
        std::fill(out, out + frames, 0.0f);
    }
}

void OfflineAudioDevice::skip(std::uint32_t frames)
{
    std::lock_guard lock(mutex_);
    // Skipped frames move the source on but are left out of framesPulled_: render 100, skip 50,
    // and it reads 100.
    if (running_ && !paused_ && source_ != nullptr) {
        source_->skip(frames);
    }
}

std::chrono::nanoseconds OfflineAudioDevice::outputLatency() const
{
    return std::chrono::nanoseconds{outputLatencyNs_.load(std::memory_order_relaxed)};
}

void OfflineAudioDevice::setOutputLatency(std::chrono::nanoseconds latency)
{
    outputLatencyNs_.store(latency.count(), std::memory_order_relaxed);
}

void OfflineAudioDevice::failNextStart()
{
    std::lock_guard lock(mutex_);
    failNextStart_ = true;
}

void OfflineAudioDevice::goAway()
{
    std::lock_guard lock(mutex_);
    // Like a dead server's stream: the source stays set until stop(), but
    // nothing pulls from it.
    running_ = false;
}

int OfflineAudioDevice::startCount() const
{
    std::lock_guard lock(mutex_);
    return startCount_;
}

int OfflineAudioDevice::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requestCount_;
}

AudioFormat OfflineAudioDevice::format() const
{
    std::lock_guard lock(mutex_);
    return format_;
}

bool OfflineAudioDevice::isPaused() const
{
    std::lock_guard lock(mutex_);
    return paused_;
}

int OfflineAudioDevice::pauseCount() const
{
    std::lock_guard lock(mutex_);
    return pauseCount_;
}

std::int64_t OfflineAudioDevice::framesPulled() const
{
    std::lock_guard lock(mutex_);
    return framesPulled_;
}

} // namespace tavvik
