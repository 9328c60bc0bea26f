#include "platform/audio/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavvik {

AudioPlayer::~AudioPlayer()
{
    if (device_ != nullptr) {
        device_->stop();
    }
}

void AudioPlayer::setDevice(std::unique_ptr<AudioDevice> device, const AudioFormat& format)
{
    if (device_ != nullptr) {
        device_->stop();
        stop();
    }
    device_ = std::move(device);
    format_ = format;
}

void AudioPlayer::stop()
{
    const bool wasPlaying = std::exchange(playing_, false);
    ++epoch_;
    publishTransport();
    if (device_ == nullptr) {
        return;
    }
    if (device_->isRunning()) {
        if (wasPlaying) {
            device_->setPaused(true);
        }
        return;
    }
    endSession();
}

void AudioPlayer::endSession()
{
    // A session that went away may still hold its stream, and an audio
    // thread in it; after the stop none reads our state, so it may be reset
    // here. A device that holds no session is asked nothing.
    if (device_->isOpen()) {
        device_->stop();
    }
    commands_.consume_all([](const Command&) {});
    resetRenderState();
    appliedEpoch_ = epoch_;
    deviceFrame_ = FramePosition{};
}

void AudioPlayer::scheduleBuffer(const PcmBuffer& buffer, std::optional<AudioTime> when)
{
    // An empty buffer would take a voice and a queue slot for no sound.
    if (buffer.frameLength() == 0 || buffer.floatChannelData(0) == nullptr) {
        return;
    }
    if (!when) {
        push(Command{CommandKind::scheduleAfterQueued, &buffer, {}, epoch_});
        return;
    }
    FramePosition startFrame = when->sampleTime;
    if (when->sampleRate > 0.0 && when->sampleRate != format_.sampleRate) {
        startFrame = FramePosition{std::llround(static_cast<double>(when->sampleTime.frame()) *
                                                (format_.sampleRate / when->sampleRate))};
    }
    push(Command{CommandKind::schedule, &buffer, startFrame, epoch_});
}

void AudioPlayer::play()
{
    if (playing_ || device_ == nullptr) {
        return;
    }
    // Published before the device resumes or opens, so that its first render
    // starts the timeline.
    playing_ = true;
    publishTransport();
    if (device_->isRunning()) {
        device_->setPaused(false);
    } else if (!device_->start(format_, *this)) {
        playing_ = false;
        publishTransport();
    }
}

void AudioPlayer::publishTransport()
{
    transport_.store(epoch_ << 1 | (playing_ ? 1U : 0U), std::memory_order_release);
}

std::optional<AudioTime> AudioPlayer::lastRenderTime() const
{
    // The audio thread publishes the epoch last, so seeing ours means the
    // frames read after it belong to our timeline.
    if (!playing_ || publishedEpoch_.load(std::memory_order_acquire) != epoch_) {
        return std::nullopt;
    }
    return AudioTime{renderedEndDeviceFrame_.load(std::memory_order_acquire), format_.sampleRate};
}

std::optional<AudioTime> AudioPlayer::lastRenderStartTime() const
{
    if (!playing_ || publishedEpoch_.load(std::memory_order_acquire) != epoch_) {
        return std::nullopt;
    }
    return AudioTime{renderedStartDeviceFrame_.load(std::memory_order_acquire), format_.sampleRate};
}

std::optional<FramePosition> AudioPlayer::skippedEnd() const
{
    if (!playing_ || publishedEpoch_.load(std::memory_order_acquire) != epoch_) {
        return std::nullopt;
    }
    const FramePosition start = timelineStartDeviceFrame_.load(std::memory_order_acquire);
    const FramePosition end = skippedEndDeviceFrame_.load(std::memory_order_acquire);
    if (end <= start) {
        return std::nullopt;
    }
    return FramePosition{} + (end - start);
}

std::optional<AudioTime> AudioPlayer::playerTimeForNodeTime(const AudioTime& nodeTime) const
{
    if (!playing_ || publishedEpoch_.load(std::memory_order_acquire) != epoch_) {
        return std::nullopt;
    }
    const FramePosition start = timelineStartDeviceFrame_.load(std::memory_order_acquire);
    if (nodeTime.sampleTime < start) {
        return std::nullopt;
    }
    return AudioTime{FramePosition{} + (nodeTime.sampleTime - start), format_.sampleRate};
}

std::chrono::nanoseconds AudioPlayer::outputLatency() const
{
    return playing_ ? device_->outputLatency() : std::chrono::nanoseconds{0};
}

