#include "app/ProcessLifetime.h"

#include "app/QtMessageRouter.h"
#include "app/StandardErrorCapture.h"

#include <QSocketNotifier>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tavvik {

namespace {

using Clock = std::chrono::steady_clock;
using Phase = ProcessLifetime::Phase;

constexpr int caughtSignals[] = {SIGTERM, SIGINT, SIGHUP};
// What the signal pipe carries: a signal came, or the deadlines changed.
constexpr char signalByte = 1;
constexpr char wakeByte = 2;

// Made once and never freed: the supervisor waits on it while exit() runs
// the static destructors. Everything but the descriptors under `mutex`.
struct Lifetime {
    std::mutex mutex;
    ProcessLifetime::Limits limits;
    Phase phase = Phase::starting;
    // The two deadlines there are: the display's answer while the platform
    // starts, and the teardown after a signal or the end of the loop.
    std::optional<Clock::time_point> answerBy;
    std::optional<Clock::time_point> teardownBy;
    int teardownStatus = 0;
    // What Qt said while the platform started, what it tries, and where
    // standard error went meanwhile.
    bool platformStarting = false;
    QStringList startMessages;
    ProcessLifetime::Displays displays;
    StandardErrorCapture capture;
    // The display the window goes on, and the one it was shown on.
    QString display;
    QString shownOn;
    // The handler writes to the signal pipe and the supervisor reads it, so
    // that a signal is seen even while the main thread is stuck in a library;
    // the supervisor passes it on to the loop's pipe, which the loop reads.
    int signalRead = -1;
    int signalWrite = -1;
    int loopRead = -1;
    int loopWrite = -1;
};

std::atomic<bool> endBegun = false;
std::atomic<int> lineDescriptor = STDERR_FILENO;
std::atomic<Lifetime*> lifetime = nullptr;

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

std::string local8Bit(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

void wake(const Lifetime& life)
{
    [[maybe_unused]] const ssize_t written = ::write(life.signalWrite, &wakeByte, 1);
}

// The lines, each under the mutex. Until the window has been shown the
// display never answered as a display: it took the connection and closed it.
QString lossLine(const Lifetime& life)
{
    if (life.shownOn.isEmpty()) {
        return QtMessageRouter::closedLine(life.startMessages, life.displays.platforms,
                                           life.displays.xDisplay, life.displays.waylandDisplay);
    }
    return QtMessageRouter::displayLostLine(life.shownOn);
}

QString noAnswerLine(const Lifetime& life)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(life.limits.displayAnswer);
    return QtMessageRouter::noAnswerLine(life.startMessages, life.displays.platforms, life.displays.xDisplay,
                                         life.displays.waylandDisplay, int(seconds.count()));
}

QString platformFailureLine(const Lifetime& life)
{
    if (!life.platformStarting) {
        return lossLine(life);
    }
    return QtMessageRouter::platformFailureLine(life.startMessages, life.capture.output());
}

// Makes the line under the mutex and ends the process with it. Standard
// error is put back under the lock too: the main thread may be ending the
// platform's start meanwhile.
[[noreturn]] void endWith(int status, QString (*line)(const Lifetime&))
{
    std::string text;
    if (Lifetime* life = lifetime.load()) {
        const std::lock_guard lock(life->mutex);
        text = local8Bit(line(*life));
        life->capture.restore();
    }
    ProcessLifetime::now(status, text);
}

void armTeardown(Lifetime& life, int status)
{
    if (life.teardownBy || life.limits.teardown.count() <= 0) {
        return;
    }
    life.teardownBy = Clock::now() + life.limits.teardown;
    life.teardownStatus = status;
}

extern "C" void onTerminationSignal(int)
{
    // Only async-signal-safe calls here; errno is the interrupted code's.
    const int savedErrno = errno;
    if (const Lifetime* life = lifetime.load()) {
        // A full pipe already holds a wake-up: a lost byte changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(life->signalWrite, &signalByte, 1);
    }
    errno = savedErrno;
}

extern "C" void onExit(int status, void*)
{
    if (status == 0) {
        return;
    }
    // Past the platform's start, Qt's platform plugins call exit() when the
    // display goes away.
    endWith(status, lossLine);
}

// Runs `change` under the mutex; nothing before install().
template <typename Change>
void whenInstalled(Change change)
{
    if (Lifetime* life = lifetime.load()) {
        const std::lock_guard lock(life->mutex);
        change(*life);
    }
}

// Under the mutex.
void enter(Lifetime& life, Phase phase)
{
    if (life.phase == Phase::starting && phase > Phase::starting) {
        // Registered only now, so that it runs before the exit handlers and
        // static destructors registered while starting (handlers run last
        // registered first).
        ::on_exit(onExit, nullptr);
    }
    life.phase = std::max(life.phase, phase);
    if (life.phase >= Phase::running && life.shownOn.isEmpty()) {
        life.shownOn = life.display;
    }
}

void onSignal(Lifetime& life)
{
    std::unique_lock lock(life.mutex);
    if (life.phase == Phase::starting) {
        // Nothing runs yet that needs an orderly end.
        lock.unlock();
        ProcessLifetime::now(0, {});
    }
    [[maybe_unused]] const ssize_t written = ::write(life.loopWrite, &signalByte, 1);
    armTeardown(life, 0);
}

void supervise(Lifetime& life)
{
    for (;;) {
        int timeout = -1;
        {
            std::unique_lock lock(life.mutex);
            const auto now = Clock::now();
            if (life.answerBy && *life.answerBy <= now) {
                lock.unlock();
                endWith(ProcessLifetime::displayFailureStatus, noAnswerLine);
            }
            if (life.teardownBy && *life.teardownBy <= now) {
                const int status = life.teardownStatus;
                lock.unlock();
                ProcessLifetime::now(status, {});
            }
            std::optional<Clock::time_point> next = life.answerBy;
            if (life.teardownBy && (!next || *life.teardownBy < *next)) {
                next = life.teardownBy;
            }
            if (next) {
                // Rounded up, so that the wait never ends just short of it.
                timeout = int(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count());
            }
        }
        pollfd readable{life.signalRead, POLLIN, 0};
        if (::poll(&readable, 1, timeout) <= 0) {
            continue;
        }
        char bytes[64];
        const ssize_t n = ::read(life.signalRead, bytes, sizeof bytes);
        if (n > 0 && std::find(bytes, bytes + n, signalByte) != bytes + n) {
            onSignal(life);
        }
    }
}

} // namespace

