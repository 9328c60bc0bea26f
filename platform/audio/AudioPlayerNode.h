#pragma once

#include "platform/audio/AudioTime.h"
#include "platform/audio/PcmBuffer.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace tavvik {

class AudioEngine;

// Plays immutable buffers at exact frames of its own timeline.
//
// Control (stop, scheduleBuffer, play, isPlaying, lastRenderTime,
// playerTimeForNodeTime) is for the main thread only and never waits for the
// audio thread: commands travel through a wait-free queue and the rendered
// position comes back through atomics. renderAdding() is for the audio thread
// only and is wait-free: it never locks, allocates, frees, logs or waits.
//
// A buffer must outlive every command that names it and every render that
// may still read it (in practice: until the engine has stopped). The player
// tells the engine it is attached to when it plays or stops, so it must not
// be played or stopped once that engine is gone.
//
// Playing and stopping are state, not messages: the latest play or stop
// always reaches the audio thread, however full the queue is. Scheduled
// buffers travel through a queue of commandCapacity; it only fills when no
// audio thread drains it (the device is gone or stalled), and a buffer pushed
// then is dropped rather than making the main thread wait. Buffers queued for
// a timeline that has since been stopped are dropped unplayed. Voices are a
// fixed array of voiceCount: a buffer that finds them all busy is dropped, so
// rendering never allocates. Every dropped buffer is counted.
class AudioPlayerNode {
public:
    static constexpr std::size_t commandCapacity = 256;
    static constexpr std::size_t voiceCount = 16;

    AudioPlayerNode() = default;
    AudioPlayerNode(const AudioPlayerNode&) = delete;
    AudioPlayerNode& operator=(const AudioPlayerNode&) = delete;

    // Drops every queued buffer and ends the timeline; the next play() starts
    // a new timeline at frame 0.
    void stop();
    // Queues `buffer` to start at exactly `when` on the player's timeline, or,
    // with no time, right after whatever is already queued. A buffer whose
    // start has already passed when the audio thread takes it plays only its
    // part at or after the current position.
    void scheduleBuffer(const PcmBuffer& buffer, std::optional<AudioTime> when);
    // Starts a new timeline at frame 0 with the next rendered cycle. Does
    // nothing while already playing.
    void play();
    // True from play() until stop().
    bool isPlaying() const { return isPlaying_; }

    // Device time (frames rendered since the engine started) at the end of
    // the latest cycle rendered on the current timeline, or none if that
    // timeline has not rendered yet.
    std::optional<AudioTime> lastRenderTime() const;
    // The same moment on the player's timeline (frames rendered since play),
    // or none if it is not on the current timeline.
    std::optional<AudioTime> playerTimeForNodeTime(const AudioTime& nodeTime) const;

    // Audio thread: applies pending commands, then mixes `frames` samples of
    // the timeline into `out`, adding to what is there. `deviceFrame` is the
    // device time of out[0].
    void renderAdding(float* out, std::uint32_t frames, FramePosition deviceFrame) noexcept;

    // Main thread, only while no audio thread renders (engine stopped):
    // forgets commands that no render will take and leaves the player
    // stopped, since the timeline it played was counted on the old session's
    // device frames.
    void discardPendingCommands();

    // Buffers dropped since construction: a full queue (main thread) or no
    // free voice (audio thread). Any thread.
    std::uint64_t droppedBufferCount() const
    {
        return droppedCommands_.load(std::memory_order_relaxed) +
               droppedVoices_.load(std::memory_order_relaxed);
    }

private:
    friend class AudioEngine; // sets the rate of the connection and itself as the engine

    void resetRenderState() noexcept;
    enum class CommandKind : std::uint8_t { schedule, scheduleAfterQueued };
    struct Command {
        CommandKind kind = CommandKind::schedule;
        const PcmBuffer* buffer = nullptr;
        FramePosition startFrame;
        // The timeline the buffer was scheduled for.
        std::uint64_t epoch = 0;
    };
    struct Voice {
        const float* samples = nullptr;
        FramePosition startFrame;
        FrameCount length;
    };

    void push(const Command& command);
    void publishTransport();
    void applyTransport(std::uint64_t transport, FramePosition deviceFrame) noexcept;
    void apply(const Command& command) noexcept;
    void addVoice(const PcmBuffer& buffer, FramePosition startFrame) noexcept;

    // Main-thread state. Each stop begins a new timeline (epoch); buffers
    // scheduled from then on belong to it, and play starts it.
    AudioEngine* engine_ = nullptr;
    bool isPlaying_ = false;
    std::uint64_t epoch_ = 1;
    double sampleRate_ = 44100.0;

    // The main thread's latest word: epoch << 1 | playing.
    std::atomic<std::uint64_t> transport_{epoch_ << 1};
    boost::lockfree::spsc_queue<Command, boost::lockfree::capacity<commandCapacity>> commands_;
    std::atomic<std::uint64_t> droppedCommands_{0};
    std::atomic<std::uint64_t> droppedVoices_{0};

    // Audio-thread state.
    std::array<Voice, voiceCount> voices_{};
    std::uint64_t appliedEpoch_ = 0;
    bool rendering_ = false;
    FramePosition timelineFrame_;
    FramePosition queuedEnd_;

    // Written by the audio thread, read by the main thread. The epoch of the
    // timeline rendered is stored last (release), so a reader that sees its
    // own epoch also sees that timeline's start and end frames.
    std::atomic<FramePosition> timelineStartDeviceFrame_{};
    std::atomic<FramePosition> renderedEndDeviceFrame_{};
    static_assert(std::atomic<FramePosition>::is_always_lock_free);
    std::atomic<std::uint64_t> publishedEpoch_{0};
};

} // namespace tavvik
