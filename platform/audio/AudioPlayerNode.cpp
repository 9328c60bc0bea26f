#include "platform/audio/AudioPlayerNode.h"

#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace tavvik {

void AudioPlayerNode::stop()
{
    isPlaying_ = false;
    ++generation_;
    push(Command{CommandKind::stop, nullptr, {}, generation_});
    if (engine_ != nullptr)
        engine_->updatePause();
}

void AudioPlayerNode::scheduleBuffer(const PcmBuffer& buffer, std::optional<AudioTime> when)
{
    // An empty buffer would take a voice and a queue slot for no sound.
    if (buffer.frameLength() == 0 || buffer.floatChannelData(0) == nullptr)
        return;
    if (!when) {
        push(Command{CommandKind::scheduleAfterQueued, &buffer, {}, generation_});
        return;
    }
    FramePosition startFrame = when->sampleTime;
    if (when->sampleRate > 0.0 && when->sampleRate != sampleRate_)
        startFrame = FramePosition{
            std::llround(static_cast<double>(when->sampleTime.frame()) * (sampleRate_ / when->sampleRate))};
    push(Command{CommandKind::schedule, &buffer, startFrame, generation_});
}

void AudioPlayerNode::play()
{
    if (isPlaying_)
        return;
    isPlaying_ = true;
    ++generation_;
    push(Command{CommandKind::play, nullptr, {}, generation_});
    // Queued before the resume, so the first render after it starts the timeline.
    if (engine_ != nullptr)
        engine_->updatePause();
}

std::optional<AudioTime> AudioPlayerNode::lastRenderTime() const
{
    // The audio thread publishes the generation last, so seeing ours means
    // the frames read after it belong to our timeline.
    if (publishedGeneration_.load(std::memory_order_acquire) != generation_)
        return std::nullopt;
    return AudioTime{renderedEndDeviceFrame_.load(std::memory_order_acquire), sampleRate_};
}

std::optional<AudioTime> AudioPlayerNode::playerTimeForNodeTime(const AudioTime& nodeTime) const
{
    if (publishedGeneration_.load(std::memory_order_acquire) != generation_)
        return std::nullopt;
    const FramePosition start = timelineStartDeviceFrame_.load(std::memory_order_acquire);
    if (nodeTime.sampleTime < start)
        return std::nullopt;
    return AudioTime{FramePosition{} + (nodeTime.sampleTime - start), sampleRate_};
}

void AudioPlayerNode::discardPendingCommands()
{
    commands_.consume_all([](const Command&) {});
    resetRenderState();
    isPlaying_ = false;
    ++generation_;
}

void AudioPlayerNode::renderAdding(float* out, std::uint32_t frames, FramePosition deviceFrame) noexcept
{
    Command command;
    while (commands_.pop(command))
        apply(command, deviceFrame);
    // A zero-frame cycle renders nothing, so it must not count as the first render.
    if (!rendering_ || frames == 0)
        return;

    const FrameCount cycleLength{frames};
    const FramePosition cycleStart = timelineFrame_;
    const FramePosition cycleEnd = cycleStart + cycleLength;
    for (Voice& voice : voices_) {
        if (voice.samples == nullptr)
            continue;
        const FramePosition voiceEnd = voice.startFrame + voice.length;
        const std::int64_t from = std::max(voice.startFrame, cycleStart).frame();
        const std::int64_t to = std::min(voiceEnd, cycleEnd).frame();
        for (std::int64_t frame = from; frame < to; ++frame)
            out[frame - cycleStart.frame()] += voice.samples[frame - voice.startFrame.frame()];
        if (voiceEnd <= cycleEnd)
            voice = Voice{};
    }
    timelineFrame_ = cycleEnd;

    renderedEndDeviceFrame_.store(deviceFrame + cycleLength, std::memory_order_relaxed);
    publishedGeneration_.store(renderGeneration_, std::memory_order_release);
}

void AudioPlayerNode::push(const Command& command)
{
    // Full only when nothing drains the queue; dropping beats waiting here.
    (void)commands_.push(command);
}

void AudioPlayerNode::apply(const Command& command, FramePosition deviceFrame) noexcept
{
    switch (command.kind) {
    case CommandKind::stop:
        resetRenderState();
        break;
    case CommandKind::play:
        rendering_ = true;
        timelineFrame_ = FramePosition{};
        renderGeneration_ = command.generation;
        // Read only once the generation is published after this cycle.
        timelineStartDeviceFrame_.store(deviceFrame, std::memory_order_relaxed);
        break;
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
    if (rendering_ && startFrame + length <= timelineFrame_)
        return;
    for (Voice& voice : voices_) {
        if (voice.samples == nullptr) {
            voice = Voice{buffer.floatChannelData(0), startFrame, length};
            return;
        }
    }
    // Every voice busy: the newest buffer is the one dropped.
}

void AudioPlayerNode::resetRenderState() noexcept
{
    voices_.fill(Voice{});
    rendering_ = false;
    timelineFrame_ = FramePosition{};
    queuedEnd_ = FramePosition{};
}

} // namespace tavvik
