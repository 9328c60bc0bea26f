// tavvik_bench_latent_sink NAME TARGET DELAY-MS: a PipeWire sink named NAME
// that says, as a Bluetooth headset's does, that what it is given is heard
// DELAY-MS later, and keeps its word: everything it is given plays into
// sink TARGET exactly that many frames later. Runs until SIGINT or SIGTERM.
//
// Both streams are one node group, so one driver runs them. Each side
// places its frames on the line by the graph's clock, not by counting what
// it has seen: a side that sits out cycles (a sink nobody plays into is
// suspended, and each side resumes in a cycle of its own) keeps the delay.
// Both process callbacks run on the loop's one data thread, so the delay
// line needs no lock.

#include "platform/audio/PipeWireStreamFormat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pipewire/pipewire.h>
#include <spa/param/latency-utils.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t sampleRate = 44100;
// Room for the delay and a few cycles of the largest quantum.
constexpr std::size_t lineFrames = 1U << 17;

std::atomic<bool> stopRequested{false};

void requestStop(int)
{
    stopRequested.store(true);
}

struct LatentSink {
    pw_thread_loop* loop = nullptr;
    pw_stream* input = nullptr;
    pw_stream* output = nullptr;
    std::vector<float> line = std::vector<float>(lineFrames, 0.0F);
    tavvik::PipeWireStreamFormat format{sampleRate};
    std::uint64_t delayFrames = 0;

    // Where the graph's clock stands in this cycle, in frames; none before
    // the stream has a clock.
    std::optional<std::uint64_t> cycleStart(pw_stream* stream) const
    {
        pw_time time{};
        if (pw_stream_get_time_n(stream, &time, sizeof time) < 0 || time.rate.denom == 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(std::max<std::int64_t>(format.framesAt(time), 0));
    }

    void take()
    {
        pw_buffer* buffer = pw_stream_dequeue_buffer(input);
        if (buffer == nullptr) {
            return;
        }
        const spa_data& data = buffer->buffer->datas[0];
        const auto start = cycleStart(input);
        if (start && data.data != nullptr && data.chunk != nullptr) {
            const std::uint64_t written = *start + delayFrames;
            const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
            const std::uint32_t frames = std::min(data.chunk->size, data.maxsize - offset) / sizeof(float);
            const auto* samples =
                reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(data.data) + offset);
            for (std::uint32_t i = 0; i < frames; ++i) {
                line[(written + i) % lineFrames] = samples[i];
            }
        }
        pw_stream_queue_buffer(input, buffer);
    }

    void give()
    {
        pw_buffer* buffer = pw_stream_dequeue_buffer(output);
        if (buffer == nullptr) {
            return;
        }
        spa_data& data = buffer->buffer->datas[0];
        const auto start = cycleStart(output);
        if (data.data != nullptr && data.chunk != nullptr) {
            const std::uint64_t read = start.value_or(0);
            const std::uint64_t frames = tavvik::PipeWireStreamFormat::framesFor(*buffer);
            auto* samples = static_cast<float*>(data.data);
            for (std::uint64_t i = 0; i < frames; ++i) {
                const std::size_t at = (read + i) % lineFrames;
                samples[i] = start ? line[at] : 0.0F;
                // Played once: a line that runs dry plays silence, not old sound.
                line[at] = 0.0F;
            }
            data.chunk->offset = 0;
            data.chunk->stride = sizeof(float);
            data.chunk->size = static_cast<std::uint32_t>(frames * sizeof(float));
        }
        pw_stream_queue_buffer(output, buffer);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s NAME TARGET DELAY-MS\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const std::string target = argv[2];
    const double delayMs = std::atof(argv[3]);
    if (!(delayMs > 0 && delayMs < 1000)) {
        std::fprintf(stderr, "latent sink: the delay must lie between 0 and 1000 ms\n");
        return 2;
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    pw_init(&argc, &argv);

    LatentSink sink;
    sink.delayFrames = static_cast<std::uint64_t>(delayMs * sampleRate / 1000.0 + 0.5);
    sink.loop = pw_thread_loop_new("latent-sink", nullptr);
    if (sink.loop == nullptr || pw_thread_loop_start(sink.loop) < 0) {
        std::fprintf(stderr, "latent sink: no PipeWire loop\n");
        return 1;
    }
    pw_stream_events inputEvents{};
    inputEvents.version = PW_VERSION_STREAM_EVENTS;
    inputEvents.process = [](void* data) { static_cast<LatentSink*>(data)->take(); };
    pw_stream_events outputEvents{};
    outputEvents.version = PW_VERSION_STREAM_EVENTS;
    outputEvents.process = [](void* data) { static_cast<LatentSink*>(data)->give(); };

    const std::string group = "tavvik-latent-" + name;
    pw_thread_loop_lock(sink.loop);
    pw_properties* inputProps =
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Audio/Sink", PW_KEY_NODE_NAME, name.c_str(),
                          PW_KEY_NODE_DESCRIPTION, name.c_str(), PW_KEY_NODE_GROUP, group.c_str(), nullptr);
    pw_properties* outputProps =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_NODE_NAME,
                          (name + "-out").c_str(), PW_KEY_TARGET_OBJECT, target.c_str(), PW_KEY_NODE_GROUP,
                          group.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    sink.input = pw_stream_new_simple(pw_thread_loop_get_loop(sink.loop), name.c_str(), inputProps,
                                      &inputEvents, &sink);
    sink.output = pw_stream_new_simple(pw_thread_loop_get_loop(sink.loop), (name + "-out").c_str(),
                                       outputProps, &outputEvents, &sink);
    bool connected = sink.input != nullptr && sink.output != nullptr;
    if (connected) {
        const auto flags = static_cast<pw_stream_flags>(
            PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        std::uint8_t storage[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, storage, sizeof storage);
        const spa_pod* format = tavvik::PipeWireStreamFormat{sampleRate}.build(builder);
        // What a playback stream linked to this sink reads as its delay to
        // the device (the latency towards the output, in the input direction).
        spa_latency_info latency = SPA_LATENCY_INFO(SPA_DIRECTION_INPUT);
        latency.min_ns = latency.max_ns = static_cast<std::uint64_t>(delayMs * 1e6);
        const spa_pod* latencyParam = spa_latency_build(&builder, SPA_PARAM_Latency, &latency);
        const spa_pod* inputParams[2] = {format, latencyParam};
        const spa_pod* outputParams[1] = {format};
        connected =
            format != nullptr && latencyParam != nullptr &&
            pw_stream_connect(sink.input, PW_DIRECTION_INPUT, PW_ID_ANY, flags, inputParams, 2) >= 0 &&
            pw_stream_connect(sink.output, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, outputParams, 1) >= 0;
    }
    pw_thread_loop_unlock(sink.loop);
    if (!connected) {
        std::fprintf(stderr, "latent sink: cannot make the streams\n");
        return 1;
    }
    while (!stopRequested.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pw_thread_loop_stop(sink.loop);
    pw_stream_destroy(sink.input);
    pw_stream_destroy(sink.output);
    pw_thread_loop_destroy(sink.loop);
    return 0;
}
