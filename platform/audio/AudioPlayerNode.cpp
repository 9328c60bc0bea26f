#include "platform/audio/AudioPlayerNode.h"

#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace tavvik {

void AudioPlayerNode::stop()
{
    isPlaying_ = false;
    ++epoch_;
    publishTransport();
    if (engine_ != nullptr) {
        engine_->updatePause();
    }
}

void AudioPlayerNode::scheduleBuffer(const PcmBuffer& buffer, std::optional<AudioTime> when)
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
    if (when->sampleRate > 0.0 && when->sampleRate != sampleRate_) {
        startFrame = FramePosition{
            std::llround(static_cast<double>(when->sampleTime.frame()) * (sampleRate_ / when->sampleRate))};
    }
    push(Command{CommandKind::schedule, &buffer, startFrame, epoch_});
}

void AudioPlayerNode::play()
{
    if (isPlaying_) {
        return;
    }
    isPlaying_ = true;
    publishTransport();
    // Published before the resume, so the first render after it starts the timeline.
    if (engine_ != nullptr) {
        engine_->updatePause();
    }
}

void AudioPlayerNode::publishTransport()
{
    transport_.store(epoch_ << 1 | (isPlaying_ ? 1U : 0U), std::memory_order_release);
}

std::optional<AudioTime> AudioPlayerNode::lastRenderTime() const
{
    // The audio thread publishes the epoch last, so seeing ours means the
    // frames read after it belong to our timeline.
    if (!isPlaying_ || publishedEpoch_.load(std::memory_order_acquire) != epoch_) {
        return std::nullopt;
    }
    return AudioTime{renderedEndDeviceFrame_.load(std::memory_order_acquire), sampleRate_};
}

std::optional<AudioTime> AudioPlayerNode::playerTimeForNodeTime(const AudioTime& nodeTime) const
{
    if (!isPlaying_ || publishedEpoch_.load(std::memory_order_acquire) != epoch_) {
        return std::nullopt;
    }
    const FramePosition start = timelineStartDeviceFrame_.load(std::memory_order_acquire);
    if (nodeTime.sampleTime < start) {
        return std::nullopt;
    }
    return AudioTime{FramePosition{} + (nodeTime.sampleTime - start), sampleRate_};
}

void AudioPlayerNode::discardPendingCommands()
{
    commands_.consume_all([](const Command&) {});
    resetRenderState();
    isPlaying_ = false;
    ++epoch_;
    appliedEpoch_ = epoch_;
    publishTransport();
}

void AudioPlayerNode::renderAdding(float* out, std::uint32_t frames, FramePosition deviceFrame) noexcept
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

    renderedEndDeviceFrame_.store(deviceFrame + cycleLength, std::memory_order_relaxed);
    publishedEpoch_.store(appliedEpoch_, std::memory_order_release);
}

void AudioPlayerNode::push(const Command& command)
{
    // Full only when nothing drains the queue; dropping beats waiting here.
    if (!commands_.push(command)) {
        droppedCommands_.fetch_add(1, std::memory_order_relaxed);
    }
}

void AudioPlayerNode::applyTransport(std::uint64_t transport, FramePosition deviceFrame) noexcept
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

void AudioPlayerNode::apply(const Command& command) noexcept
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

void AudioPlayerNode::addVoice(const PcmBuffer& buffer, FramePosition startFrame) noexcept
{
    const FrameCount length{buffer.frameLength()};
    queuedEnd_ = std::max(queuedEnd_, startFrame + length);
    // Wholly in the past: nothing left to play.
    if (rendering_ && startFrame + length <= timelineFrame_) {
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

void AudioPlayerNode::resetRenderState() noexcept
{
    voices_.fill(Voice{});
    rendering_ = false;
    timelineFrame_ = FramePosition{};
    queuedEnd_ = FramePosition{};
}

} // namespace tavvik
