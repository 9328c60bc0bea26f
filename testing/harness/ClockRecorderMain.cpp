// tavvik_clock_recorder OUTPUT SINK: records the monitor of PipeWire node
// SINK into OUTPUT (raw float32le, mono, 44100 Hz) by the graph's clock, until
// SIGINT or SIGTERM. Each cycle's samples land at the frame the clock gives
// them, so a cycle this recorder missed (its thread held, its buffer full)
// is silence of the right length instead of a shift of everything after it,
// and OUTPUT.holes lists those frames, one "begin end" per line; OUTPUT.clock
// holds when the file's frame 0 began, in CLOCK_MONOTONIC nanoseconds, so
// that recordings of several sinks share one timeline. The recorder stays
// on SINK: once that goes, it records nothing more. A recorder
// that only appends what it receives cannot tell a lost cycle from a beat
// played early. Cycles heard late or twice are holes too (see Recorder).
//
// The data thread only copies each cycle into a lock-free ring; the main
// thread writes the file.

#include "platform/audio/PipeWireStreamFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pipewire/pipewire.h>
#include <spa/utils/ringbuffer.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t sampleRate = 44100;
// About 47 s of samples: the writer drains it every 20 ms.
constexpr std::uint32_t ringBytes = 1U << 23;

struct BlockHeader {
    std::int64_t position; // graph frames at our rate
    std::int64_t now;      // when the cycle began (CLOCK_MONOTONIC ns)
    std::uint32_t frames;
    std::uint32_t late; // 1: asked for more than half a cycle after the cycle began
};

std::atomic<bool> stopRequested{false};

void requestStop(int)
{
    stopRequested.store(true);
}

// When the server's graph thread is held, the graph then runs the cycles it
// missed back to back, and a call that comes late may read the clock of a
// later cycle than the one whose samples it gets, or a cycle may be asked for
// twice: seen from a client, that stretch's samples may sit a cycle off.
// Such cycles are holes, not evidence.
struct Recorder {
    pw_thread_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    spa_ringbuffer ring{};
    std::vector<std::uint8_t> ringData = std::vector<std::uint8_t>(ringBytes);

    // Data thread.
    void process()
    {
        pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
        if (buffer == nullptr) {
            return;
        }
        const spa_data& data = buffer->buffer->datas[0];
        pw_time time{};
        if (data.data != nullptr && data.chunk != nullptr &&
            pw_stream_get_time_n(stream, &time, sizeof time) == 0 && time.rate.denom != 0) {
            timespec clock{};
            clock_gettime(CLOCK_MONOTONIC, &clock);
            const std::int64_t called =
                static_cast<std::int64_t>(clock.tv_sec) * 1'000'000'000 + clock.tv_nsec;
            const std::int64_t position = tavvik::PipeWireStreamFormat{sampleRate}.framesAt(time);
            const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
            const std::uint32_t bytes = std::min(data.chunk->size, data.maxsize - offset) / sizeof(float) *
                                        static_cast<std::uint32_t>(sizeof(float));
            const std::uint32_t frames = bytes / static_cast<std::uint32_t>(sizeof(float));
            // time.now: when the driver began this cycle, on CLOCK_MONOTONIC.
            const std::int64_t halfCycle = static_cast<std::int64_t>(frames) * 500'000'000 / sampleRate;
            const std::uint32_t late = time.now > 0 && called - time.now > halfCycle ? 1 : 0;
            const BlockHeader header{position, time.now, frames, late};
            std::uint32_t index = 0;
            const std::int32_t filled = spa_ringbuffer_get_write_index(&ring, &index);
            if (filled >= 0 && static_cast<std::uint64_t>(filled) + sizeof header + bytes <= ringBytes) {
                spa_ringbuffer_write_data(&ring, ringData.data(), ringBytes, index & (ringBytes - 1), &header,
                                          sizeof header);
                spa_ringbuffer_write_data(&ring, ringData.data(), ringBytes,
                                          (index + sizeof header) & (ringBytes - 1),
                                          static_cast<const std::uint8_t*>(data.data) + offset, bytes);
                spa_ringbuffer_write_update(&ring, static_cast<std::int32_t>(index + sizeof header + bytes));
            }
            // A block that does not fit is left as a hole by the writer.
        }
        pw_stream_queue_buffer(stream, buffer);
    }

