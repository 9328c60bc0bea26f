#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tavvik {

// A session bus of a test's own: a dbus-daemon listening at a socket in a
// folder of its own, which the test kills and starts again at the same
// address, as happens to a desktop session's bus. For the thread that made
// it; kills its daemon when destroyed.
class SessionBus {
public:
    // The socket and the daemon's log go to `directory`, made afresh.
    explicit SessionBus(std::filesystem::path directory);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Starts the daemon; once true, it accepts connections at address().
    bool start(std::string& error);
    // Sends the daemon `signal` and waits until it is gone: SIGKILL leaves
    // its socket file behind, SIGTERM removes it.
    bool stop(int signal, std::string& error);

    // Waits up to `limit` for `name` to have an owner on the bus.
    bool waitForName(const std::string& name, std::chrono::seconds limit, std::string& error) const;

    const std::string& address() const { return address_; }
    const std::filesystem::path& socketPath() const { return socketPath_; }

private:
    std::filesystem::path directory_;
    std::filesystem::path socketPath_;
    std::string address_;
    // The daemon forks away from the test, so it is held by a pidfd: no
    // signal can reach a process that reused its pid.
    int pidfd_ = -1;
};

} // namespace tavvik
