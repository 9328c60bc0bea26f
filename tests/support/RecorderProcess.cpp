/*
 * Runs parec as a child process that writes into a file, and takes the first bytes in that file as
 * the sign that recording has begun. start() watches both the file's size and the process, and
 * stop() interrupts parec and passes on how it ended.
 */
#include "tests/support/RecorderProcess.h"

#include <csignal>
#include <system_error>
#include <thread>
#include <utility>

namespace tavvik {

RecorderProcess::RecorderProcess(std::filesystem::path output)
    : output_(std::move(output)), log_(output_.string() + ".log")
{}

bool RecorderProcess::start(std::chrono::milliseconds limit)
{
    // Clears the messages of an earlier run; it does not matter if there are none.
    std::error_code ignored;
    std::filesystem::remove(log_, ignored);
    const std::vector<std::string> argv{"parec",        "-d",           monitorSource, "--format=float32le",
                                        "--rate=44100", "--channels=1", "--raw",       "--latency-msec=5"};
    if (!parec_.start(argv, {output_, log_})) {
        error_ = parec_.error();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Until the file exists, file_size() sets this error and the loop simply tries again.
        std::error_code sizeError;
        const auto size = std::filesystem::file_size(output_, sizeError);
        if (!sizeError && size > 0) {
            return true;
        }
        // A wait of zero only asks whether parec has ended, so an early exit is reported without
        // using up the limit.
        if (parec_.waitFor(std::chrono::milliseconds(0))) {
            error_ = "parec ended before it recorded anything; see " + log_.string();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    error_ = "parec recorded nothing in time; see " + log_.string();
    // parec is still running at this point, so it is killed before the failure is returned.
    parec_.stop(SIGKILL, limit);
    return false;
}

bool RecorderProcess::stop(std::chrono::milliseconds limit)
{
    return parec_.stop(SIGINT, limit);
}

} // namespace tavvik
