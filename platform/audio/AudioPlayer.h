#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioTime.h"
#include "platform/audio/PcmBuffer.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace tavvik {

// Plays immutable buffers at exact frames of its own timeline, on the device
// it owns: it is the source that device pulls from.
//
// Control (setDevice, stop, scheduleBuffer, play and the queries) is for the
// main thread only and never waits for the audio thread: commands travel
// through a wait-free queue and the rendered position comes back through
// atomics. The device calls render() and skip() on its own audio thread;
// they never lock, allocate, free, log or wait.
//
// Whether it plays is its only run state, and the device follows it: play()
// opens the device, or resumes it, and stop() pauses it, so a stopped
// metronome costs no wake-ups and one press is one request to the device.
// Commands given while the device is paused wait in the queue and are taken,
// in order, by the first render after it resumes.
//
// A buffer must outlive every command that names it and every render that
// may still read it (in practice: the player).
//
// Playing and stopping are state, not messages: the latest play or stop
// always reaches the audio thread, however full the queue is. Scheduled
// buffers travel through a queue of commandCapacity; it only fills when no
// audio thread drains it (the device is gone or stalled), and a buffer pushed
// then is dropped rather than making the main thread wait. Buffers queued for
// a timeline that has since been stopped are dropped unplayed. Voices are a
// fixed array of voiceCount: a buffer that finds them all busy is dropped, so
// rendering never allocates. Every dropped buffer is counted.
class AudioPlayer final : private RenderSource {
public:
    static constexpr std::size_t commandCapacity = 256;
    static constexpr std::size_t voiceCount = 16;

    AudioPlayer() = default;
    // Stops the device: its audio thread reads the player.
    ~AudioPlayer() override;
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Takes the device it plays on, in `format` (mono), from the next play.
    // Meant to be called once; a device handed over later replaces the last
    // one, which is stopped, and nothing of its session carries over.
    void setDevice(std::unique_ptr<AudioDevice> device, const AudioFormat& format);

    // Drops every queued buffer and ends the timeline; the next play() starts
    // a new timeline at frame 0. Pauses the device if the player played. A
    // device that went away is stopped, so that the next play opens it
    // afresh: what it left queued is forgotten and device frames count from
    // 0 again.
    void stop();
    // Queues `buffer` to start at exactly `when` on the player's timeline, or,
    // with no time, right after whatever is already queued. A buffer whose
    // start has already passed when the audio thread takes it plays only its
    // part at or after the current position.
    void scheduleBuffer(const PcmBuffer& buffer, std::optional<AudioTime> when);
    // Starts a new timeline at frame 0 with the next rendered cycle: resumes
    // the device, or opens it if it is not running. A device that cannot be
    // opened now (no server) leaves the player stopped and silent; the next
    // play tries again. Does nothing while already playing.
    void play();
    // True from a play() that reached the device until stop().
    bool isPlaying() const { return playing_; }

    // Device time (frames rendered since the device was opened) at the end of
    // the latest cycle rendered on the current timeline, or none if that
    // timeline has not rendered yet.
    std::optional<AudioTime> lastRenderTime() const;
    // Device time at the start of that same cycle, or none likewise.
    std::optional<AudioTime> lastRenderStartTime() const;
    // The same moment on the player's timeline (frames rendered since play),
    // or none if it is not on the current timeline.
    std::optional<AudioTime> playerTimeForNodeTime(const AudioTime& nodeTime) const;

    // Where on the current timeline (player frames) the latest stretch that
    // the device skipped ended (frames nobody heard: missed cycles, or an
    // outage the run kept counting through), with the cycle rendered right
    // after it, or none if nothing of it was skipped. A buffer scheduled to
    // start before it is not played.
    std::optional<FramePosition> skippedEnd() const;

    // Whether the device is open (paused or not); false once it has gone away.
    bool isRunning() const { return device_ != nullptr && device_->isRunning(); }
    // Whether the device has a server to open a session on.
    bool isConnected() const { return device_ != nullptr && device_->isConnected(); }
    // The device's outputLatency() while the player plays; 0 otherwise.
    std::chrono::nanoseconds outputLatency() const;

    // Buffers dropped since construction: a full queue (main thread) or no
    // free voice (audio thread). Any thread.
    std::uint64_t droppedBufferCount() const
    {
        return droppedCommands_.load(std::memory_order_relaxed) +
               droppedVoices_.load(std::memory_order_relaxed);
    }

private:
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

    // Audio thread: applies pending commands, then fills `frames` samples of
    // the timeline.
    void render(float* out, std::uint32_t frames) noexcept override;
    // Moves the timeline on by the frames, as rendering them would, so that
    // what they held is lost and everything later keeps its frame.
    void skip(std::uint32_t frames) noexcept override;

    // Main thread, while the device is not running: ends what is left of its
    // last session, after which no audio thread reads the player, and resets
    // what that session's renders left behind.
    void endSession();
    void push(const Command& command);
    void publishTransport();
    void takeCommands(FramePosition deviceFrame) noexcept;
    void applyTransport(std::uint64_t transport, FramePosition deviceFrame) noexcept;
    void apply(const Command& command) noexcept;
    void addVoice(const PcmBuffer& buffer, FramePosition startFrame) noexcept;
    void resetRenderState() noexcept;

    std::unique_ptr<AudioDevice> device_;
    AudioFormat format_;

    // Main-thread state. Each stop begins a new timeline (epoch); buffers
    // scheduled from then on belong to it, and play starts it.
    bool playing_ = false;
    std::uint64_t epoch_ = 1;

    // The main thread's latest word: epoch << 1 | playing.
    std::atomic<std::uint64_t> transport_{epoch_ << 1};
    boost::lockfree::spsc_queue<Command, boost::lockfree::capacity<commandCapacity>> commands_;
    std::atomic<std::uint64_t> droppedCommands_{0};
    std::atomic<std::uint64_t> droppedVoices_{0};

    // Audio-thread state: frames rendered since the device was opened, and
    // the voices.
    FramePosition deviceFrame_;
    std::array<Voice, voiceCount> voices_{};
    std::uint64_t appliedEpoch_ = 0;
    bool rendering_ = false;
    FramePosition timelineFrame_;
    FramePosition queuedEnd_;
    // Where the latest skip ended, and the first cycle rendered after it
    // (before every frame while nothing was skipped).
    static constexpr FramePosition noSkip{std::numeric_limits<std::int64_t>::min()};
    FramePosition skippedEnd_ = noSkip;
    bool justSkipped_ = false;

    // Written by the audio thread, read by the main thread. The epoch of the
    // timeline rendered is stored last (release), so a reader that sees its
    // own epoch also sees that timeline's start and end frames.
    std::atomic<FramePosition> timelineStartDeviceFrame_{};
    std::atomic<FramePosition> renderedStartDeviceFrame_{};
    std::atomic<FramePosition> renderedEndDeviceFrame_{};
    std::atomic<FramePosition> skippedEndDeviceFrame_{};
    static_assert(std::atomic<FramePosition>::is_always_lock_free);
    std::atomic<std::uint64_t> publishedEpoch_{0};
};

} // namespace tavvik
