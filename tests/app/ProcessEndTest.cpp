#include "app/ProcessEnd.h"

#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tavvik;
using namespace std::chrono_literals;

namespace {

struct Ended {
    bool ended = false;
    int status = 0;
    std::string printed;
};

// Runs `body` in a child process with its standard error caught, and waits
// up to `limit` for the child to end: what it printed and how it ended.
Ended inChild(const std::function<void()>& body, std::chrono::milliseconds limit = 10s)
{
    int ends[2];
    if (::pipe(ends) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        body();
        ::_exit(99);
    }
    ::close(ends[1]);
    Ended result;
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

} // namespace

class ProcessEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Many threads ending the process at once: one line, the first one's
    // status, and no destructors.
    void theFirstOfManyThreadsEndsTheProcessWithOneLine()
    {
        // A second writer gets in now and then, not every time: many tries.
        for (int attempt = 0; attempt < 30; ++attempt) {
            const Ended ended = inChild([] {
                ProcessEnd::install();
                std::atexit(sayDestroyed);
                std::atomic<bool> go = false;
                std::vector<std::thread> threads;
                for (int i = 0; i < 8; ++i) {
                    threads.emplace_back([&go] {
                        while (!go.load()) {
                        }
                        ProcessEnd::now(3, longLine());
                    });
                }
                go = true;
                waitForEver();
            });
            QVERIFY(exitedWith(ended, 3));
            QCOMPARE(ended.printed.size(), longLine().size());
            QCOMPARE(QString::fromStdString(ended.printed), QString::fromStdString(longLine()));
        }
    }

    // The line reaches the standard error the process had at install, even
    // while the descriptor points elsewhere (as during the platform start).
    void theLineGoesToStandardErrorAsItWasAtInstall()
    {
        const Ended ended = inChild([] {
            ProcessEnd::install();
            const int elsewhere = ::open("/dev/null", O_WRONLY);
            ::dup2(elsewhere, STDERR_FILENO);
            ProcessEnd::now(1, "seen\n");
        });
        QVERIFY(exitedWith(ended, 1));
        QCOMPARE(QString::fromStdString(ended.printed), QStringLiteral("seen\n"));
    }

    // A deadline ends the process with its line made when it falls due; one
    // taken back does nothing.
    void aDeadlineEndsTheProcessUnlessCancelled()
    {
        const Ended ended = inChild([] {
            ProcessEnd::install();
            std::atexit(sayDestroyed);
            const ProcessEnd::Deadline cancelled = ProcessEnd::after(20ms, 4, [] { return "cancelled\n"; });
            ProcessEnd::cancel(cancelled);
            ProcessEnd::after(200ms, 5, [] { return "due\n"; });
            waitForEver();
        });
        QVERIFY(exitedWith(ended, 5));
        QCOMPARE(QString::fromStdString(ended.printed), QStringLiteral("due\n"));
    }

    // An exit() that fails, from another thread, as a platform plugin calls
    // it: the line and the status, no destructors. An exit with 0 goes on as
    // usual.
    void aFailedExitFromAnyThreadLeavesTheLine()
    {
        const Ended failed = inChild([] {
            ProcessEnd::install();
            std::atexit(sayDestroyed);
            ProcessEnd::catchFailedExits([] { return "lost\n"; });
            std::thread([] { std::exit(1); }).detach();
            waitForEver();
        });
        QVERIFY(exitedWith(failed, 1));
        QCOMPARE(QString::fromStdString(failed.printed), QStringLiteral("lost\n"));

        const Ended clean = inChild([] {
            ProcessEnd::install();
            std::atexit(sayDestroyed);
            ProcessEnd::catchFailedExits([] { return "lost\n"; });
            std::exit(0);
        });
        QVERIFY(exitedWith(clean, 0));
        QCOMPARE(QString::fromStdString(clean.printed), QStringLiteral("destructors ran\n"));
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
        const Ended ended = inChild([signal, watched] {
            ProcessEnd::install();
            std::atexit(sayDestroyed);
            TerminationSignals::endProcessWithin(300ms);
            TerminationSignals::install();
            int argc = 1;
            char name[] = "test";
            char* argv[] = {name, nullptr};
            QCoreApplication application(argc, argv);
            std::optional<TerminationSignals> watcher;
            if (watched) {
                watcher.emplace([] { sayDestroyed(); });
            }
            ::raise(signal);
            // Stuck, as in a display's connect: the loop never runs.
            waitForEver();
        });
        QVERIFY(exitedWith(ended, 0));
        QCOMPARE(QString::fromStdString(ended.printed), QString());
    }
};

QTEST_APPLESS_MAIN(ProcessEndTest)
#include "ProcessEndTest.moc"
