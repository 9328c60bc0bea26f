#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/PcmBuffer.h"
#include "platform/runtime/MainLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavvik {

// Places clicks at exact frames of the player's timeline, looking lookAhead
// ahead from a main-loop timer every schedulerInterval, and tells `onBeat`
// when each one is heard: its frame's distance from the latest render plus
// the output latency that the device reports at the time it is placed.
// Main thread only; the audio thread sees only its player.
//
// A start goes one way: the first hands the player the device, and each
// restarts the player's timeline behind a short silence and plays it, which
// opens or resumes the device; a stop stops the player, which pauses it.
class MetronomeAudioEngine {
public:
    using BpmProvider = std::function<std::int64_t()>;
    using AccentProvider = std::function<bool()>;
    using BeatCallback = std::function<void()>;

    static constexpr double sampleRate = 44100.0;
    static constexpr std::chrono::milliseconds lookAhead{120};
    static constexpr std::chrono::milliseconds schedulerInterval{25};
    // How far a run's first beat lies from the frame the run starts at.
    static constexpr std::chrono::milliseconds firstBeatDelay{60};
    // How often a run that found no sound server looks whether its device
    // has found one since (the device tries again by itself).
    static constexpr std::chrono::milliseconds connectionPoll{250};

    MetronomeAudioEngine(MainLoop& loop, std::unique_ptr<AudioDevice> device);
    ~MetronomeAudioEngine();
    MetronomeAudioEngine(const MetronomeAudioEngine&) = delete;
    MetronomeAudioEngine& operator=(const MetronomeAudioEngine&) = delete;

    void start(BpmProvider bpmProvider, AccentProvider accentProvider, BeatCallback onBeat);
    void stop();

    // A 60 ms click: a square wave at `frequency` under a 1 ms rise and a
    // fall to 0.0001 at 50 ms.
    static std::unique_ptr<PcmBuffer> makeClickBuffer(double frequency, const AudioFormat& format);
    static std::unique_ptr<PcmBuffer> makeSilenceBuffer(std::chrono::duration<double> duration,
                                                        const AudioFormat& format);

    const PcmBuffer& downbeatBuffer() const { return *downbeatBuffer_; }
    const PcmBuffer& beatBuffer() const { return *beatBuffer_; }
    const PcmBuffer& silenceBuffer() const { return *silenceBuffer_; }
    const AudioPlayer& player() const { return player_; }
    bool isScheduling() const { return scheduler_ != nullptr; }
    std::optional<FramePosition> nextSampleTime() const { return nextSampleTime_; }
    std::int64_t beatIndex() const { return beatIndex_; }
    // Beats placed after their first frame had been rendered (the main
    // thread held past the look-ahead): each plays from where the timeline
    // is, on its frame, without its start. Counted over the engine's life.
    std::uint64_t lateBeatCount() const { return lateBeats_; }

private:
    // The player's latest rendered cycle on its timeline, and how long from
    // now until the frame at its end is heard.
    struct RenderedCycle {
        FramePosition start;
        FramePosition end;
        Nanoseconds untilHeard{0};
    };
    std::optional<RenderedCycle> renderedCycle() const;
    std::optional<RenderedCycle> lastRenderedCycle() const;
    void schedulePendingBeats(const BpmProvider& bpmProvider, const AccentProvider& accentProvider,
                              const BeatCallback& onBeat);
    // Frames from one beat to the next at the tempo asked for now.
    static FrameCount beatInterval(const BpmProvider& bpmProvider);
    void watchForFirstRender(const BpmProvider& bpmProvider, const AccentProvider& accentProvider,
                             const BeatCallback& onBeat);
    void lookForFirstRender(MainThreadTask& task, Nanoseconds waited, const BpmProvider& bpmProvider,
                            const AccentProvider& accentProvider, const BeatCallback& onBeat);
    void endFirstRenderWatch();
    void lookForConnection(MainThreadTask& task, const BpmProvider& bpmProvider,
                           const AccentProvider& accentProvider, const BeatCallback& onBeat);
    void endConnectionWatch();

    MainLoop& loop_;
    AudioFormat outputFormat_;
    // Declared before the player, so that they outlive its device.
    std::unique_ptr<PcmBuffer> downbeatBuffer_;
    std::unique_ptr<PcmBuffer> beatBuffer_;
    std::unique_ptr<PcmBuffer> silenceBuffer_;
    // Until the first start hands it to the player.
    std::unique_ptr<AudioDevice> device_;
    AudioPlayer player_;
    std::unique_ptr<RepeatingTimer> scheduler_;
    // Between a start and the player's first render: looks again every few
    // milliseconds, so the first beat is placed from the first render rather
    // than up to a tick later.
    TaskHandle firstRenderWatch_;
    // A run started while the device had no server: it begins once one answers.
    TaskHandle connectionWatch_;
    std::optional<FramePosition> nextSampleTime_;
    std::int64_t beatIndex_ = 0;
    std::uint64_t lateBeats_ = 0;
};

} // namespace tavvik
