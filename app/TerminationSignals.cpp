#include "app/TerminationSignals.h"

#include "app/ProcessEnd.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tavvik {

namespace {

constexpr int caughtSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler writes to the signal pipe and a thread of ours reads it, so
// that a signal is seen even while the main thread is stuck in a library
// (connecting to a display that does not answer); that thread passes it on
// to the loop's pipe, which the main loop reads.
int signalReadEnd = -1;
int writeEnd = -1;
int readEnd = -1;
int loopWriteEnd = -1;
// Zero until endProcessWithin(); then how long a signal leaves the main
// thread to end the process before the watchdog ends it.
std::atomic<long long> graceMilliseconds = 0;
// Whether a watcher on the main loop will see the signal.
std::atomic<int> watchers = 0;

extern "C" void onTerminationSignal(int)
{
    // Only async-signal-safe calls here; errno is the interrupted code's.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up: a lost byte changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

void passSignalsOn()
{
    bool deadlineSet = false;
    for (;;) {
        pollfd signalled{signalReadEnd, POLLIN, 0};
        if (::poll(&signalled, 1, -1) < 0) {
            continue;
        }
        char bytes[64];
        if (::read(signalReadEnd, bytes, sizeof bytes) <= 0) {
            continue;
        }
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(loopWriteEnd, &byte, 1);
        const long long grace = graceMilliseconds.load();
        if (grace > 0 && watchers.load() == 0) {
            // Still starting, or already past the loop: nothing runs yet, or
            // any more, that needs an orderly end.
            ProcessEnd::now(0, {});
        }
        if (grace > 0 && !deadlineSet) {
            deadlineSet = true;
            ProcessEnd::after(std::chrono::milliseconds(grace), 0);
        }
    }
}

} // namespace

bool TerminationSignals::install()
{
    if (readEnd >= 0) {
        return true;
    }
    int ends[2];
    int loopEnds[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    if (::pipe2(loopEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    signalReadEnd = ends[0];
    writeEnd = ends[1];
    readEnd = loopEnds[0];
    loopWriteEnd = loopEnds[1];
    std::thread(passSignalsOn).detach();
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: Qt's and the sound library's own waits carry on.
    action.sa_flags = SA_RESTART;
    for (const int signal : caughtSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    return true;
}

void TerminationSignals::endProcessWithin(std::chrono::milliseconds grace)
{
    graceMilliseconds.store(grace.count());
}

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    if (readEnd < 0) {
        return;
    }
    notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    ++watchers;
}

TerminationSignals::~TerminationSignals()
{
    if (notifier_) {
        --watchers;
    }
}

void TerminationSignals::drain()
{
    char bytes[64];
    bool caught = false;
    for (;;) {
        const ssize_t n = ::read(readEnd, bytes, sizeof bytes);
        if (n > 0) {
            caught = true;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    if (caught && onSignal_) {
        onSignal_();
    }
}

} // namespace tavvik
