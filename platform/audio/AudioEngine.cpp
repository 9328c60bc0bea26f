#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <cstring>

namespace tavvik {

AudioEngine::AudioEngine(std::unique_ptr<AudioDevice> device) : device_(std::move(device)) {}

AudioEngine::~AudioEngine()
{
    // The device's thread reads connected_ and the players: stop it first.
    device_->stop();
}

void AudioEngine::attach(AudioPlayerNode& player)
{
    if (std::find(attached_.begin(), attached_.end(), &player) == attached_.end()) {
        attached_.push_back(&player);
    }
    player.engine_ = this;
}

void AudioEngine::connect(AudioPlayerNode& player, AudioMixerNode& mixer, const AudioFormat& format)
{
    if (&mixer != &mainMixer_) {
        return;
    }
    attach(player);
    if (std::find(connections_.begin(), connections_.end(), &player) == connections_.end()) {
        connections_.push_back(&player);
    }
    connectionCount_ = connections_.size();
    format_ = format;
    player.sampleRate_ = format.sampleRate;
}

bool AudioEngine::isRunning() const
{
    return device_->isRunning();
}

std::chrono::nanoseconds AudioEngine::outputLatency() const
{
    return deviceOpen_ ? device_->outputLatency() : std::chrono::nanoseconds{0};
}

bool AudioEngine::start()
{
    if (device_->isRunning()) {
        return true;
    }
    // A session that went away may still hold its stream; after this no
    // audio thread reads our state, so it may be reset here.
    device_->stop();
    for (AudioPlayerNode* player : attached_) {
        player->discardPendingCommands();
    }
    connected_ = connections_;
    deviceFrame_ = FramePosition{};
    deviceOpen_ = false;
    paused_ = false;
    if (!device_->start(format_, *this)) {
        return false;
    }
    deviceOpen_ = true;
    // The players were just left stopped, so this pauses until one plays.
    updatePause();
    return true;
}

void AudioEngine::stop()
{
    device_->stop();
    deviceOpen_ = false;
    paused_ = false;
}

void AudioEngine::updatePause()
{
    if (!deviceOpen_) {
        return;
    }
    const bool anyPlaying = std::any_of(connected_.begin(), connected_.end(),
                                        [](const AudioPlayerNode* player) { return player->isPlaying(); });
    if (anyPlaying == !paused_) {
        return;
    }
    paused_ = !anyPlaying;
    device_->setPaused(paused_);
}

void AudioEngine::render(float* out, std::uint32_t frames) noexcept
{
    // −0.0 is the exact additive identity (x + −0.0 == x for every x, −0.0
    // included), so a lone click reaches the device bit for bit, signed zeros too.
    std::fill_n(out, frames, -0.0F);
    for (AudioPlayerNode* player : connected_) {
        player->renderAdding(out, frames, deviceFrame_);
    }
    deviceFrame_ += FrameCount{frames};
}

void AudioEngine::skip(std::uint32_t frames) noexcept
{
    while (frames > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(frames, scratch_.size()));
        render(scratch_.data(), piece);
        frames -= piece;
    }
}

} // namespace tavvik
