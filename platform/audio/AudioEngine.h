#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioPlayerNode.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavvik {

// The mixer that feeds the engine's device. A handle only.
class AudioMixerNode {};

// A small audio graph: players connected to one mixer that feeds one device.
// Every member is for the main thread; render() runs on the device's audio
// thread and is wait-free. Stops the device before it is destroyed.
//
// While no connected player is playing the device is paused, so a stopped
// metronome costs no wake-ups; the first play() resumes it. Commands given in
// between wait in the players' queues and are taken, in order, by the first
// render after the resume.
class AudioEngine final : private RenderSource {
public:
    explicit AudioEngine(std::unique_ptr<AudioDevice> device);
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Attaching a player twice attaches it once.
    void attach(AudioPlayerNode& player);
    AudioMixerNode& mainMixerNode() { return mainMixer_; }
    // The player's output reaches the device in `format` (mono) from the next
    // start. Connecting the same player again replaces its connection; a
    // player not yet attached is attached first.
    void connect(AudioPlayerNode& player, AudioMixerNode& mixer, const AudioFormat& format);

    // Whether the device is open, paused or not; false once it has gone away.
    bool isRunning() const;
    // Whether the device has a server to open a session on.
    bool isConnected() const { return device_->isConnected(); }
    // Whether the device is paused because no connected player is playing.
    bool isPaused() const { return paused_; }
    // The device's outputLatency() while a device session is open; 0 otherwise.
    std::chrono::nanoseconds outputLatency() const;
    // Returns true at once if running. Otherwise tears down what is left of
    // the last device session, discards the players' pending commands (the
    // players are left stopped), counts device frames from 0 again and opens
    // the device afresh. False at once on failure.
    bool start();
    // After it returns the audio thread no longer renders the players.
    void stop();

    std::size_t attachedNodeCount() const { return attached_.size(); }
    std::size_t connectionCount() const { return connectionCount_; }

private:
    friend class AudioPlayerNode; // tells the engine when it plays or stops

    void render(float* out, std::uint32_t frames) noexcept override;
    // Renders the frames into scratch space, so that what they held is lost
    // and everything later keeps its frame.
    void skip(std::uint32_t frames) noexcept override;
    // Pauses the device when no connected player plays, resumes it when one does.
    void updatePause();

    std::unique_ptr<AudioDevice> device_;
    AudioMixerNode mainMixer_;
    std::vector<AudioPlayerNode*> attached_;
    // Main thread: the connections made so far.
    std::vector<AudioPlayerNode*> connections_;
    // Copied from connections_ at start and fixed while the device runs; the
    // audio thread reads it without locking.
    std::vector<AudioPlayerNode*> connected_;
    std::size_t connectionCount_ = 0;
    AudioFormat format_;
    // Main thread: a device session is open (from a successful start until
    // stop), and whether it was last told to pause.
    bool deviceOpen_ = false;
    bool paused_ = false;
    // Audio thread only: frames rendered since the device last started, and
    // where skipped frames are rendered to.
    FramePosition deviceFrame_;
    std::array<float, 256> scratch_{};
};

} // namespace tavvik
