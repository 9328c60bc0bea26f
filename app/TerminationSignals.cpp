#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tavvik {

namespace {

constexpr int caughtSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends: the handler writes, the main loop reads.
int readEnd = -1;
int writeEnd = -1;

extern "C" void onTerminationSignal(int)
{
    // Only async-signal-safe calls here; errno is the interrupted code's.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up: a lost byte changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

bool TerminationSignals::install()
{
    if (readEnd >= 0) {
        return true;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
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

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    if (readEnd < 0) {
        return;
    }
    notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

TerminationSignals::~TerminationSignals() = default;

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
