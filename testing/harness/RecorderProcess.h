#pragma once

#include "testing/harness/ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavvik {

// Records the test sink's monitor with parec into a raw float32le mono file at
// 44100 Hz, the program's own format, so that the file holds the samples the
// program played. Uses the sound server of the current environment. For the
// thread that made it.
//
// parec appends what it receives: on PipeWire a cycle that pipewire-pulse
// misses (its thread held) is gone from the file and every later click reads
// as a cycle early. By the server's clock, on a PipeWire server the recording
// is made natively and each cycle lands at the frame the graph's clock gives
// it (tavvik_clock_recorder), a missed cycle left as a hole; a PulseAudio
// daemon keeps what its monitor records until parec reads it, so there parec
// misses nothing.
class RecorderProcess {
public:
    static constexpr const char* sinkName = "tavvik_test";
    static constexpr const char* monitorSource = "tavvik_test.monitor";

    enum class Timeline { received, serverClock };

    // The timeline on which the clicks of a program that picks its backend
    // as DefaultAudioDevice does in this environment keep their frames. A
    // native PipeWire stream's samples are placed by the graph's clock, while
    // pipewire-pulse, on a busy machine, drops cycles of what parec gets (the
    // clicks after one then read a cycle early): serverClock. A pulse stream
    // through pipewire-pulse is read once per cycle that pipewire-pulse gets,
    // as parec's is, so a cycle it misses shifts both alike: received.
    static Timeline programTimeline();

    // `output` receives the samples; the recorder's own messages go to
    // `output`.log.
    explicit RecorderProcess(std::filesystem::path output, Timeline timeline = Timeline::received);

    // Starts the recorder and waits, up to `limit`, until its stream delivers
    // samples: a monitor delivers silence while nothing plays, so from then
    // on everything played is in the file. False, with the reason in
    // error(), if it did not start or did not record in time.
    bool start(std::chrono::milliseconds limit);

    // Ends the recording (SIGINT, then SIGKILL after `limit`). True if the recorder
    // ended cleanly.
    bool stop(std::chrono::milliseconds limit);

    const std::filesystem::path& output() const { return output_; }
    // After stop(): [begin, end) frames of the file that the recorder
    // missed, or heard too late or twice to place (always none for parec).
    std::vector<std::pair<std::int64_t, std::int64_t>> holes() const;
    const std::string& error() const { return error_; }

private:
    std::filesystem::path output_;
    std::filesystem::path log_;
    bool byClock_ = false;
    ChildProcess recorder_; // parec or the clock recorder
    std::string error_;
};

} // namespace tavvik
