// The real program when its display stops answering or goes away: on a
// private X display (scripts/services/display.sh) and a private compositor
// (scripts/services/compositor.sh) of its own, started for each case, stopped
// (SIGSTOP) or killed under the program; and a Wayland socket that takes the
// connection and never reads. Each case ends with one exact line and status 1,
// or with status 0 and nothing printed when a signal ends it.

#include "testing/harness/ChildProcess.h"
#include "testing/harness/ProgramProcess.h"
#include "testing/harness/RunningProgram.h"
#include "testing/harness/TestEnvironment.h"
#include "testing/harness/WaylandDesktopDriver.h"
#include "testing/harness/X11DesktopDriver.h"
#include "tests/e2e/DesktopProgramTest.h"
#include "tests/support/Poll.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

// Generous bounds for a busy machine; none of them is what is tested.
constexpr auto serviceLimit = 60s;
constexpr auto conditionLimit = 20s;
// The program gives a silent display 5 s, a signal 1.5 s: these are far past.
constexpr auto silentDisplayLimit = 30s;
constexpr auto signalLimit = 15s;

enum class Platform { x11, wayland };
enum class Moment { startUp, running, playing };

std::string platformName(Platform platform)
{
    return platform == Platform::x11 ? "X11" : "Wayland";
}

std::string momentName(Moment moment)
{
    switch (moment) {
    case Moment::startUp:
        return "at start-up";
    case Moment::running:
        return "while running, stopped";
    case Moment::playing:
        return "while running with sound";
    }
    return {};
}

std::string signalName(int signal)
{
    return signal == 0 ? "no signal" : std::string(sigabbrev_np(signal));
}

// Whether process `pid` has a handler for `signal` now: from then on the
// program has it in hand, whatever else it is doing.
bool catches(pid_t pid, int signal)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signal - 1)) & 1U;
        }
    }
    return false;
}

// A Wayland socket that takes every connection and never reads from it.
class SilentSocket {
public:
    explicit SilentSocket(const std::filesystem::path& path) : path_(path)
    {
        std::filesystem::remove(path_);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        listening_ = fd_ >= 0 && path_.string().size() < sizeof address.sun_path &&
                     ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 16) == 0;
    }
    ~SilentSocket()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        std::filesystem::remove(path_);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    bool listening() const { return listening_; }

    // Waits up to `limit` for a client, then closes its connection and the
    // socket; false if none came.
    bool closeOnFirstClient(std::chrono::milliseconds limit)
    {
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, int(limit.count())) != 1) {
            return false;
        }
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return false;
        }
        ::close(client);
        ::close(fd_);
        fd_ = -1;
        return true;
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool listening_ = false;
};

// A private display or compositor that its script starts in a folder of its
// own, whose server a case may stop, continue or kill; stopped again when it
// goes, with this process's display variables as they were.
class PrivateDesktop {
public:
    PrivateDesktop(Platform platform, std::filesystem::path dir) : platform_(platform), dir_(std::move(dir))
    {}
    ~PrivateDesktop()
    {
        if (serverPid_ > 0) {
            ::kill(serverPid_, SIGCONT);
        }
        if (!script_.empty()) {
            ChildProcess::run({"bash", script_, "stop", dir_.string()},
                              {dir_ / "stop.log", dir_ / "stop.log"}, serviceLimit);
        }
    }
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // Starts the server and points this process's display variables, and so
    // the program's and the driver's, at it.
    bool start(std::string& error)
    {
        const bool x11 = platform_ == Platform::x11;
        const auto script =
            TestEnvironment::required(x11 ? "TAVVIK_DISPLAY_SCRIPT" : "TAVVIK_COMPOSITOR_SCRIPT",
                                      "the script that starts the desktop", error);
        if (!script) {
            return false;
        }
        script_ = *script;
        std::filesystem::create_directories(dir_.parent_path());
        std::string failure;
        if (!ChildProcess::run({"bash", script_, "start", dir_.string()},
                               {dir_.string() + ".start.log", dir_.string() + ".start.log"}, serviceLimit,
                               &failure)) {
            error = "the private desktop did not start: " + failure + "; see " + dir_.string() + ".start.log";
            return false;
        }
        auto values = TestEnvironment::readEnvironmentFile(dir_ / "env");
        const std::string pidKey = x11 ? "DISPLAY_XVFB_PID" : "COMPOSITOR_SWAY_PID";
        serverPid_ = values.count(pidKey) ? std::stoi(values[pidKey]) : -1;
        const ScopedEnvironmentVariable envFile(x11 ? "TAVVIK_DISPLAY_ENV" : "TAVVIK_COMPOSITOR_ENV",
                                                (dir_ / "env").string());
        if (x11) {
            x11_ = X11DesktopDriver::fromEnvironment(error);
        } else {
            wayland_ = WaylandDesktopDriver::fromEnvironment(error);
        }
        return serverPid_ > 0 && (x11_ || wayland_);
    }

    DesktopDriver& driver() { return x11_ ? static_cast<DesktopDriver&>(*x11_) : *wayland_; }