    static void onProcess(void* self) { static_cast<Recorder*>(self)->process(); }
};

// Main thread: places blocks at their frames in the file.
class Writer {
public:
    explicit Writer(std::FILE* file) : file_(file) {}

    // Moves every block in the ring to the file. False on a write error.
    bool drain(Recorder& recorder)
    {
        std::uint32_t index = 0;
        std::int32_t avail = spa_ringbuffer_get_read_index(&recorder.ring, &index);
        while (avail >= static_cast<std::int32_t>(sizeof(BlockHeader))) {
            BlockHeader header{};
            spa_ringbuffer_read_data(&recorder.ring, recorder.ringData.data(), ringBytes,
                                     index & (ringBytes - 1), &header, sizeof header);
            const std::uint32_t bytes = header.frames * static_cast<std::uint32_t>(sizeof(float));
            samples_.resize(header.frames);
            spa_ringbuffer_read_data(&recorder.ring, recorder.ringData.data(), ringBytes,
                                     (index + sizeof header) & (ringBytes - 1), samples_.data(), bytes);
            index += static_cast<std::uint32_t>(sizeof header) + bytes;
            spa_ringbuffer_read_update(&recorder.ring, static_cast<std::int32_t>(index));
            const std::int64_t written = end_;
            if (!started_) {
                startNs_ = header.now;
            }
            if (!place(header.position, header.now, header.frames)) {
                return false;
            }
            const std::int64_t at = end_;
            if (std::fwrite(samples_.data(), sizeof(float), samples_.size(), file_) != samples_.size()) {
                return false;
            }
            end_ += header.frames;
            // Heard late or twice: which samples played there is unknown.
            if (header.late != 0 || at < written) {
                addHole(at, std::max(end_, written));
            }
            avail = spa_ringbuffer_get_read_index(&recorder.ring, &index);
        }
        return std::fflush(file_) == 0;
    }

    const std::vector<std::pair<std::int64_t, std::int64_t>>& holes() const { return holes_; }
    std::uint64_t overlaps() const { return overlaps_; }
    // When frame 0 began; 0 before the first block.
    std::int64_t startNs() const { return startNs_; }

private:
    // Frames [begin, end) tell nothing; joined to the hole before if they meet it.
    void addHole(std::int64_t begin, std::int64_t end)
    {
        if (!holes_.empty() && holes_.back().second >= begin) {
            holes_.back().second = std::max(holes_.back().second, end);
            holes_.back().first = std::min(holes_.back().first, begin);
        } else {
            holes_.emplace_back(begin, end);
        }
    }

