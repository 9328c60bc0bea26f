#pragma once

#include "platform/audio/ServerAudioDevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <sys/time.h>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_io_event;

namespace tavvik {

// The default output of a PulseAudio server (or PipeWire through
// pipewire-pulse), as one mono float stream fed on libpulse's own loop
// thread.
//
// Every public member but latency() is for the main thread and returns at
// once: none takes the loop's lock or waits for the server (the destructor
// only waits for the loop thread to end). Requests travel in atomics and an
// eventfd that the loop watches; the loop thread connects, makes, corks and
// drops the stream and reports back through atomics. Connecting begins at
// construction and again after any failure; with no server (autospawn is
// off) it fails at once and prints nothing. A run that loses its server no
// longer counts as running, but it is kept until a stop: once a server
// answers again it plays on in a new stream, by itself.
//
// A start opens a mono stream at the format's rate (the source renders one
// channel whatever the format's channel count says). Pausing flushes the
// stream (what was written and not yet played is dropped) and corks it, so
// the server stops asking for samples; resuming flushes the silence written
// meanwhile, so the server asks for a full buffer at once, and uncorks it
// once that is written.
class PulseAudioDevice final : public ServerAudioDevice {
public:
    // A server that accepts and does not answer within this is given up on
    // (and tried again later).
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

    PulseAudioDevice();
    ~PulseAudioDevice() override;
    PulseAudioDevice(const PulseAudioDevice&) = delete;
    PulseAudioDevice& operator=(const PulseAudioDevice&) = delete;

    // The stream's playback latency, asked of the server now; none while not
    // running, or if no answer came within timingTimeout. For measurements
    // only: it takes the loop's lock and waits for that one round trip. The
    // stream asks for no timing updates of its own: they would wake the loop
    // thread every 1.5 s even while paused.
    std::optional<std::chrono::microseconds> latency() const;
    // How often the server ran out of our samples since start (it plays
    // silence then, and drops what comes after its time). Wait-free.
    std::uint64_t underflowCount() const override { return underflows_.load(std::memory_order_relaxed); }
    // From the stream's latest timing info (the sink's latency and what is
    // queued ahead of the next sample written), which the loop thread asks
    // the server for now and then while the stream plays. Wait-free.
    std::chrono::nanoseconds outputLatency() const override;

private:
    struct Callbacks;
    friend struct Callbacks;

    // Loop thread, with the loop locked (as every callback is).
    void loseServer() override;
    void scheduleRetry() override;
    bool hasServerConnection() const override { return context_ != nullptr; }
    void connectServer() override;
    void endOutage() override;
    void applyRequest(const DeviceRequests::Request& request) override;
    void dropContext();
    bool createStream(std::uint32_t rate);
    void dropStream();
    void applyPaused();
    void uncorkAfterFirstWrite();
    void armUncorkFallback();
    void cancelUncorkFallback();
    void cancelTimer(pa_time_event*& event);
    // Any thread.
    void signal() override;
    // Loop thread, after a write: publishes when the next sample written is
    // heard, and asks for fresh timing info when what it has is missing or old.
    void publishLatency(pa_stream* stream, std::uint64_t written);
    // Loop thread: publishes from the timing info at hand; false if it is
    // missing, not of a playing stream, or old.
    bool publishTimingInfo(pa_stream* stream);
    // Loop thread, at each timing info but the first after the stream
    // starts playing: notes where the run's grid stands, given that the
    // source's next frame is heard at `heardNs`. A stream that carries a
    // run on after an outage first meets that grid: the frames that fell in
    // the outage are skipped, or, heard sooner, made up with silence.
    void followGrid(std::int64_t heardNs, std::uint32_t rate);

    pa_threaded_mainloop* mainloop_ = nullptr;
    int wakeFd_ = -1;
    pa_io_event* wakeEvent_ = nullptr;

    // Loop thread only.
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool paused_ = false;
    bool uncorkPending_ = false;
    pa_time_event* uncorkFallback_ = nullptr;
    pa_time_event* connectDeadline_ = nullptr;
    pa_time_event* retry_ = nullptr;
    // When timing info was last asked for (CLOCK_MONOTONIC, µs).
    std::int64_t timingRequestedUs_ = 0;
    // From the last fresh timing info: how long after a write its last
    // sample was heard (ns).
    std::int64_t lastLatencyNs_ = 0;
    // The sink's own part of it.
    std::int64_t lastSinkLatencyNs_ = 0;
    // The run's grid: frames taken from the source (rendered or skipped),
    // and one of them with when it is heard (CLOCK_MONOTONIC ns; 0 before
    // the run's first timing info), from the latest timing info; frames of
    // silence still to write before the source's next; whether the next
    // stream carries on a run that lost its server.
    std::int64_t sourceFrames_ = 0;
    std::int64_t gridFrame_ = 0;
    std::int64_t gridNs_ = 0;
    std::int64_t silenceDue_ = 0;
    bool outageToBridge_ = false;
    // A stream that carries such a run on plays silence until its timing
    // info says where on the grid it is.
    bool awaitingGrid_ = false;
    // Whether a timing info came since the stream last started playing.
    bool firstInfoSeen_ = false;
    // When the latest timing info was taken.
    timeval lastInfoStamp_{};
    // Under the loop's lock, for latency().
    mutable bool timedOut_ = false;

    // Loop thread to main thread.
    std::atomic<std::uint64_t> underflows_{0};
    // CLOCK_MONOTONIC nanoseconds at which the next sample written is heard;
    // 0 before the first timing info.
    std::atomic<std::int64_t> nextFrameHeardNs_{0};
};

} // namespace tavvik