    // The display as the program's lines name it.
    std::string name() const
    {
        const char* variable = platform_ == Platform::x11 ? "DISPLAY" : "WAYLAND_DISPLAY";
        const char* value = std::getenv(variable);
        return (platform_ == Platform::x11 ? "X display \"" : "Wayland display \"") +
               std::string(value ? value : "") + "\"";
    }

    void signalServer(int signal) const { ::kill(serverPid_, signal); }

private:
    Platform platform_;
    std::filesystem::path dir_;
    std::string script_;
    pid_t serverPid_ = -1;
    std::optional<X11DesktopDriver> x11_;
    std::optional<WaylandDesktopDriver> wayland_;
};

class DisplayLossTest : public DesktopProgramTest {
protected:
    // The display variables of this process, put back after each case.
    struct SavedDisplay {
        ScopedEnvironmentVariable display{"DISPLAY", value("DISPLAY")};
        ScopedEnvironmentVariable wayland{"WAYLAND_DISPLAY", value("WAYLAND_DISPLAY")};
        ScopedEnvironmentVariable sway{"SWAYSOCK", value("SWAYSOCK")};
        ScopedEnvironmentVariable platform{"QT_QPA_PLATFORM", std::nullopt};

        static std::optional<std::string> value(const char* name)
        {
            const char* set = std::getenv(name);
            return set ? std::optional<std::string>(set) : std::nullopt;
        }
    };

    std::filesystem::path caseDir(const std::string& name) { return outputDir_ / "display-loss" / name; }

    // Whether the program's stream is up on the sound server.
    bool playing()
    {
        const auto listing = outputDir_ / "sink-inputs.out";
        return ChildProcess::run({"pactl", "list", "short", "sink-inputs"}, {listing, {}}, 10s) &&
               !ChildProcess::readOutputFile(listing).empty();
    }

    // Launches the program on `desktop` and brings it to `moment`'s state.
    void launchTo(Moment moment, RunningProgram& app, PrivateDesktop& desktop)
    {
        ASSERT_TRUE(app.launch({executable_})) << app.error();
        if (moment == Moment::playing) {
            ASSERT_TRUE(desktop.driver().key("space")) << desktop.driver().error();
            ASSERT_TRUE(Poll::until([this] { return playing(); }, conditionLimit))
                << "no stream on the server";
        }
    }

    void expectEnd(ProgramProcess& program, std::chrono::milliseconds limit, int status,
                   const std::string& printed)
    {
        const auto ended = program.process().waitFor(limit);
        ASSERT_TRUE(ended) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == status)
            << ChildProcess::describeStatus(*ended);
        EXPECT_EQ(program.printed(), printed);
    }

    // Starts the program on a Wayland socket that takes the connection and
    // closes it, with `preload`, if any, as its LD_PRELOAD: one line and
    // status 1.
    void expectClosedAtStartUp(const std::string& tag, const std::optional<std::string>& preload)
    {
        const SavedDisplay saved;
        const auto path = caseDir(tag + ".socket");
        std::filesystem::create_directories(path.parent_path());
        SilentSocket socket(path);
        ASSERT_TRUE(socket.listening()) << std::strerror(errno);
        ::setenv("WAYLAND_DISPLAY", path.c_str(), 1);
        ::unsetenv("DISPLAY");
        ProgramProcess program(outputDir_, tag);
        std::optional<ScopedEnvironmentVariable> preloaded;
        if (preload) {
            preloaded.emplace("LD_PRELOAD", *preload);
        }
        ASSERT_TRUE(program.start({executable_})) << program.error();
        preloaded.reset();
        ASSERT_TRUE(socket.closeOnFirstClient(conditionLimit)) << "the program did not connect";
        expectEnd(program, signalLimit, 1,
                  "tavvik: cannot open a window: Wayland display \"" + path.string() +
                      "\" closed the connection\n");
    }
};

struct SilentCase {
    Platform platform;
    Moment moment;
    // 0: none, and the program must give up on the display by itself.
    int signal;
};

