#pragma once

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace tavvik {

// Records the test sink's monitor with parec into a raw float32le mono file at
// 44100 Hz, the program's own format, so that the file holds the samples the
// program played. Uses the sound server of the current environment. For the
// thread that made it.
class RecorderProcess {
public:
    static constexpr const char* monitorSource = "tavvik_test.monitor";

    // `output` receives the samples; parec's own messages go to `output`.log.
    explicit RecorderProcess(std::filesystem::path output);

    // Starts parec and waits, up to `limit`, until its stream delivers
    // samples: a monitor delivers silence while nothing plays, so from then
    // on everything played is in the file. False, with the reason in
    // error(), if parec did not start or did not record in time.
    bool start(std::chrono::milliseconds limit);

    // Ends the recording (SIGINT, then SIGKILL after `limit`). True if parec
    // ended cleanly.
    bool stop(std::chrono::milliseconds limit);

    const std::filesystem::path& output() const { return output_; }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path output_;
    std::filesystem::path log_;
    ChildProcess parec_;
    std::string error_;
};

} // namespace tavvik
