#pragma once

#include "platform/audio/ServerAudioDevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_source;
struct pw_time;

namespace tavvik {

// The default output through PipeWire's own protocol: one mono float
// pw_stream whose process callback renders on PipeWire's real-time data
// thread, one graph cycle at a time, straight into the server's shared
// buffers. Mixers and patchbays show it as "Tavvik".
//
// Every public member is for the main thread and returns at once: none takes
// the loop's lock or waits for the server (the destructor only waits for the
// loop thread to end). Requests travel in atomics and an event that the loop
// thread watches; that thread connects, makes, pauses and drops the stream
// and reports back through atomics. Connecting begins at construction and
// again on the first request after any failure.
//
// A start opens a stream at the format's rate, mono whatever the channel
// count says. Pausing drops the buffers the server has not played and makes
// the stream inactive, so the graph neither wakes nor pulls for it.
class PipeWireDevice final : public ServerAudioDevice {
public:
    // How long an active, streaming stream may go without a cycle before its
    // server counts as gone: a stopped (frozen) server sends no error. One
    // that the graph does not run yet (nothing has linked it) is watched by
    // round trips to the server instead, and kept while they come back. The
    // connection is then made again, and the run plays on once the server
    // answers, as it does when a server only pauses a while.
    static constexpr std::chrono::milliseconds stallLimit{1000};
    static constexpr std::chrono::milliseconds stallCheckPeriod{250};

    PipeWireDevice();
    ~PipeWireDevice() override;
    PipeWireDevice(const PipeWireDevice&) = delete;
    PipeWireDevice& operator=(const PipeWireDevice&) = delete;

    // Cycles that found no free buffer, and cycles the server missed (its
    // clock moved on by more than we rendered).
    std::uint64_t underflowCount() const override;
    // From the graph's clock at the latest cycle: its start, the graph's
    // delay to the device, what the stream holds queued and in its
    // converter, and the cycle's own frames.
    std::chrono::nanoseconds outputLatency() const override;

private:
    struct Callbacks;
    struct Hooks;
    friend struct Callbacks;

    // Loop thread.
    void loseServer() override;
    void scheduleRetry() override;
    bool hasServerConnection() const override { return core_ != nullptr; }
    void connectServer() override;
    void endOutage() override { runOutlivedStream_ = false; }
    void applyRequest(const DeviceRequests::Request& request) override;
    void dropCore();
    bool createStream(std::uint32_t rate);
    void dropStream();
    void applyActive(bool want);
    void checkStall();
    void armStallTimer(bool armed);
    // Data thread.
    void process();
    // Keeps the frames we render on the server's clock, from the cycle's
    // time report: skips the source past the frames of cycles the server
    // missed, and returns how many frames of silence this cycle of `frames`
    // begins with when we are ahead of the clock. A clock of another driver
    // (the stream moved, or came back after an outage) is met where the
    // monotonic clock says the timeline has got to meanwhile: the cycle's
    // first frame is heard at `heardNs` (0: unknown).
    std::uint64_t followClock(const pw_time& time, std::int64_t heardNs, std::uint64_t frames) noexcept;
    // Whether `position` (in our frames) is not where the clock of the last
    // cycle would stand at `time.now`: the stream is driven by another clock.
    bool clockJumped(const pw_time& time, std::int64_t position, std::uint64_t frames) const noexcept;
    // When the cycle's first frame reaches the device, on the monotonic
    // clock, from the cycle's time report; 0 if the report has no time.
    std::int64_t cycleHeardNs(const pw_time& time) const noexcept;
    // Publishes when the frame after the cycle just rendered reaches the
    // device, its first frame being heard at `heardNs`.
    void publishLatency(std::int64_t heardNs, std::uint64_t frames) noexcept;
    // Any thread.
    void signal() override;

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    spa_source* requestEvent_ = nullptr;
    spa_source* stallTimer_ = nullptr;
    spa_source* retryTimer_ = nullptr;
    std::unique_ptr<Hooks> hooks_;

    // Loop thread only.
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    int syncSeq_ = 0;
    std::uint32_t streamRate_ = 0;
    bool active_ = false;
    // The graph runs the stream (it is linked and its driver started it).
    bool streaming_ = false;
    // The watchdog's round trip while the stream is not run, and when it
    // was sent (0: none under way).
    int pingSeq_ = -1;
    std::int64_t pingSentNs_ = 0;
    std::int64_t lastStallCheck_ = 0;
    // A playing run lost its stream (the server went, or stalled): the
    // next stream carries its timeline on across the outage.
    bool runOutlivedStream_ = false;

    // How the data thread takes up the server's clock at its next cycle:
    // as it comes (a new run's timeline starts there), or where the
    // monotonic clock says the run's timeline has got to since its last
    // cycle (a run that outlived its stream).
    enum class Anchor : std::uint8_t { kept, fresh, bridged };

    // Loop thread to data thread: the stream to process and the rate it was
    // made at (stored before the stream), and a new anchor of the server's
    // clock after each activation.
    std::atomic<pw_stream*> dataStream_{nullptr};
    std::atomic<std::uint32_t> dataRate_{0};
    std::atomic<Anchor> anchor_{Anchor::fresh};
    std::atomic<std::int64_t> lastCycleNs_{0};
    std::atomic<std::uint64_t> underflows_{0};
    // Data thread to main thread: CLOCK_MONOTONIC nanoseconds at which the
    // frame after the latest cycle reaches the device; 0 before any cycle.
    std::atomic<std::int64_t> nextFrameHeardNs_{0};
    // Data thread only: frames rendered, and the clock position (in our
    // frames) that stood for frame 0; the last cycle's clock (in our frames)
    // and its start, and when the frame after it reaches the device (both
    // CLOCK_MONOTONIC ns, 0 while unknown).
    std::int64_t renderedEnd_ = 0;
    std::int64_t clockBase_ = 0;
    std::uint32_t clockDenom_ = 0;
    std::int64_t lastPosition_ = 0;
    std::int64_t lastCycleStartNs_ = 0;
    std::uint64_t lastCycleFrames_ = 0;
    std::int64_t endHeardNs_ = 0;
};

} // namespace tavvik
