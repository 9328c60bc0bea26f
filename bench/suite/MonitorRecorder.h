#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace tavvik {

// Records a source of the sound server (the test sink's monitor) as mono
// float at 44100 Hz, keeping every sample in memory and, for every piece that
// arrives, when it arrived (CLOCK_MONOTONIC) and how many frames had arrived
// by then. start/stop/take are for the thread that made it; libpulse's loop
// thread appends.
class MonitorRecorder {
public:
    static constexpr double sampleRate = 44100.0;

    struct Arrival {
        std::uint64_t monotonicNanoseconds = 0;
        // Frames recorded up to and including this piece.
        std::int64_t framesEnd = 0;
    };

    struct Recording {
        std::vector<float> samples;
        std::vector<Arrival> arrivals;
        // Pieces the server dropped (overflows) or could not deliver (holes):
        // either shifts every later frame, so such a recording says nothing
        // about timing.
        std::uint64_t overflows = 0;
        std::uint64_t holes = 0;
    };

    MonitorRecorder() = default;
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Connects to the server of the environment, records `source` and waits
    // until samples flow (a monitor delivers silence while nothing plays).
    // Room for `expectedSeconds` is made at once, so that appending does not
    // copy while the loop thread holds its lock. False, with error(), if not.
    bool start(const std::string& source, double expectedSeconds);
    // Ends the stream and hands over what was recorded.
    Recording stop();

    const std::string& error() const { return error_; }

private:
    struct Callbacks;
    friend struct Callbacks;

    void teardown();

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Under the loop's lock.
    Recording recording_;
    std::string error_;
};

} // namespace tavvik
