#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct pw_thread_loop;
struct pw_stream;

namespace tavvik {

// A playback stream made as the program's PipeWire device makes its own
// (mono float at 44100 Hz, filled on the real-time data thread, autoconnected
// to the default sink) that plays silence and reads, every cycle, what
// PipeWire says a sample queued now takes to reach the device: the graph's
// delay to the device, what the stream's converter holds, and what is queued
// in the stream. The device reports no latency of its own; this stream,
// made the same way on the same server, stands in for it.
// For the thread that made it; the data thread writes the latest figure.
class PipeWireStreamLatency {
public:
    PipeWireStreamLatency();
    ~PipeWireStreamLatency();
    PipeWireStreamLatency(const PipeWireStreamLatency&) = delete;
    PipeWireStreamLatency& operator=(const PipeWireStreamLatency&) = delete;

    // Connects and starts the stream; waits up to `limit` for its first cycle.
    bool start(std::chrono::milliseconds limit);
    // The latency the latest cycle saw; none before the first.
    std::optional<std::chrono::nanoseconds> latency() const;
    // The latest cycle's parts, as PipeWire gave them: the delay in the
    // graph's ticks, what was queued and what the converter held, in frames.
    struct Parts {
        std::int64_t delayTicks = 0;
        std::uint64_t queuedFrames = 0;
        std::uint64_t bufferedFrames = 0;
        std::uint64_t cycleFrames = 0;
    };
    Parts parts() const;
    // Cycles processed so far.
    std::uint64_t cycles() const { return cycles_.load(std::memory_order_acquire); }
    const std::string& error() const { return error_; }

private:
    struct Hooks;
    static void onProcess(void* data);
    void process();

    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;
    std::unique_ptr<Hooks> hooks_;
    std::atomic<std::int64_t> latencyNs_{0};
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<std::int64_t> delayTicks_{0};
    std::atomic<std::uint64_t> queuedFrames_{0};
    std::atomic<std::uint64_t> bufferedFrames_{0};
    std::atomic<std::uint64_t> cycleFrames_{0};
    std::string error_;
};

} // namespace tavvik
