// One metronome per session: a second launch on the session bus brings the
// running window forward and ends with status 0, printing nothing, while
// the first clicks on through it on its grid; without a session bus each
// launch runs alone. On the X display with a window manager that minimises,
// and on the headless Wayland compositor, where the launcher's activation
// token moves the focus. A session bus that restarts under the first
// leaves it the one that later launches find.

#include "testing/harness/ChildProcess.h"
#include "testing/harness/ProgramProcess.h"
#include "testing/harness/RunningProgram.h"
#include "testing/harness/SessionBus.h"
#include "testing/harness/TestEnvironment.h"
#include "testing/harness/WaylandDesktopDriver.h"
#include "tests/e2e/ClickRecording.h"
#include "tests/e2e/DesktopProgramTest.h"
#include "tests/support/Poll.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

constexpr auto exitLimit = 5s;
// A bound for a busy machine on something the test waits for, not tests.
constexpr auto stuckAnswerLimit = 20s;
// 120 BPM, the tempo every launch starts at.
constexpr std::int64_t beatFrames = 22050;

// Where the session bus was, a socket that takes connections and never
// answers, as a daemon stopped right after binding its address.
class SilentBusSocket {
public:
    explicit SilentBusSocket(const std::filesystem::path& path) : path_(path)
    {
        // A killed daemon's file is in the way, as it is for the next one.
        std::filesystem::remove(path_);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 16) != 0) {
            error_ = std::string("cannot listen at ") + path_.string() + ": " + std::strerror(errno);
        }
    }
    ~SilentBusSocket()
    {
        for (const int fd : {client_, listener_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    SilentBusSocket(const SilentBusSocket&) = delete;
    SilentBusSocket& operator=(const SilentBusSocket&) = delete;

    // Waits up to `limit` for a client to connect and send its first bytes,
    // which get no answer.
    bool clientWaits(std::chrono::milliseconds limit)
    {
        if (!error_.empty()) {
            return false;
        }
        pollfd pending{listener_, POLLIN, 0};
        if (::poll(&pending, 1, static_cast<int>(limit.count())) != 1 ||
            (client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
            error_ = "no client connected";
            return false;
        }
        pollfd sent{client_, POLLIN, 0};
        char bytes[256];
        if (::poll(&sent, 1, static_cast<int>(limit.count())) != 1 ||
            ::recv(client_, bytes, sizeof(bytes), 0) <= 0) {
            error_ = "the client sent nothing";
            return false;
        }
        return true;
    }

    const std::string& error() const { return error_; }

private:
    std::filesystem::path path_;
    int listener_ = -1;
    int client_ = -1;
    std::string error_;
};

template <typename Driver>
class SecondLaunchFixture : public DesktopProgramFixture<Driver> {
protected:
    using Base = DesktopProgramFixture<Driver>;

    // Starts the first launch's metronome, runs `before`, then a second
    // launch, which must end at once, cleanly, then `after`, all while the
    // clicks are recorded: every one of them stays on the grid that Start
    // began.
    void secondLaunchWhileClicking(const std::string& name, const std::function<void()>& before,
                                   const std::function<void()>& after)
    {
        ProgramProcess second(Base::outputDir_, name);
        recordClicks(
            Base::outputDir_ / ("recording-" + name + ".raw"),
            [&] {
                ASSERT_TRUE(Base::desktop_->key("space")) << Base::desktop_->error();
                before();
                ASSERT_TRUE(second.start({Base::executable_})) << second.error();
                EXPECT_TRUE(second.endsCleanly(exitLimit)) << second.error();
                after();
            },
            1500ms, [] {}, beatFrames, 3);
    }

    static bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = exitLimit)
    {
        return Poll::until(done, limit, 50ms);
    }
};

class X11SecondLaunchTest : public SecondLaunchFixture<X11DesktopDriver> {
protected:
    std::string windowState(const RunningProgram& first)
    {
        return desktop_->property(first.window(), "WM_STATE").value_or("");
    }

    // Hides the first (Ctrl+H), and waits until the window manager has.
    void minimise(const RunningProgram& first)
    {
        ASSERT_TRUE(desktop_->key("ctrl+h")) << desktop_->error();
        ASSERT_TRUE(until([&] { return windowState(first).find("Iconic") != std::string::npos; }))
            << windowState(first);
        ASSERT_NE(desktop_->activeWindow(), first.window());
    }

    // The first window comes back, normal and active.
    void expectBack(const RunningProgram& first)
    {
        EXPECT_TRUE(until([&] {
            return windowState(first).find("Normal") != std::string::npos &&
                   desktop_->activeWindow() == first.window();
        })) << "the first window is not back and active: "
            << windowState(first);
    }
};

TEST_F(X11SecondLaunchTest, ASecondLaunchBringsTheMinimisedMetronomeBackAndEnds)
{
    RunningProgram first(*desktop_, outputDir_, "second-launch-first");
    ASSERT_TRUE(first.launch({executable_})) << first.error();
    secondLaunchWhileClicking(
        "second-launch-x11", [&] { minimise(first); }, [&] { expectBack(first); });
    // Still one window, and it still answers.
    EXPECT_EQ(desktop_->visibleWindows(first.pid(), "Tavvik").size(), 1u)
        << desktop_->describeWindows("Tavvik");
    ASSERT_TRUE(desktop_->key("ctrl+q")) << desktop_->error();
    EXPECT_TRUE(first.endsCleanly(exitLimit)) << first.error();
}

TEST_F(X11SecondLaunchTest, WithoutASessionBusEachLaunchRunsAlone)
{
    const ScopedEnvironmentVariable bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", desktop_->runtimeDirectory());
    RunningProgram first(*desktop_, outputDir_, "alone-first");
    ASSERT_TRUE(first.launch({executable_})) << first.error();
    RunningProgram second(*desktop_, outputDir_, "alone-second");
    ASSERT_TRUE(second.launch({executable_})) << second.error();
    for (RunningProgram* app : {&second, &first}) {
        ASSERT_TRUE(desktop_->activate(app->window())) << desktop_->error();
        ASSERT_TRUE(desktop_->key("ctrl+q")) << desktop_->error();
        EXPECT_TRUE(app->endsCleanly(exitLimit)) << app->error();
    }
}

// A first metronome that holds the name and never answers (stopped, as a
// debugger stops it) holds a launch up for a few seconds at most: then the
// launch runs alone, rather than leave the user with no metronome.
TEST_F(X11SecondLaunchTest, AFirstThatNeverAnswersHoldsALaunchUpOnlyBriefly)
{
    RunningProgram first(*desktop_, outputDir_, "stuck-first");
    ASSERT_TRUE(first.launch({executable_})) << first.error();
    first.process().signal(SIGSTOP);
    RunningProgram second(*desktop_, outputDir_, "stuck-second");
    // Its window must come up within the driver's usual limit.
    const bool launched = second.launch({executable_});
    first.process().signal(SIGCONT);
    ASSERT_TRUE(launched) << second.error();
    // Let go, the first answers the call it missed and comes forward, at a
    // moment of its own: wait for that, so that it cannot take the focus
    // from under a key meant for the second.
    EXPECT_TRUE(until([&] { return desktop_->activeWindow() == first.window(); }, stuckAnswerLimit))
        << "the first never answered the launch it missed";
    for (RunningProgram* app : {&first, &second}) {
        ASSERT_TRUE(desktop_->activate(app->window())) << desktop_->error();
        ASSERT_TRUE(desktop_->key("ctrl+q")) << desktop_->error();
        EXPECT_TRUE(app->endsCleanly(exitLimit)) << app->error();
    }
}

// The session's bus restarted at the same address three times while the
// metronome runs: each time the first takes its name back, and a launch
// after that brings the minimised window back and ends.
TEST_F(X11SecondLaunchTest, AfterTheSessionBusRestartsASecondLaunchStillFindsTheFirst)
{
    struct Restart {
        const char* what;
        int signal;
        // Before the daemon comes back, a socket at its address takes the
        // connection and never answers (a daemon stopped as it starts): the
        // window must answer meanwhile.
        bool silentFirst;
    };
    const Restart restarts[] = {
        {"killed, its socket file left behind", SIGKILL, false},
        {"ended, its socket file removed", SIGTERM, false},
        {"killed, and a socket that never answers in its place", SIGKILL, true},
    };
    SessionBus bus(outputDir_ / "restarted-bus");
    std::string error;
    ASSERT_TRUE(bus.start(error)) << error;
    const ScopedEnvironmentVariable address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    RunningProgram first(*desktop_, outputDir_, "bus-restart-first");
    ASSERT_TRUE(first.launch({executable_})) << first.error();
    ASSERT_TRUE(bus.waitForName(TAVVIK_BUS_NAME, stuckAnswerLimit, error)) << error;
    int run = 0;
    for (const Restart& restart : restarts) {
        SCOPED_TRACE(std::string("the bus ") + restart.what);
        ASSERT_TRUE(bus.stop(restart.signal, error)) << error;
        if (restart.silentFirst) {
            SilentBusSocket silent(bus.socketPath());
            ASSERT_TRUE(silent.clientWaits(stuckAnswerLimit)) << silent.error();
            minimise(first);
        }
        ASSERT_TRUE(bus.start(error)) << error;
        ASSERT_TRUE(bus.waitForName(TAVVIK_BUS_NAME, stuckAnswerLimit, error))
            << "the first never took its name back: " << error;
        if (!restart.silentFirst) {
            minimise(first);
        }
        if (HasFatalFailure()) {
            return;
        }
        ProgramProcess second(outputDir_, "bus-restart-second-" + std::to_string(++run));
        ASSERT_TRUE(second.start({executable_})) << second.error();
        EXPECT_TRUE(second.endsCleanly(exitLimit)) << second.error();
        expectBack(first);
        EXPECT_EQ(desktop_->visibleWindows(first.pid(), "Tavvik").size(), 1u)
            << desktop_->describeWindows("Tavvik");
    }
    // It printed nothing while its bus was gone, and still ends cleanly.
    ASSERT_TRUE(desktop_->key("ctrl+q")) << desktop_->error();
    EXPECT_TRUE(first.endsCleanly(exitLimit)) << first.error();
}

using WaylandSecondLaunchTest = SecondLaunchFixture<WaylandDesktopDriver>;

// sway does not minimise: another window takes the focus instead (a
// metronome with no session bus, so one of its own), and the second launch
// carries the token a launcher would have asked the compositor for.
TEST_F(WaylandSecondLaunchTest, ASecondLaunchWithTheLaunchersTokenTakesTheFocusBack)
{
    std::string error;
    const auto tokenTool = TestEnvironment::required("TAVVIK_ACTIVATION_TOKEN_TOOL", "the token tool", error);
    ASSERT_TRUE(tokenTool) << error;
    RunningProgram first(*desktop_, outputDir_, "wayland-second-launch-first");
    ASSERT_TRUE(first.launch({executable_})) << first.error();
    const auto focused = [&] {
        const auto top = desktop_->toplevel(first.window());
        return top && top->focused;
    };
    std::optional<RunningProgram> other;
    std::optional<ScopedEnvironmentVariable> launcherToken;
    secondLaunchWhileClicking(
        "second-launch-wayland",
        [&] {
            {
                // No bus named, and none in the runtime folder, where D-Bus
                // looks next.
                const ScopedEnvironmentVariable bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
                const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", desktop_->runtimeDirectory());
                other.emplace(*desktop_, outputDir_, "wayland-second-launch-other");
                ASSERT_TRUE(other->launch({executable_})) << other->error();
            }
            ASSERT_TRUE(until([&] { return !focused(); })) << "the other window never took the focus";
            const auto tokenOut = outputDir_ / "activation-token.out";
            const auto tokenErr = outputDir_ / "activation-token.err";
            std::string why;
            ASSERT_TRUE(ChildProcess::run({*tokenTool}, {tokenOut, tokenErr}, exitLimit, &why))
                << why << ChildProcess::readOutputFile(tokenErr);
            std::string token = ChildProcess::readOutputFile(tokenOut);
            while (!token.empty() && token.back() == '\n') {
                token.pop_back();
            }
            ASSERT_FALSE(token.empty());
            launcherToken.emplace("XDG_ACTIVATION_TOKEN", token);
        },
        [&] { EXPECT_TRUE(until(focused)) << desktop_->describeWindows("Tavvik"); });
    launcherToken.reset();
    ASSERT_TRUE(other) << "the other window never opened";
    EXPECT_EQ(desktop_->visibleWindows(first.pid(), "Tavvik").size(), 1u);
    for (RunningProgram* app : {&*other, &first}) {
        ASSERT_TRUE(desktop_->close(app->window())) << desktop_->error();
        EXPECT_TRUE(app->endsCleanly(exitLimit)) << app->error();
    }
}

} // namespace
} // namespace tavvik
