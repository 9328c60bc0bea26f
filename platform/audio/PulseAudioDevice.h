#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioFormat.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;

namespace tavvik {

// The default output of the sound server (PulseAudio, or PipeWire through
// pipewire-pulse), as one mono float stream. start/stop/setPaused/isRunning/
// latency are for the main thread; the source is called on libpulse's own
// loop thread.
//
// Each start connects afresh and waits at most connectTimeout; with no server
// (autospawn is off) it fails at once and prints nothing. If the server goes
// away mid-run the device reports not running and its loop sits idle until
// stop() or the next start() tears it down.
class PulseAudioDevice final : public AudioDevice {
public:
    static constexpr std::chrono::milliseconds connectTimeout{2000};
    static constexpr std::chrono::milliseconds timingTimeout{500};
    // What the stream asks the server for: 50 ms in flight, refilled in
    // pieces of at least 10 ms. The server then runs its cycle at about 15 ms
    // or less and keeps over a whole cycle queued beyond the one it plays, so
    // a late wake of this process under load costs no sample, and the stream
    // does not pull the desktop's whole audio graph down to a 5 ms cycle (as
    // 20/5 did: 500 wake-ups a second here).
    static constexpr std::chrono::milliseconds targetLatency{50};
    static constexpr std::chrono::milliseconds minimumRequest{10};
    // The loop thread's real-time (FIFO) priority where the user may set one;
    // low, well below PipeWire's own threads (83-88).
    static constexpr int audioThreadPriority = 10;
    // How long a started or resumed stream waits for the server's first
    // request before it is uncorked anyway.
    static constexpr std::chrono::milliseconds uncorkFallbackDelay{20};

    PulseAudioDevice() = default;
    ~PulseAudioDevice() override;
    PulseAudioDevice(const PulseAudioDevice&) = delete;
    PulseAudioDevice& operator=(const PulseAudioDevice&) = delete;

    // Opens a mono stream at the format's rate (the source renders one
    // channel whatever the format's channel count says).
    bool start(const AudioFormat& format, RenderSource& source) override;
    void stop() override;
    bool isRunning() const override;
    // Pausing flushes the stream (what was written and not yet played is
    // dropped) and corks it, so the server stops asking for samples; resuming
    // flushes the silence written meanwhile, so the server asks for a full
    // buffer at once, and uncorks it once that is written. Takes the loop's
    // lock briefly and waits for nothing.
    void setPaused(bool paused) override;

    // The stream's playback latency, asked of the server now; none while not
    // running, or if no answer came within timingTimeout. Waits for that one
    // round trip. The stream asks for no timing updates of its own: they
    // would wake the loop thread every 1.5 s even while paused.
    std::optional<std::chrono::microseconds> latency() const;
    // How often the server ran out of our samples since start (it plays
    // silence then, and drops what comes after its time). Wait-free.
    std::uint64_t underflowCount() const { return underflows_.load(std::memory_order_relaxed); }

private:
    struct Callbacks;
    friend struct Callbacks;

    // With the loop locked; false on failure or once the deadline passed.
    bool connect(const AudioFormat& format);
    // With the loop locked: arms timedOut_ to turn true after `limit`.
    pa_time_event* startDeadline(std::chrono::milliseconds limit) const;
    bool connectContext();
    bool connectStream(const AudioFormat& format);
    // With the loop locked; for a stream that is ready.
    void uncorkAfterFirstWrite();
    void armUncorkFallback();
    void cancelUncorkFallback();
    void teardown();

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    RenderSource* source_ = nullptr;
    // Loop thread writes it when the server fails; the main thread reads it.
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> underflows_{0};
    // Under the loop's lock.
    mutable bool timedOut_ = false;
    bool paused_ = false;
    bool uncorkPending_ = false;
    pa_time_event* uncorkFallback_ = nullptr;
};

} // namespace tavvik
