/*
 * Controls a dbus-daemon that detaches itself, through a pidfd opened from the pid it prints.
 * pidfd_ is the only record of whether it runs: start() sets it, stop() takes it away, and the
 * destructor kills whatever it still refers to. The folder and address are fixed at construction,
 * so start() after stop() serves the same address.
 */
#include "testing/harness/SessionBus.h"

#include "testing/harness/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace tavvik {
namespace {

// Starting reads the configuration and binds one socket.
constexpr std::chrono::seconds startLimit{10};
// A daemon told to end closes its clients and its socket.
constexpr int endLimitMs = 10'000;

bool sendSignal(int pidfd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

} // namespace

SessionBus::SessionBus(std::filesystem::path directory)
    : directory_(std::move(directory)), socketPath_(directory_ / "bus"),
      address_("unix:path=" + socketPath_.string())
{
    std::error_code ignored;
    // Deletes all that the folder holds, so it must be one that nothing else uses.
    std::filesystem::remove_all(directory_, ignored);
    std::filesystem::create_directories(directory_, ignored);
}

SessionBus::~SessionBus()
{
    if (pidfd_ >= 0) {
        // The signal has to come first: closing a pidfd does not end the process behind it.
        sendSignal(pidfd_, SIGKILL);
        ::close(pidfd_);
    }
}

bool SessionBus::start(std::string& error)
{
    if (pidfd_ >= 0) {
        error = "the session bus already runs";
        return false;
    }
    // With --fork the first process ends once the daemon listens, and
    // prints the daemon's pid.
    const auto pidFile = directory_ / "dbus-daemon.pid";
    const auto log = directory_ / "dbus-daemon.log";
    if (!ChildProcess::run(
            {"dbus-daemon", "--session", "--fork", "--nopidfile", "--print-pid", "--address=" + address_},
            {pidFile, log}, startLimit, &error)) {
        error = "dbus-daemon did not start: " + error + " " + ChildProcess::readOutputFile(log);
        return false;
    }
    const std::string printed = ChildProcess::readOutputFile(pidFile);
    const long pid = std::strtol(printed.c_str(), nullptr, 10);
    // strtol gives 0 for text without a leading number, so empty or garbled output ends here too.
    if (pid <= 0) {
        error = "dbus-daemon printed no pid: " + printed;
        return false;
    }
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidfd_ < 0) {
        error = std::string("pidfd_open: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool SessionBus::stop(int signal, std::string& error)
{
    if (pidfd_ < 0) {
        error = "the session bus does not run";
        return false;
    }
    // Cleared before the outcome is known, so start() is allowed again even if the daemon had to
    // be killed.
    const int pidfd = std::exchange(pidfd_, -1);
    // The pidfd reads as ready once the daemon has ended.
    pollfd ended{pidfd, POLLIN, 0};
    // poll() gives 0 on a timeout and -1 on an error, so only 1 means the daemon ended. Otherwise
    // it is killed, but the result stays false.
    const bool gone = sendSignal(pidfd, signal) && ::poll(&ended, 1, endLimitMs) == 1;
    if (!gone) {
        error = "dbus-daemon did not end on signal " + std::to_string(signal);
        sendSignal(pidfd, SIGKILL);
    }
    ::close(pidfd);
    return gone;
}

bool SessionBus::waitForName(const std::string& name, std::chrono::seconds limit, std::string& error) const
{
    const auto log = directory_ / "gdbus-wait.log";
    // gdbus waits for the owner-changed signal: no polling.
    if (ChildProcess::run(
            {"gdbus", "wait", "--address", address_, "--timeout", std::to_string(limit.count()), name},
            {log, log}, limit + startLimit, &error)) {
        return true;
    }
    error =
        "no owner for " + name + " on the session bus: " + error + " " + ChildProcess::readOutputFile(log);
    return false;
}

} // namespace tavvik