    // Gets the file to `position`: silence over a gap, which is a hole. A
    // block that starts before the end written so far (a cycle asked for
    // twice) overwrites; it is counted. A clock that stood still a while
    // (nothing linked ran its driver) or started anew is placed by the
    // monotonic time of the block, so that frames keep their time.
    bool place(std::int64_t position, std::int64_t now, std::uint32_t frames)
    {
        if (!started_) {
            started_ = true;
            base_ = position;
        } else if (now > 0 && lastNow_ > 0) {
            const std::int64_t expected = lastPosition_ + (now - lastNow_) * sampleRate / 1'000'000'000;
            if (std::abs(position - expected) * 2 > static_cast<std::int64_t>(frames)) {
                base_ = position - (now - startNs_) * sampleRate / 1'000'000'000;
            }
        }
        lastPosition_ = position;
        lastNow_ = now;
        const std::int64_t at = position - base_;
        if (at > end_) {
            addHole(end_, at);
            static const std::vector<float> silence(4096, 0.0F);
            while (end_ < at) {
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(at - end_, 4096));
                if (std::fwrite(silence.data(), sizeof(float), n, file_) != n) {
                    return false;
                }
                end_ += static_cast<std::int64_t>(n);
            }
        } else if (at < end_) {
            ++overlaps_;
            if (std::fseek(file_, static_cast<long>(at * static_cast<std::int64_t>(sizeof(float))),
                           SEEK_SET) != 0) {
                return false;
            }
            end_ = at;
        }
        return true;
    }

    std::FILE* file_;
    bool started_ = false;
    std::int64_t base_ = 0;
    std::int64_t startNs_ = 0;
    std::int64_t lastPosition_ = 0;
    std::int64_t lastNow_ = 0;
    std::int64_t end_ = 0;
    std::vector<float> samples_;
    std::vector<std::pair<std::int64_t, std::int64_t>> holes_;
    std::uint64_t overlaps_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT SINK\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    const std::string sink = argv[2];
    struct sigaction action {};
    action.sa_handler = &requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }

    pw_init(nullptr, nullptr);
    Recorder recorder;
    spa_ringbuffer_init(&recorder.ring);
    recorder.loop = pw_thread_loop_new("clock-recorder", nullptr);
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = &Recorder::onProcess;
    // The same real-time data thread as the program's stream gets, so that
    // the recorder is held no more often than what it records.
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Production",
        PW_KEY_TARGET_OBJECT, sink.c_str(), PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_NODE_DONT_RECONNECT,
        "true", PW_KEY_NODE_NAME, "tavvik-clock-recorder", PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr);
    recorder.stream = pw_stream_new_simple(pw_thread_loop_get_loop(recorder.loop), "tavvik-clock-recorder",
                                           props, &events, &recorder);
    if (recorder.stream == nullptr) {
        std::fprintf(stderr, "no PipeWire stream: %s\n", std::strerror(errno));
        return 1;
    }
    std::uint8_t storage[512];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, storage, sizeof storage);
    const spa_pod* params[1] = {tavvik::PipeWireStreamFormat{sampleRate}.build(builder)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(recorder.stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0 ||
        pw_thread_loop_start(recorder.loop) < 0) {
        std::fprintf(stderr, "cannot connect to PipeWire's %s\n", sink.c_str());
        return 1;
    }

    Writer writer(file);
    bool written = true;
    while (!stopRequested.load() && written) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        written = writer.drain(recorder);
        pw_thread_loop_lock(recorder.loop);
        const pw_stream_state state = pw_stream_get_state(recorder.stream, nullptr);
        pw_thread_loop_unlock(recorder.loop);
        if (state == PW_STREAM_STATE_ERROR) {
            std::fprintf(stderr, "the stream failed (server gone?)\n");
            break;
        }
    }
    pw_thread_loop_lock(recorder.loop);
    pw_stream_disconnect(recorder.stream);
    pw_thread_loop_unlock(recorder.loop);
    pw_thread_loop_stop(recorder.loop);
    written = writer.drain(recorder) && written;
    pw_stream_destroy(recorder.stream);
    pw_thread_loop_destroy(recorder.loop);
    pw_deinit();

    std::FILE* holes = std::fopen((output + ".holes").c_str(), "w");
    if (holes == nullptr) {
        return 1;
    }
    for (const auto& [begin, end] : writer.holes()) {
        std::fprintf(holes, "%lld %lld\n", static_cast<long long>(begin), static_cast<long long>(end));
    }
    bool closed = std::fclose(holes) == 0;
    if (std::FILE* clock = std::fopen((output + ".clock").c_str(), "w")) {
        std::fprintf(clock, "%lld\n", static_cast<long long>(writer.startNs()));
        closed = std::fclose(clock) == 0 && closed;
    } else {
        closed = false;
    }
    closed = std::fclose(file) == 0 && closed;
    if (writer.overlaps() != 0) {
        std::fprintf(stderr, "%llu cycles started before the end of the last one\n",
                     static_cast<unsigned long long>(writer.overlaps()));
    }
    return written && closed ? 0 : 1;
}