// A display that takes the connection and then says nothing, at start-up or
// while the program runs: the program gives up on it by itself at start-up,
// and a signal ends it at any moment, without waiting for the display, and
// its sound with it.
TEST_F(DisplayLossTest, ASilentDisplayGivesOneLineAndASignalEndsTheProgramAtAnyMoment)
{
    std::vector<SilentCase> cases;
    for (const Platform platform : {Platform::x11, Platform::wayland}) {
        for (const int signal : {0, SIGTERM, SIGINT, SIGHUP}) {
            cases.push_back({platform, Moment::startUp, signal});
        }
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            cases.push_back({platform, Moment::running, signal});
        }
        cases.push_back({platform, Moment::playing, SIGTERM});
        cases.push_back({platform, Moment::playing, SIGHUP});
    }
    for (const SilentCase& silent : cases) {
        const std::string name = platformName(silent.platform) + " " + momentName(silent.moment) + ", " +
                                 signalName(silent.signal);
        SCOPED_TRACE(name);
        const std::string tag = "silent-" + std::to_string(&silent - cases.data());
        const SavedDisplay saved;
        // At start-up on Wayland, a socket that never reads; elsewhere the
        // desktop's server, stopped.
        std::unique_ptr<SilentSocket> socket;
        std::unique_ptr<PrivateDesktop> desktop;
        std::string displayName;
        if (silent.platform == Platform::wayland && silent.moment == Moment::startUp) {
            const auto path = caseDir(tag + ".socket");
            std::filesystem::create_directories(path.parent_path());
            socket = std::make_unique<SilentSocket>(path);
            ASSERT_TRUE(socket->listening()) << std::strerror(errno);
            ::setenv("WAYLAND_DISPLAY", path.c_str(), 1);
            ::unsetenv("DISPLAY");
            displayName = "Wayland display \"" + path.string() + "\"";
        } else {
            desktop = std::make_unique<PrivateDesktop>(silent.platform, caseDir(tag));
            std::string error;
            ASSERT_TRUE(desktop->start(error)) << error;
            displayName = desktop->name();
        }

        if (silent.moment == Moment::startUp) {
            if (desktop) {
                desktop->signalServer(SIGSTOP);
            }
            ProgramProcess program(outputDir_, tag);
            ASSERT_TRUE(program.start({executable_})) << program.error();
            if (silent.signal == 0) {
                expectEnd(program, silentDisplayLimit, 1,
                          "tavvik: cannot open a window: " + displayName + " did not answer in 5 seconds\n");
                continue;
            }
            ASSERT_TRUE(Poll::until([&] { return catches(program.pid(), silent.signal); }, conditionLimit));
            program.process().signal(silent.signal);
            expectEnd(program, signalLimit, 0, "");
            continue;
        }

        RunningProgram app(desktop->driver(), outputDir_, tag);
        launchTo(silent.moment, app, *desktop);
        if (HasFatalFailure()) {
            return;
        }
        desktop->signalServer(SIGSTOP);
        app.process().signal(silent.signal);
        expectEnd(app, signalLimit, 0, "");
        if (silent.moment == Moment::playing) {
            EXPECT_TRUE(Poll::until([this] { return !playing(); }, conditionLimit)) << "the stream stayed";
        }
    }
}

// A display that goes away while the program starts (the X server killed
// while it is stopped, a Wayland socket that takes the connection and closes
// it) or runs, idle or playing: exactly one line and status 1, every time,
// whichever of Qt's threads or libraries sees it first. Each case runs a few
// times, since which one does comes and goes.
TEST_F(DisplayLossTest, ALostDisplayIsOneLineAndStatusOneEveryTime)
{
    constexpr int runs = 4;
    for (const Platform platform : {Platform::x11, Platform::wayland}) {
        for (const Moment moment : {Moment::startUp, Moment::running, Moment::playing}) {
            for (int run = 0; run < runs; ++run) {
                SCOPED_TRACE(platformName(platform) + " " + momentName(moment) + ", run " +
                             std::to_string(run));
                const std::string tag = "lost-" + platformName(platform) + "-" + std::to_string(int(moment)) +
                                        "-" + std::to_string(run);
                const SavedDisplay saved;
                if (platform == Platform::wayland && moment == Moment::startUp) {
                    expectClosedAtStartUp(tag, std::nullopt);
                    if (HasFatalFailure()) {
                        return;
                    }
                    continue;
                }
                PrivateDesktop desktop(platform, caseDir(tag));
                std::string error;
                ASSERT_TRUE(desktop.start(error)) << error;
                if (moment == Moment::startUp) {
                    desktop.signalServer(SIGSTOP);
                    ProgramProcess program(outputDir_, tag);
                    ASSERT_TRUE(program.start({executable_})) << program.error();
                    ASSERT_TRUE(Poll::until([&] { return catches(program.pid(), SIGTERM); }, conditionLimit));
                    desktop.signalServer(SIGKILL);
                    expectEnd(program, signalLimit, 1,
                              "tavvik: cannot open a window: cannot connect to " + desktop.name() + "\n");
                    continue;
                }
                RunningProgram app(desktop.driver(), outputDir_, tag);
                launchTo(moment, app, desktop);
                if (HasFatalFailure()) {
                    return;
                }
                desktop.signalServer(SIGKILL);
                expectEnd(app, signalLimit, 1, "tavvik: lost the connection to " + desktop.name() + "\n");
                if (moment == Moment::playing) {
                    EXPECT_TRUE(Poll::until([this] { return !playing(); }, conditionLimit))
                        << "the stream stayed";
                }
            }
        }
    }
}

// Qt's Wayland plugin starts even when the compositor closed the connection
// before it announced anything, and leaves its event threads to end the
// process; on a busy machine the main thread went on to make the window on
// the compositor it never got, and died of it. Here those threads are held
// in libwayland for good, as a loaded machine may hold them for a while.
TEST_F(DisplayLossTest, AWaylandDisplayClosedAtStartUpIsOneLineWhileQtsEventThreadsAreHeld)
{
    std::string error;
    const auto hold = TestEnvironment::required("TAVVIK_WAYLAND_EVENT_HOLD",
                                                "the library that holds Qt's Wayland event threads", error);
    ASSERT_TRUE(hold) << error;
    expectClosedAtStartUp("closed-held", *hold);
}

} // namespace
} // namespace tavvik
