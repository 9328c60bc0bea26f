/*
 * Runs commands for desktop tests and looks up the windows of a process. run() starts one child
 * process, sends its output to a file and reads that file back, while findWindow() repeats
 * visibleWindows() until something matches. Both return an empty optional on failure and leave the
 * reason in error_.
 */
#include "tests/support/DesktopDriver.h"

#include "tests/support/ChildProcess.h"

#include <thread>
#include <utility>

namespace tavvik {

DesktopDriver::DesktopDriver(std::filesystem::path directory) : directory_(std::move(directory)) {}

// File names wrap after eight commands: the first writes command-0.out, the eighth command-7.out,
// and the ninth reuses command-0.out.
std::optional<std::string> DesktopDriver::run(const std::vector<std::string>& argv,
                                              std::chrono::milliseconds limit)
{
    // A few files in turn, so that the last commands' answers can be read
    // after a failure.
    const auto output = directory_ / ("command-" + std::to_string(commands_++ % 8) + ".out");
    const auto log = directory_ / "commands.log";
    std::string failure;
    if (!ChildProcess::run(argv, {output, log}, limit, &failure)) {
        error_ = failure;
        return std::nullopt;
    }
    return ChildProcess::readOutputFile(output);
}

// Looks at least once, even with a limit of zero, because the deadline is checked after each try.
// If several windows match, the first one listed is returned.
std::optional<DesktopDriver::Window> DesktopDriver::findWindow(int pid, const std::string& title,
                                                               std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        if (const auto windows = visibleWindows(pid, title); !windows.empty()) {
            return windows.front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    error_ = "no visible window titled '" + title + "' in time";
    return std::nullopt;
}

} // namespace tavvik