bool ProcessLifetime::install()
{
    return install(Limits{});
}

bool ProcessLifetime::install(Limits limits)
{
    if (lifetime.load()) {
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
    const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
        lineDescriptor.store(fd);
    }
    auto* life = new Lifetime;
    life->limits = limits;
    life->signalRead = ends[0];
    life->signalWrite = ends[1];
    life->loopRead = loopEnds[0];
    life->loopWrite = loopEnds[1];
    lifetime.store(life);
    std::thread([life] {
        // Named, so that it can be told apart among the process's threads.
        ::pthread_setname_np(::pthread_self(), "tavvik-lifetime");
        supervise(*life);
    }).detach();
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

void ProcessLifetime::setPhase(Phase phase)
{
    whenInstalled([phase](Lifetime& life) { enter(life, phase); });
}

void ProcessLifetime::beginEnding(int status)
{
    whenInstalled([status](Lifetime& life) {
        enter(life, Phase::ending);
        armTeardown(life, status);
        wake(life);
    });
}

void ProcessLifetime::beginPlatformStart(const Displays& displays)
{
    whenInstalled([&displays](Lifetime& life) {
        life.platformStarting = true;
        life.startMessages.clear();
        life.displays = displays;
        if (!QtMessageRouter::messagesRequested()) {
            life.capture.begin();
        }
        life.answerBy = Clock::now() + life.limits.displayAnswer;
        wake(life);
    });
}

void ProcessLifetime::endPlatformStart()
{
    whenInstalled([](Lifetime& life) {
        life.platformStarting = false;
        life.startMessages.clear();
        life.capture.restore();
        life.answerBy.reset();
        wake(life);
    });
}

void ProcessLifetime::setDisplay(const QString& display)
{
    whenInstalled([&display](Lifetime& life) { life.display = display; });
}

void ProcessLifetime::heard(const QString& qtMessage)
{
    whenInstalled([&qtMessage](Lifetime& life) {
        if (life.platformStarting) {
            life.startMessages.append(qtMessage);
        }
    });
}

void ProcessLifetime::displayLost()
{
    endWith(displayFailureStatus, lossLine);
}

void ProcessLifetime::platformFailed()
{
    endWith(displayFailureStatus, platformFailureLine);
}

void ProcessLifetime::now(int status, const std::string& line)
{
    if (endBegun.exchange(true)) {
        // Another thread is ending the process with its own line.
        for (;;) {
            ::pause();
        }
    }
    writeAll(lineDescriptor.load(), line);
    ::_exit(status);
}

ProcessLifetime::SignalWatcher::SignalWatcher(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    const Lifetime* life = lifetime.load();
    if (!life) {
        return;
    }
    notifier_ = new QSocketNotifier(life->loopRead, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

void ProcessLifetime::SignalWatcher::drain()
{
    const int readEnd = lifetime.load()->loopRead;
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
