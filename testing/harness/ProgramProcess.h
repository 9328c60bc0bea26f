#pragma once

#include "testing/harness/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavvik {

// One run of the real program as a process, whatever display it shows on:
// its standard output and error kept in files of its own under a name, its
// own process id even when a tracer starts it, its exit and its CPU time.
// For the thread that made it; kills what it started when destroyed.
class ProgramProcess {
public:
    // The output files go to `outputDir`, named after `name`.
    ProgramProcess(std::filesystem::path outputDir, std::string name);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Starts `argv`. With `traced`, argv[0] is a tracer and the program is
    // the child of it that runs another executable, waited for up to `limit`. False, with the reason in
    // error(), if it did not start.
    bool start(const std::vector<std::string>& argv, bool traced = false,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The program's own process id (the tracer's child when traced).
    pid_t pid() const { return programPid_; }
    ChildProcess& process() { return process_; }

    // Everything the program has written to its standard output and error.
    std::string printed() const;

    // Waits up to `limit` for the program to end by itself; true if it
    // exited with status 0 and printed nothing, else false with the reason
    // in error().
    bool endsCleanly(std::chrono::milliseconds limit);

    // Where the program's files go, and a file there named after this run.
    const std::filesystem::path& outputDir() const { return outputDir_; }
    std::filesystem::path outputFile(const std::string& suffix) const;

    // CPU time that process `pid` has used so far, user and system; none
    // once it is gone.
    static std::optional<std::chrono::duration<double>> cpuTime(pid_t pid);
    // The executable that process `pid` runs now; none once it is gone.
    static std::optional<std::filesystem::path> executable(pid_t pid);

    const std::string& error() const { return error_; }

protected:
    // Keeps `reason`, with whatever the program printed, in error().
    bool fail(std::string reason);
    std::string error_;

private:
    std::filesystem::path outputDir_;
    std::string name_;
    ChildProcess process_;
    pid_t programPid_ = -1;
};

} // namespace tavvik
