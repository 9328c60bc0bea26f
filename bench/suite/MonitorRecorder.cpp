/*
 * Records a source through libpulse's threaded main loop. start connects a context, opens a record
 * stream on it and returns once the first samples are in; from then on the read callback appends
 * on the loop's thread, until stop moves the recording out and tears the connection down. The
 * loop's lock guards what both threads touch, and libpulse holds it while a callback runs. A
 * failed start leaves its objects in place until the next start, stop or the destructor releases
 * them.
 */
#include "bench/suite/MonitorRecorder.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace tavvik {
namespace {

std::uint64_t monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace

// A nested struct, so that these plain functions can reach the private members; the recorder
// itself comes in as userdata.
struct MonitorRecorder::Callbacks {
    static void contextState(pa_context*, void* userdata)
    {
        auto* self = static_cast<MonitorRecorder*>(userdata);
        // Wakes the wait in start, which then reads the context's state again.
        pa_threaded_mainloop_signal(self->mainloop_, 0);
    }

    static void streamState(pa_stream*, void* userdata)
    {
        auto* self = static_cast<MonitorRecorder*>(userdata);
        pa_threaded_mainloop_signal(self->mainloop_, 0);
    }

    static void overflow(pa_stream*, void* userdata)
    {
        static_cast<MonitorRecorder*>(userdata)->recording_.overflows++;
    }

    static void read(pa_stream* stream, size_t, void* userdata)
    {
        auto* self = static_cast<MonitorRecorder*>(userdata);
        // One time for everything that is readable now: it all came together.
        const auto now = monotonicNow();
        auto& recording = self->recording_;
        const void* data = nullptr;
        size_t bytes = 0;
        // Zero bytes means that nothing is buffered, and then there is nothing to drop. A hole has
        // a size but a null pointer, and must be dropped like data for the reading to move on.
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 &&
               bytes > 0) {
            const std::size_t frames = bytes / sizeof(float);
            const std::size_t at = recording.samples.size();
            recording.samples.resize(at + frames);
            if (data) {
                std::memcpy(recording.samples.data() + at, data, frames * sizeof(float));
            } else {
                recording.holes++; // already zeros
            }
            pa_stream_drop(stream);
        }
        // After the first entry, one is added only if the frame count grew, so framesEnd rises
        // strictly and can be searched by bisection.
        if (recording.arrivals.empty() ||
            recording.arrivals.back().framesEnd != static_cast<std::int64_t>(recording.samples.size())) {
            recording.arrivals.push_back({now, static_cast<std::int64_t>(recording.samples.size())});
        }
        pa_threaded_mainloop_signal(self->mainloop_, 0);
    }
};

MonitorRecorder::~MonitorRecorder()
{
    teardown();
}

bool MonitorRecorder::start(const std::string& source, double expectedSeconds)
{
    teardown();
    recording_ = {};
    recording_.samples.reserve(static_cast<std::size_t>((expectedSeconds + 10.0) * sampleRate));
    // 200 entries a second fit the 5 ms pieces asked for below: for 60 expected seconds, room for
    // 14000.
    recording_.arrivals.reserve(static_cast<std::size_t>((expectedSeconds + 10.0) * 200.0));

    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_) {
        error_ = "no libpulse main loop";
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "tavvik bench recorder");
    pa_context_set_state_callback(context_, &Callbacks::contextState, this);
    // Locked before the loop's thread starts, so that no state change can slip in between reading
    // the state and waiting for the next.
    pa_threaded_mainloop_lock(mainloop_);
    if (pa_threaded_mainloop_start(mainloop_) < 0 ||
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        pa_threaded_mainloop_unlock(mainloop_);
        error_ = "cannot connect to the sound server";
        return false;
    }
    for (;;) {
        const auto state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            pa_threaded_mainloop_unlock(mainloop_);
            error_ = "cannot connect to the sound server";
            return false;
        }
        // Gives up the lock while asleep and holds it again on return.
        pa_threaded_mainloop_wait(mainloop_);
    }

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(sampleRate), 1};
    stream_ = pa_stream_new(context_, "tavvik bench monitor", &spec, nullptr);
    pa_stream_set_state_callback(stream_, &Callbacks::streamState, this);
    pa_stream_set_read_callback(stream_, &Callbacks::read, this);
    pa_stream_set_overflow_callback(stream_, &Callbacks::overflow, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // 220.5 is cut to 220 whole frames, so a piece is 880 bytes.
    attr.fragsize = static_cast<std::uint32_t>(sampleRate * 0.005) * sizeof(float);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        pa_threaded_mainloop_unlock(mainloop_);
        error_ = "cannot record " + source;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls because the loop's wait takes no timeout. The lock is let go during each sleep, or the
    // read callback could never append the samples awaited here.
    while (recording_.samples.empty() && std::chrono::steady_clock::now() < deadline) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
            break;
        }
        pa_threaded_mainloop_unlock(mainloop_);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pa_threaded_mainloop_lock(mainloop_);
    }
    const bool flowing = !recording_.samples.empty();
    pa_threaded_mainloop_unlock(mainloop_);
    if (!flowing) {
        error_ = "no samples from " + source + " in time";
    }
    return flowing;
}

MonitorRecorder::Recording MonitorRecorder::stop()
{
    Recording result;
    if (mainloop_) {
        pa_threaded_mainloop_lock(mainloop_);
        // Moved under the lock, since the read callback may be appending. Pieces that arrive after
        // this go into the fresh recording, which the next start clears. Without a start the
        // result is empty.
        result = std::move(recording_);
        recording_ = {};
        pa_threaded_mainloop_unlock(mainloop_);
    }
    teardown();
    return result;
}

void MonitorRecorder::teardown()
{
    if (!mainloop_) {
        return;
    }
    // Must be called without the lock, as stopping waits for the loop's thread to end. After that
    // no callback can run, so the rest needs no lock. The stream goes before its context, and the
    // loop last because the context uses its API.
    pa_threaded_mainloop_stop(mainloop_);
    if (stream_) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_free(mainloop_);
    // A null loop marks the recorder as torn down, which makes a repeated call do nothing.
    mainloop_ = nullptr;
}

} // namespace tavvik
