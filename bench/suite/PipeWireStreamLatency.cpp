#include "bench/suite/PipeWireStreamLatency.h"

#include "platform/audio/PipeWireStreamFormat.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <pipewire/pipewire.h>
#include <thread>

namespace tavvik {

namespace {

constexpr std::uint32_t rate = 44100;

} // namespace

struct PipeWireStreamLatency::Hooks {
    spa_hook stream{};
    pw_stream_events events{};
};

PipeWireStreamLatency::PipeWireStreamLatency() : hooks_(std::make_unique<Hooks>())
{
    pw_init(nullptr, nullptr);
    hooks_->events.version = PW_VERSION_STREAM_EVENTS;
    hooks_->events.process = &PipeWireStreamLatency::onProcess;
}

PipeWireStreamLatency::~PipeWireStreamLatency()
{
    if (loop_ == nullptr) {
        return;
    }
    pw_thread_loop_stop(loop_);
    if (stream_ != nullptr) {
        pw_stream_destroy(stream_);
    }
    pw_thread_loop_destroy(loop_);
}

bool PipeWireStreamLatency::start(std::chrono::milliseconds limit)
{
    loop_ = pw_thread_loop_new("latency-probe", nullptr);
    if (loop_ == nullptr || pw_thread_loop_start(loop_) < 0) {
        error_ = "cannot start a PipeWire loop";
        return false;
    }
    pw_thread_loop_lock(loop_);
    // The device's own properties, but for the names: mixers show this one apart.
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
                          "Music", PW_KEY_MEDIA_NAME, "Latency probe", PW_KEY_NODE_NAME,
                          "tavvik-latency-probe", PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr);
    stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "tavvik-latency-probe", props,
                                   &hooks_->events, this);
    bool connected = false;
    if (stream_ != nullptr) {
        std::uint8_t storage[512];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, storage, sizeof storage);
        const spa_pod* params[1] = {PipeWireStreamFormat{rate}.build(builder)};
        const auto flags = static_cast<pw_stream_flags>(
            PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        connected = params[0] != nullptr &&
                    pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) >= 0;
    }
    pw_thread_loop_unlock(loop_);
    if (!connected) {
        error_ = "no PipeWire stream";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (cycles() == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            error_ = "the PipeWire stream never ran a cycle";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::optional<std::chrono::nanoseconds> PipeWireStreamLatency::latency() const
{
    if (cycles() == 0) {
        return std::nullopt;
    }
    return std::chrono::nanoseconds(latencyNs_.load(std::memory_order_relaxed));
}

PipeWireStreamLatency::Parts PipeWireStreamLatency::parts() const
{
    return {delayTicks_.load(std::memory_order_relaxed), queuedFrames_.load(std::memory_order_relaxed),
            bufferedFrames_.load(std::memory_order_relaxed), cycleFrames_.load(std::memory_order_relaxed)};
}

void PipeWireStreamLatency::onProcess(void* data)
{
    static_cast<PipeWireStreamLatency*>(data)->process();
}

void PipeWireStreamLatency::process()
{
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
    if (buffer == nullptr) {
        return;
    }
    spa_data& data = buffer->buffer->datas[0];
    if (data.data == nullptr || data.chunk == nullptr) {
        pw_stream_queue_buffer(stream_, buffer);
        return;
    }
    const std::uint64_t frames = PipeWireStreamFormat::framesFor(*buffer);
    std::memset(data.data, 0, frames * sizeof(float));
    data.chunk->offset = 0;
    data.chunk->stride = sizeof(float);
    data.chunk->size = static_cast<std::uint32_t>(frames * sizeof(float));
    // In frames, so that what the stream holds queued (earlier buffers not
    // yet taken) counts in frames too.
    buffer->size = frames;

    // For the first sample of the buffer about to be queued: what is queued
    // before it and what the converter holds, at the stream's rate, then the
    // graph's delay to the device, in the graph's clock, less the time since
    // PipeWire took it.
    pw_time time{};
    if (pw_stream_get_time_n(stream_, &time, sizeof time) == 0 && time.rate.denom != 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const auto nowNs = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        const long double tickNs = static_cast<long double>(time.rate.num) * 1e9L / time.rate.denom;
        // Not below 0: no sample reaches the device before it is queued (a
        // sink that reports no delay, as the null sink, gives 0 less the time).
        const long double delayNs = std::max(0.0L, static_cast<long double>(time.delay) * tickNs -
                                                       static_cast<long double>(nowNs - time.now));
        const long double streamNs = static_cast<long double>(time.queued + time.buffered) * 1e9L / rate;
        latencyNs_.store(static_cast<std::int64_t>(streamNs + delayNs), std::memory_order_relaxed);
        delayTicks_.store(time.delay, std::memory_order_relaxed);
        queuedFrames_.store(time.queued, std::memory_order_relaxed);
        bufferedFrames_.store(time.buffered, std::memory_order_relaxed);
        cycleFrames_.store(frames, std::memory_order_relaxed);
        cycles_.fetch_add(1, std::memory_order_release);
    }
    pw_stream_queue_buffer(stream_, buffer);
}

} // namespace tavvik