void AudioPlayer::render(float* out, std::uint32_t frames) noexcept
{
    const FramePosition deviceFrame = deviceFrame_;
    deviceFrame_ += FrameCount{frames};
    // −0.0 is the exact additive identity (x + −0.0 == x for every x, −0.0
    // included), so a lone click reaches the device bit for bit, signed zeros too.
    std::fill_n(out, frames, -0.0F);
    takeCommands(deviceFrame);
    // A zero-frame cycle renders nothing, so it must not count as the first render.
    if (!rendering_ || frames == 0) {
        return;
    }

    const FrameCount cycleLength{frames};
    const FramePosition cycleStart = timelineFrame_;
    const FramePosition cycleEnd = cycleStart + cycleLength;
    for (Voice& voice : voices_) {
        if (voice.samples == nullptr) {
            continue;
        }
        const FramePosition voiceEnd = voice.startFrame + voice.length;
        const std::int64_t from = std::max(voice.startFrame, cycleStart).frame();
        const std::int64_t to = std::min(voiceEnd, cycleEnd).frame();
        for (std::int64_t frame = from; frame < to; ++frame) {
            out[frame - cycleStart.frame()] += voice.samples[frame - voice.startFrame.frame()];
        }
        if (voiceEnd <= cycleEnd) {
            voice = Voice{};
        }
    }
    timelineFrame_ = cycleEnd;
    // A beat due in the first cycle after a skip could not be queued in
    // time by anyone who saw the skip: it counts as fallen in the skip.
    if (std::exchange(justSkipped_, false)) {
        skippedEnd_ = cycleEnd;
        skippedEndDeviceFrame_.store(deviceFrame + cycleLength, std::memory_order_relaxed);
    }

    renderedStartDeviceFrame_.store(deviceFrame, std::memory_order_relaxed);
    renderedEndDeviceFrame_.store(deviceFrame + cycleLength, std::memory_order_relaxed);
    publishedEpoch_.store(appliedEpoch_, std::memory_order_release);
}

void AudioPlayer::skip(std::uint32_t frames) noexcept
{
    // As a render whose samples nobody hears, at once however long: a
    // stretch the output was gone may be minutes.
    const FramePosition deviceFrame = deviceFrame_;
    deviceFrame_ += FrameCount{frames};
    takeCommands(deviceFrame);
    if (!rendering_ || frames == 0) {
        return;
    }
    // A click begun in the skipped frames is not heard at all: its rest
    // would sound off its beat.
    const FramePosition skippedEnd = timelineFrame_ + FrameCount{frames};
    for (Voice& voice : voices_) {
        if (voice.samples != nullptr && voice.startFrame < skippedEnd) {
            voice = Voice{};
        }
    }
    timelineFrame_ = skippedEnd;
    skippedEnd_ = skippedEnd;
    // Published with the cycle rendered next: a device skips only right
    // before it renders, and whoever reads the position then also sees that
    // the beats up to that cycle's end could not be heard.
    justSkipped_ = true;
}

void AudioPlayer::takeCommands(FramePosition deviceFrame) noexcept
{
    applyTransport(transport_.load(std::memory_order_acquire), deviceFrame);
    Command command;
    while (commands_.pop(command)) {
        // Pushed after the transport that names its epoch was published, so
        // reading the transport again catches up with it.
        if (command.epoch > appliedEpoch_) {
            applyTransport(transport_.load(std::memory_order_acquire), deviceFrame);
        }
        // An older epoch's buffer belongs to a timeline already stopped.
        if (command.epoch == appliedEpoch_) {
            apply(command);
        }
    }
}

void AudioPlayer::push(const Command& command)
{
    // Full only when nothing drains the queue; dropping beats waiting here.
    if (!commands_.push(command)) {
        droppedCommands_.fetch_add(1, std::memory_order_relaxed);
    }
}

void AudioPlayer::applyTransport(std::uint64_t transport, FramePosition deviceFrame) noexcept
{
    const std::uint64_t epoch = transport >> 1;
    const bool playing = (transport & 1U) != 0;
    if (epoch != appliedEpoch_) {
        // A stop (or several): what the old timeline held is dropped.
        resetRenderState();
        appliedEpoch_ = epoch;
    }
    if (playing && !rendering_) {
        rendering_ = true;
        timelineFrame_ = FramePosition{};
        // Read only once the epoch is published after this cycle.
        timelineStartDeviceFrame_.store(deviceFrame, std::memory_order_relaxed);
    }
}

void AudioPlayer::apply(const Command& command) noexcept
{
    switch (command.kind) {
    case CommandKind::schedule:
        addVoice(*command.buffer, command.startFrame);
        break;
    case CommandKind::scheduleAfterQueued:
        addVoice(*command.buffer, std::max(queuedEnd_, rendering_ ? timelineFrame_ : FramePosition{}));
        break;
    }
}

void AudioPlayer::addVoice(const PcmBuffer& buffer, FramePosition startFrame) noexcept
{
    const FrameCount length{buffer.frameLength()};
    queuedEnd_ = std::max(queuedEnd_, startFrame + length);
    // Wholly in the past, or begun in frames that were skipped: nothing,
    // or only what would sound off its beat, is left to play.
    if (rendering_ && (startFrame + length <= timelineFrame_ || startFrame < skippedEnd_)) {
        return;
    }
    for (Voice& voice : voices_) {
        if (voice.samples == nullptr) {
            voice = Voice{buffer.floatChannelData(0), startFrame, length};
            return;
        }
    }
    // Every voice busy: the newest buffer is the one dropped.
    droppedVoices_.fetch_add(1, std::memory_order_relaxed);
}

void AudioPlayer::resetRenderState() noexcept
{
    voices_.fill(Voice{});
    rendering_ = false;
    timelineFrame_ = FramePosition{};
    queuedEnd_ = FramePosition{};
    skippedEnd_ = noSkip;
    justSkipped_ = false;
    // A new session counts device frames from 0 again.
    skippedEndDeviceFrame_.store(noSkip, std::memory_order_relaxed);
}

} // namespace tavvik
