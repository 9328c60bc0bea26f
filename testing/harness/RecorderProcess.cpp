/*
 * Runs one of two recorder programs as a child process and judges by the growth of the output file
 * whether it records. The constructor settles which program it will be, start() clears old files,
 * launches it and polls, stop() interrupts it, and holes() then reads the list of missed frames
 * from a file beside the recording.
 */
#include "testing/harness/RecorderProcess.h"

#include "platform/audio/DefaultAudioDevice.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

namespace tavvik {

namespace {

// Goes by the socket's presence in the runtime folder; an unset variable or a failed lookup counts
// as no PipeWire.
bool onPipeWire()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    return runtime != nullptr &&
           std::filesystem::exists(std::filesystem::path(runtime) / "pipewire-0", ignored);
}

} // namespace

// The server is looked for here and not in start(), so XDG_RUNTIME_DIR must already point at the
// right one. Without PipeWire, serverClock falls back to parec.
RecorderProcess::RecorderProcess(std::filesystem::path output, Timeline timeline)
    : output_(std::move(output)), log_(output_.string() + ".log"),
      byClock_(timeline == Timeline::serverClock && onPipeWire())
{}

RecorderProcess::Timeline RecorderProcess::programTimeline()
{
    return DefaultAudioDevice::choose() == DefaultAudioDevice::Backend::pipeWire ? Timeline::serverClock
                                                                                 : Timeline::received;
}

bool RecorderProcess::start(std::chrono::milliseconds limit)
{
    std::error_code ignored;
    // The clock recorder makes its file only once it runs: one left by an
    // earlier run would pass for a recording under way.
    std::filesystem::remove(output_, ignored);
    std::filesystem::remove(log_, ignored);
    std::filesystem::remove(output_.string() + ".holes", ignored);
    const std::vector<std::string> argv =
        byClock_
            ? std::vector<std::string>{TAVVIK_CLOCK_RECORDER, output_.string(), sinkName}
            : std::vector<std::string>{"parec",        "-d",           monitorSource, "--format=float32le",
                                       "--rate=44100", "--channels=1", "--raw",       "--latency-msec=5"};
    // The clock recorder writes the file itself.
    if (!recorder_.start(argv, {byClock_ ? log_ : output_, log_})) {
        error_ = recorder_.error();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code sizeError;
        const auto size = std::filesystem::file_size(output_, sizeError);
        // A file that does not exist yet gives an error here, which just means another try.
        if (!sizeError && size > 0) {
            return true;
        }
        if (recorder_.waitFor(std::chrono::milliseconds(0))) {
            error_ = argv.front() + " ended before it recorded anything; see " + log_.string();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    error_ = argv.front() + " recorded nothing in time; see " + log_.string();
    // The child still runs at this point, so it is killed; this gets `limit` anew, and a failed
    // start can therefore outlast `limit`.
    recorder_.stop(SIGKILL, limit);
    return false;
}

bool RecorderProcess::stop(std::chrono::milliseconds limit)
{
    return recorder_.stop(SIGINT, limit);
}

std::vector<std::pair<std::int64_t, std::int64_t>> RecorderProcess::holes() const
{
    std::vector<std::pair<std::int64_t, std::int64_t>> holes;
    std::ifstream in(output_.string() + ".holes");
    std::int64_t begin = 0;
    std::int64_t end = 0;
    // Reads whitespace-separated pairs: "120 240 900 960" gives two holes. Reading ends at the
    // first incomplete or unreadable pair, and a file that is not there gives none.
    while (in >> begin >> end) {
        holes.emplace_back(begin, end);
    }
    return holes;
}

} // namespace tavvik
