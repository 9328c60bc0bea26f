#include "app/ProcessLifetime.h"

#include "app/QtMessageRouter.h"

#include <QCoreApplication>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tavvik;
using namespace std::chrono_literals;

namespace {

struct Ended {
    bool ended = false;
    int status = 0;
    std::string printed;
};

// The cases run in a process of their own: this program again, started
// with the case's name in caseVariable; main() runs it and never returns.
constexpr const char* caseVariable = "TAVVIK_PROCESS_LIFETIME_CASE";

// Runs case `name` in a child process with its standard error caught, and
// waits up to `limit` for the child to end: what it printed and how it ended.
Ended inChild(const std::string& name, std::chrono::milliseconds limit = 10s)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string variable = std::string(caseVariable) + "=" + name;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    Ended result;
    if (spawned != 0) {
        ::close(ends[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{ends[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        result.printed.append(buffer, std::size_t(n));
    }
    ::close(ends[0]);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(child, &result.status, WNOHANG) == child) {
            result.ended = true;
            return result;
        }
        std::this_thread::sleep_for(5ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return result;
}

std::string describe(const Ended& ended)
{
    if (!ended.ended) {
        return "did not end; printed: " + ended.printed;
    }
    return "wait status " + std::to_string(ended.status) + "; printed: " + ended.printed;
}

bool exitedWith(const Ended& ended, int status)
{
    return ended.ended && WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == status;
}

// Stands for the static destructors that must not run on a quick end.
void sayDestroyed()
{
    const char text[] = "destructors ran\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
}

// Long enough that a second writer would be caught in the middle of it.
std::string longLine()
{
    return "tavvik: " + std::string(3000, 'x') + "\n";
}

void waitForEver()
{
    for (;;) {
        ::pause();
    }
}

// The limits the cases run with: short, so that they end soon.
constexpr ProcessLifetime::Limits shortLimits{200ms, 300ms};

// The line of a display lost while running on X display ":81".
std::string lostLine()
{
    return QtMessageRouter::displayLostLine(QtMessageRouter::displayName("xcb", ":81", "")).toStdString();
}

// The line of an X display ":9" that never answered within shortLimits.
std::string noAnswerLine()
{
    return QtMessageRouter::noAnswerLine({}, "xcb", ":9", "", 0).toStdString();
}

// What each case runs in its own process.
void manyThreadsEnd()
{
    ProcessLifetime::install();
    std::atexit(sayDestroyed);
    std::atomic<bool> go = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&go] {
            while (!go.load()) {
            }
            ProcessLifetime::now(3, longLine());
        });
    }
    go = true;
    waitForEver();
}

void standardErrorMoved()
{
    ProcessLifetime::install();
    const int elsewhere = ::open("/dev/null", O_WRONLY);
    ::dup2(elsewhere, STDERR_FILENO);
    ProcessLifetime::now(1, "seen\n");
}

// A platform that answered in time, then the loop returning with status 5.
void teardownLimit()
{
    ProcessLifetime::install(shortLimits);
    std::atexit(sayDestroyed);
    ProcessLifetime::beginPlatformStart({"xcb", ":9", ""});
    ProcessLifetime::endPlatformStart();
    ProcessLifetime::setPhase(ProcessLifetime::Phase::shown);
    ProcessLifetime::beginEnding(5);
    waitForEver();
}

// A platform whose display took the connection and never answered.
void displayNeverAnswers()
{
    ProcessLifetime::install(shortLimits);
    std::atexit(sayDestroyed);
    ProcessLifetime::beginPlatformStart({"xcb", ":9", ""});
    waitForEver();
}

void exitFromAThread(int status, ProcessLifetime::Phase phase)
{
    ProcessLifetime::install();
    std::atexit(sayDestroyed);
    ProcessLifetime::setDisplay(QtMessageRouter::displayName("xcb", ":81", ""));
    ProcessLifetime::setPhase(phase);
    std::thread([status] { std::exit(status); }).detach();
    waitForEver();
}

void signalWithStuckLoop(int signal, bool watched)
{
    ProcessLifetime::install(shortLimits);
    std::atexit(sayDestroyed);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    std::optional<ProcessLifetime::SignalWatcher> watcher;
    if (watched) {
        ProcessLifetime::setPhase(ProcessLifetime::Phase::shown);
        watcher.emplace([] { sayDestroyed(); });
    }
    ::raise(signal);
    // Stuck, as in a display's connect: the loop never runs.
    waitForEver();
}

std::string signalCase(int signal, bool watched)
{
    return "signal " + std::to_string(signal) + (watched ? " watched" : " unwatched");
}

std::map<std::string, std::function<void()>> cases()
{
    std::map<std::string, std::function<void()>> all = {
        {"many threads", manyThreadsEnd},
        {"stderr moved", standardErrorMoved},
        {"teardown", teardownLimit},
        {"no answer", displayNeverAnswers},
        {"exit 1", [] { exitFromAThread(1, ProcessLifetime::Phase::running); }},
        {"exit 0", [] { exitFromAThread(0, ProcessLifetime::Phase::running); }},
        {"exit 2 starting", [] { exitFromAThread(2, ProcessLifetime::Phase::starting); }},
    };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (const bool watched : {true, false}) {
            all[signalCase(signal, watched)] = [signal, watched] { signalWithStuckLoop(signal, watched); };
        }
    }
    return all;
}

} // namespace

class ProcessLifetimeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // This process watches signals as a running program does, with no
    // teardown limit: it must live on.
    void initTestCase()
    {
        QVERIFY(ProcessLifetime::install({5s, 0ms}));
        ProcessLifetime::setPhase(ProcessLifetime::Phase::shown);
    }

    // Many threads ending the process at once: one line, the first one's
    // status, and no destructors.
    void theFirstOfManyThreadsEndsTheProcessWithOneLine()
    {
        // A second writer gets in now and then, not every time: many tries.
        for (int attempt = 0; attempt < 30; ++attempt) {
            const Ended ended = inChild("many threads");
            QVERIFY2(exitedWith(ended, 3), describe(ended).c_str());
            QCOMPARE(ended.printed.size(), longLine().size());
            QCOMPARE(QString::fromStdString(ended.printed), QString::fromStdString(longLine()));
        }
    }

    // The line reaches the standard error the process had at install, even
    // while the descriptor points elsewhere (as during the platform start).
    void theLineGoesToStandardErrorAsItWasAtInstall()
    {
        const Ended ended = inChild("stderr moved");
        QVERIFY2(exitedWith(ended, 1), describe(ended).c_str());
        QCOMPARE(QString::fromStdString(ended.printed), QStringLiteral("seen\n"));
    }

    // A limit ends the process with its status and its line made when it
    // falls due; the display's answer limit is taken back once the platform
    // is up.
    void aLimitEndsTheProcessUnlessCancelled()
    {
        const Ended ended = inChild("teardown");
        QVERIFY2(exitedWith(ended, 5), describe(ended).c_str());
        QCOMPARE(QString::fromStdString(ended.printed), QString());

        const Ended silent = inChild("no answer");
        QVERIFY2(exitedWith(silent, ProcessLifetime::displayFailureStatus), describe(silent).c_str());
        QCOMPARE(QString::fromStdString(silent.printed), QString::fromStdString(noAnswerLine()));
    }

    // An exit() that fails, from another thread, as a platform plugin calls
    // it: the line and the status, no destructors. An exit with 0 goes on as
    // usual, and so does a failed one before the platform is up (a refused
    // command line).
    void aFailedExitFromAnyThreadLeavesTheLine()
    {
        const Ended failed = inChild("exit 1");
        QVERIFY2(exitedWith(failed, 1), describe(failed).c_str());
        QCOMPARE(QString::fromStdString(failed.printed), QString::fromStdString(lostLine()));

        const Ended clean = inChild("exit 0");
        QVERIFY2(exitedWith(clean, 0), describe(clean).c_str());
        QCOMPARE(QString::fromStdString(clean.printed), QStringLiteral("destructors ran\n"));

        const Ended refused = inChild("exit 2 starting");
        QVERIFY2(exitedWith(refused, 2), describe(refused).c_str());
        QCOMPARE(QString::fromStdString(refused.printed), QStringLiteral("destructors ran\n"));
    }

    // Each signal ends a process whose main thread never gets back to its
    // loop, with status 0 and nothing printed; and at once when no loop
    // watches yet.
    void aSignalEndsAProcessWhoseLoopIsStuck_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("watched");
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            QTest::addRow("%s, loop stuck", sigabbrev_np(signal)) << signal << true;
            QTest::addRow("%s, no loop yet", sigabbrev_np(signal)) << signal << false;
        }
    }

    void aSignalEndsAProcessWhoseLoopIsStuck()
    {
        QFETCH(int, signal);
        QFETCH(bool, watched);
        const Ended ended = inChild(signalCase(signal, watched));
        QVERIFY2(exitedWith(ended, 0), describe(ended).c_str());
        QCOMPARE(QString::fromStdString(ended.printed), QString());
    }

    // Each signal reaches the main loop as one call, and the process lives on.
    void eachSignalEndsThroughTheLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void eachSignalEndsThroughTheLoop()
    {
        QFETCH(int, signal);
        int calls = 0;
        const ProcessLifetime::SignalWatcher watcher([&calls] { ++calls; });
        QVERIFY(::raise(signal) == 0);
        // Not inside the handler: only once the loop runs.
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
    }

    // One that comes before the loop watches, while the window is being
    // made, is not lost.
    void aSignalBeforeTheWatcherWaits()
    {
        QVERIFY(::raise(SIGTERM) == 0);
        int calls = 0;
        const ProcessLifetime::SignalWatcher watcher([&calls] { ++calls; });
        QTRY_COMPARE(calls, 1);
        QTest::qWait(50);
        QCOMPARE(calls, 1);
    }
};

int main(int argc, char** argv)
{
    if (const char* name = std::getenv(caseVariable)) {
        const auto all = cases();
        if (const auto found = all.find(name); found != all.end()) {
            found->second();
        }
        ::_exit(99);
    }
    // The in-process cases need the loop.
    QCoreApplication application(argc, argv);
    ProcessLifetimeTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "ProcessLifetimeTest.moc"
