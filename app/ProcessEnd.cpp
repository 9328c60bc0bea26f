/*
 * Ends the process with a last line on standard error. A direct call, an expired deadline and a
 * failing exit() all meet in now(). install() makes the shared Watchdog and its detached thread;
 * after() and cancel() edit the deadlines under its mutex and wake that thread, which sleeps until
 * the earliest one. Until install() has run the watchdog pointer is null, so deadlines are
 * refused, while now() still works on plain standard error.
 */
#include "app/ProcessEnd.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tavvik {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> ending = false;
std::atomic<int> lineDescriptor = STDERR_FILENO;

struct Pending {
    Clock::time_point when;
    int status = 0;
    ProcessEnd::Line line;
};

// Made once and never freed: the watchdog waits on it while exit() runs
// the static destructors.
struct Watchdog {
    std::mutex mutex;
    std::condition_variable changed;
    // Ordered by handle, not by time, so watch() has to search for the earliest entry.
    std::map<ProcessEnd::Deadline, Pending> pending;
    ProcessEnd::Deadline next = 0;
    ProcessEnd::Line failedExitLine;
};
std::atomic<Watchdog*> watchdog = nullptr;

// Carries on after short writes and interrupted calls. Any other failure is dropped, since the
// process is ending and has nowhere to report it.
void writeAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        written += std::size_t(n);
    }
}

// Rescans after each wake-up, so a spurious one is harmless and a cancelled or sooner deadline
// counts at once. With handle 0 due in 5000 ms and handle 1 in 1500 ms, it waits for handle 1.
void watch(Watchdog& dog)
{
    std::unique_lock lock(dog.mutex);
    for (;;) {
        if (dog.pending.empty()) {
            dog.changed.wait(lock);
            continue;
        }
        auto first = dog.pending.begin();
        for (auto it = dog.pending.begin(); it != dog.pending.end(); ++it) {
            if (it->second.when < first->second.when) {
                first = it;
            }
        }
        // A copy: the deadline may be cancelled, and erased, meanwhile.
        const Clock::time_point when = first->second.when;
        if (Clock::now() < when) {
            dog.changed.wait_until(lock, when);
            continue;
        }
        const Pending due = first->second;
        // The line's callback runs unlocked: the mutex is not recursive, and a callback that used
        // after() or cancel() would deadlock.
        lock.unlock();
        ProcessEnd::now(due.status, due.line ? due.line() : std::string());
    }
}

extern "C" void onExit(int status, void*)
{
    if (status == 0) {
        return;
    }
    Watchdog* dog = watchdog.load();
    ProcessEnd::Line line;
    // The callback is copied under the lock and called outside it, as in watch().
    if (dog) {
        const std::lock_guard lock(dog->mutex);
        line = dog->failedExitLine;
    }
    ProcessEnd::now(status, line ? line() : std::string());
}

} // namespace

void ProcessEnd::install()
{
    if (watchdog.load()) {
        return;
    }
    const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    // If the duplicate cannot be made, lines go to STDERR_FILENO itself.
    if (fd >= 0) {
        lineDescriptor.store(fd);
    }
    auto* dog = new Watchdog;
    watchdog.store(dog);
    std::thread([dog] { watch(*dog); }).detach();
}

void ProcessEnd::now(int status, const std::string& line)
{
    if (ending.exchange(true)) {
        // Another thread is ending the process with its own line.
        for (;;) {
            ::pause();
        }
    }
    writeAll(lineDescriptor.load(), line);
    ::_exit(status);
}

ProcessEnd::Deadline ProcessEnd::after(std::chrono::milliseconds limit, int status, Line line)
{
    Watchdog* dog = watchdog.load();
    if (!dog) {
        return -1;
    }
    const std::lock_guard lock(dog->mutex);
    const Deadline deadline = dog->next++;
    dog->pending[deadline] = Pending{Clock::now() + limit, status, std::move(line)};
    dog->changed.notify_all();
    return deadline;
}

void ProcessEnd::cancel(Deadline deadline)
{
    Watchdog* dog = watchdog.load();
    if (!dog) {
        return;
    }
    const std::lock_guard lock(dog->mutex);
    dog->pending.erase(deadline);
    dog->changed.notify_all();
}

void ProcessEnd::catchFailedExits(Line line)
{
    Watchdog* dog = watchdog.load();
    if (dog) {
        const std::lock_guard lock(dog->mutex);
        // Handlers registered with on_exit() add up, so replacing a line must not register
        // another.
        const bool first = !dog->failedExitLine;
        dog->failedExitLine = std::move(line);
        if (!first) {
            return;
        }
    }
    ::on_exit(onExit, nullptr);
}

} // namespace tavvik
