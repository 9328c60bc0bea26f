#include "testing/harness/ProgramProcess.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

// The child of `tracer` that runs the program, waiting up to `limit` for it
// to have started it. A tracer forks short-lived children of its own before
// the program's (strace checks what ptrace can do on them), and under load
// those are still there when the program's is forked: the program's is the
// child that has left the tracer's executable for another.
std::optional<pid_t> tracedProgram(pid_t tracer, std::chrono::milliseconds limit)
{
    const auto tracerExecutable = ProgramProcess::executable(tracer);
    if (!tracerExecutable) {
        return std::nullopt;
    }
    const auto path = "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        std::ifstream in(path);
        for (pid_t child = 0; in >> child;) {
            const auto running = ProgramProcess::executable(child);
            if (running && *running != *tracerExecutable) {
                return child;
            }
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

// Whether `pid` is a child of `parent` now; while the parent has not reaped
// it, its pid cannot have gone to another process.
bool isChildOf(pid_t pid, pid_t parent)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PPid:", 0) == 0) {
            return std::stoi(line.substr(5)) == parent;
        }
    }
    return false;
}

} // namespace

ProgramProcess::ProgramProcess(std::filesystem::path outputDir, std::string name)
    : outputDir_(std::move(outputDir)), name_(std::move(name))
{}

ProgramProcess::~ProgramProcess()
{
    // A tracer killed first lets its program go on, detached, with its
    // window on the desktop of the tests that follow: the program goes first.
    if (programPid_ > 0 && programPid_ != process_.pid() && isChildOf(programPid_, process_.pid())) {
        ::kill(programPid_, SIGKILL);
        // A kill is only sent: its window goes once it has died (a zombie
        // runs nothing and has no executable any more).
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (executable(programPid_) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }
}

std::filesystem::path ProgramProcess::outputFile(const std::string& suffix) const
{
    return outputDir_ / (name_ + suffix);
}

bool ProgramProcess::fail(std::string reason)
{
    error_ = std::move(reason);
    const std::string output = printed();
    if (!output.empty()) {
        error_ += "; the program printed: " + output;
    }
    return false;
}

bool ProgramProcess::start(const std::vector<std::string>& argv, bool traced, std::chrono::milliseconds limit)
{
    std::filesystem::create_directories(outputDir_);
    if (!process_.start(argv, {outputFile(".stdout"), outputFile(".stderr")})) {
        return fail(process_.error());
    }
    programPid_ = process_.pid();
    if (traced) {
        const auto child = tracedProgram(process_.pid(), limit);
        if (!child) {
            return fail("the tracer started no program in time");
        }
        programPid_ = *child;
    }
    return true;
}

std::string ProgramProcess::printed() const
{
    return ChildProcess::readOutputFile(outputFile(".stdout")) +
           ChildProcess::readOutputFile(outputFile(".stderr"));
}

bool ProgramProcess::endsCleanly(std::chrono::milliseconds limit)
{
    const auto status = process_.waitFor(limit);
    if (!status) {
        return fail("the program did not end");
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        return fail("the program ended with " + ChildProcess::describeStatus(*status));
    }
    if (const std::string output = printed(); !output.empty()) {
        error_ = "the program printed: " + output;
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> ProgramProcess::executable(pid_t pid)
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::chrono::duration<double>> ProgramProcess::cpuTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) {
        return std::nullopt;
    }
    // The command name may hold spaces and parentheses: fields count from
    // the last ')'. utime and stime are fields 14 and 15, the 12th and 13th
    // after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 0; i < 11 && fields >> field; ++i) {
    }
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system)) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(double(user + system) / double(::sysconf(_SC_CLK_TCK)));
}

} // namespace tavvik
