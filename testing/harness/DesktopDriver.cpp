/*
 * Takes the values of a private desktop's env file into this process's environment, runs the
 * desktop's tools and waits for windows to come or go. The order matters: join() needs no driver
 * object and reports through its `error` argument, and the session it returns holds the two values
 * a driver is built from. After that, failures go to error_, which a later success does not clear.
 * Both waits poll the derived class's visibleWindows() every 50 ms.
 */
#include "testing/harness/DesktopDriver.h"

#include "testing/harness/ChildProcess.h"
#include "testing/harness/TestEnvironment.h"

#include <cstdlib>
#include <thread>
#include <utility>

namespace tavvik {

DesktopDriver::DesktopDriver(std::filesystem::path directory, std::string runtimeDirectory)
    : directory_(std::move(directory)), runtimeDirectory_(std::move(runtimeDirectory))
{}

std::optional<DesktopDriver::Session> DesktopDriver::join(const char* variable, const std::string& service,
                                                          const std::vector<std::string>& exported,
                                                          const std::vector<std::string>& cleared,
                                                          std::string& error)
{
    const std::string what = service + "'s env file";
    const auto envFile = TestEnvironment::required(variable, what.c_str(), error);
    if (!envFile) {
        return std::nullopt;
    }
    auto values = TestEnvironment::readEnvironmentFile(*envFile);
    std::vector<std::string> needed = exported;
    needed.push_back("XDG_RUNTIME_DIR");
    // Every name is checked before the first setenv, so a join that fails here has set and unset
    // nothing. XDG_RUNTIME_DIR is required too, but it is only handed back in the session unless
    // `exported` also lists it.
    for (const auto& name : needed) {
        if (values[name].empty()) {
            error = "no " + name + " in " + *envFile + "; is " + service + " running?";
            return std::nullopt;
        }
    }
    for (const auto& name : exported) {
        ::setenv(name.c_str(), values[name].c_str(), 1);
    }
    // Unsetting comes last, so a name in both lists ends up unset.
    for (const auto& name : cleared) {
        ::unsetenv(name.c_str());
    }
    return Session{std::filesystem::path(*envFile).parent_path(), values["XDG_RUNTIME_DIR"]};
}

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

std::optional<DesktopDriver::Window> DesktopDriver::findWindow(int pid, const std::string& title,
                                                               std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The desktop is looked at before the clock, so even a limit of 0 gets one look.
    do {
        if (const auto windows = visibleWindows(pid, title); !windows.empty()) {
            return windows.front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    // Taken before error_ is written, because a describeWindows() that uses run() may set error_
    // itself.
    const std::string seen = describeWindows(title);
    error_ =
        "no visible window titled '" + title + "' of process " + std::to_string(pid) + " in time; " + seen;
    return std::nullopt;
}

bool DesktopDriver::windowsGone(int pid, const std::string& title, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Looks again after each sleep before testing the deadline: with a limit of 120 ms and instant
    // looks, they fall at 0, 50, 100 and 150 ms, and only the last gives up.
    while (!visibleWindows(pid, title).empty()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            error_ = "a window titled '" + title + "' stayed";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string DesktopDriver::describe(const std::string& title, const std::vector<SeenWindow>& windows)
{
    if (windows.empty()) {
        return "the desktop shows no window titled '" + title + "' at all";
    }
    std::string text = "the desktop shows, titled '" + title + "':";
    for (const SeenWindow& window : windows) {
        text += " window " + std::to_string(window.id) + " of " +
                (window.pid > 0 ? "process " + std::to_string(window.pid) : std::string("no process")) +
                (window.visible ? " (visible)" : " (not visible)") + ";";
    }
    // Drops the ';' after the last window.
    text.pop_back();
    return text;
}

} // namespace tavvik
