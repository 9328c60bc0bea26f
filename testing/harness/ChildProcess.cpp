/*
 * Spawns a helper program, polls for its end and collects its wait status. `pid_` carries the
 * state: it is positive from a successful start() until the child is reaped, not merely until it
 * exits, and signalling, waiting and starting again all depend on it. stop() and run() are built
 * from those steps, and the destructor kills and reaps a child still held.
 */
#include "testing/harness/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace tavvik {
namespace {

// Ties the spawn structures to a scope, so that each return from start() releases them; a copy
// would destroy them twice.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

std::string pathOrNull(const std::filesystem::path& path)
{
    return path.empty() ? std::string("/dev/null") : path.string();
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // A wait interrupted by a signal is repeated, or the killed child would stay a zombie.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Output& output)
{
    if (pid_ > 0 || argv.empty()) {
        error_ = argv.empty() ? "empty argument vector" : "already running";
        return false;
    }
    SpawnSetup setup;
    const std::string stdoutPath = pathOrNull(output.stdoutPath);
    const std::string stderrPath = pathOrNull(output.stderrPath);
    // A child that reads its input meets end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // One shared descriptor keeps both streams in one file in order; opened twice, each would have
    // its own offset and overwrite the other's text.
    if (stderrPath == stdoutPath) {
        posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }

    // The child must stop on the signals stop() sends even if the test runner
    // ignores or blocks them.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    // Without these flags the spawn ignores both signal sets.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    // The spawn finds the end of the arguments by this null; the pointers before it borrow from
    // `argv`.
    args.push_back(nullptr);

    pid_t pid = -1;
    // The error comes back as the result, not in errno. `pid_` is set only after success, so a
    // failed start leaves the object ready for another.
    const int result = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
    if (result != 0) {
        error_ = "cannot run " + argv[0] + ": " + std::strerror(result);
        return false;
    }
    pid_ = pid;
    error_.clear();
    return true;
}

void ChildProcess::signal(int signal) const
{
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds limit)
{
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // Polled without blocking, and before the deadline is checked: a limit of 0 still looks
        // once, and a child that ended during the last sleep is still reported.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            // Once reaped, the number may go to another process, so it must not be signalled
            // again.
            pid_ = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProcess::stop(int signal, std::chrono::milliseconds limit)
{
    if (pid_ <= 0) {
        return false;
    }
    this->signal(signal);
    if (const auto status = waitFor(limit)) {
        // For SIGTERM, a child that dies of it or handles it and exits with 0 gives true; one that
        // exits with 3 gives false.
        return (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) ||
               (WIFSIGNALED(*status) && WTERMSIG(*status) == signal);
    }
    this->signal(SIGKILL);
    // Reaps the killed child, so stop() can take up to twice `limit`.
    waitFor(limit);
    return false;
}

bool ChildProcess::run(const std::vector<std::string>& argv, const Output& output,
                       std::chrono::milliseconds limit, std::string* error)
{
    ChildProcess child;
    if (!child.start(argv, output)) {
        if (error) {
            *error = child.error();
        }
        return false;
    }
    const auto status = child.waitFor(limit);
    // On a timeout, leaving this function destroys `child`, which kills and reaps it.
    if (!status) {
        if (error) {
            *error = argv[0] + " did not finish in time";
        }
        return false;
    }
    const bool ok = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    // This is the raw status: on Linux, exit code 1 reads as 256 here, where describeStatus()
    // would say "exit status 1".
    if (!ok && error) {
        *error = argv[0] + " failed with wait status " + std::to_string(*status);
    }
    return ok;
}

std::string ChildProcess::readOutputFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ChildProcess::describeStatus(int status)
{
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "wait status " + std::to_string(status);
}

} // namespace tavvik
