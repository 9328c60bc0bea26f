#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavvik {

// A helper program run by a test: spawned with an explicit argument vector and
// no shell, the test's own environment, its output sent to files so that
// nothing reaches the test's terminal. Every wait is bounded. For the thread
// that made it; kills and reaps the child when destroyed.
class ChildProcess {
public:
    struct Output {
        // Where the child's standard output and error go; /dev/null if empty.
        std::filesystem::path stdoutPath;
        std::filesystem::path stderrPath;
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `argv[0]`, found on PATH. False, with the reason in error(), if
    // it could not be spawned or one is already running.
    bool start(const std::vector<std::string>& argv, const Output& output);
    bool isRunning() const { return pid_ > 0; }
    // The child's process id while it runs, or -1.
    pid_t pid() const { return pid_; }

    // Sends `signal` to the child if it still runs.
    void signal(int signal) const;

    // Waits up to `limit` for the child to end; its wait status, or none if
    // it still runs.
    std::optional<int> waitFor(std::chrono::milliseconds limit);

    // Asks the child to end with `signal`, waits up to `limit`, then kills it.
    // True if it ended on its own with exit code 0 or by `signal`.
    bool stop(int signal, std::chrono::milliseconds limit);

    const std::string& error() const { return error_; }

    // What a child wrote to one of its output files; empty if there is none.
    static std::string readOutputFile(const std::filesystem::path& path);
    // A wait status in words: "exit status 1", "signal 9".
    static std::string describeStatus(int status);

    // Runs argv to its end, bounded by `limit`; true if it exited with code 0.
    static bool run(const std::vector<std::string>& argv, const Output& output,
                    std::chrono::milliseconds limit, std::string* error = nullptr);

private:
    pid_t pid_ = -1;
    std::string error_;
};

} // namespace tavvik
