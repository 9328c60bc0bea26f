// The application shell of the real program on the X test display, from
// outside: the menu bar's keys beside the panel's, the signals that end a
// session, and the displays and platforms that cannot be opened.

#include "testing/harness/BeatGrid.h"
#include "testing/harness/ChildProcess.h"
#include "testing/harness/PanelPicture.h"
#include "testing/harness/RecorderProcess.h"
#include "testing/harness/RecordingAnalysis.h"
#include "testing/harness/RunningProgram.h"
#include "testing/harness/TestEnvironment.h"
#include "tests/e2e/ClickRecording.h"
#include "tests/e2e/DesktopProgramTest.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

constexpr auto exitLimit = 5s;
constexpr auto windowLimit = 10s;
// Past the Start/Stop button's 0.12 s change and a refresh.
constexpr auto settle = 300ms;

class ShellEndToEndTest : public DesktopProgramTest {
protected:
    // Whether the Start/Stop plate shows Stop (red) rather than Start (green).
    static std::optional<bool> showsRunning(RunningProgram& app, const std::string& shot)
    {
        std::this_thread::sleep_for(settle);
        const QImage panel = app.panelShot(shot);
        if (panel.isNull()) {
            return std::nullopt;
        }
        const QColor plate =
            panel.pixelColor(PanelPicture::startStopButton.x - 150, PanelPicture::startStopButton.y);
        if (plate.red() > plate.green() + 40) {
            return true;
        }
        if (plate.green() > plate.red() + 40) {
            return false;
        }
        return std::nullopt;
    }

    // The read-out's digits, below the beat dot that flashes while running.
    static QImage digits(RunningProgram& app, const std::string& shot)
    {
        constexpr int belowTheDot = 24;
        std::this_thread::sleep_for(settle);
        const QImage readOut = PanelPicture::readOut(app.panelShot(shot));
        return readOut.copy(0, belowTheDot, readOut.width(), readOut.height() - belowTheDot);
    }

    bool waitForWindow(int pid, const std::string& title, bool shown)
    {
        const auto deadline = std::chrono::steady_clock::now() + windowLimit;
        do {
            if (desktop_->visibleWindows(pid, title).empty() != shown) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
};

// Alt pressed alone, a menu opened with F10 and left with Escape: space and
// the arrows still work the metronome, stopped and running alike.
TEST_F(ShellEndToEndTest, TheMenuBarLeavesSpaceAndTheArrowsToThePanel)
{
    RunningProgram app(*desktop_, outputDir_, "menu-keys");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    const QImage at120 = digits(app, "120");
    for (const bool running : {false, true}) {
        const std::string state = running ? "running" : "stopped";
        SCOPED_TRACE(state);
        ASSERT_EQ(showsRunning(app, state), running);
        for (const std::string leave : {"alt", "F10 Escape"}) {
            SCOPED_TRACE(leave);
            if (leave == "alt") {
                key("alt");
            } else {
                key("F10");
                std::this_thread::sleep_for(settle);
                key("Escape");
            }
            key("Up");
            EXPECT_GT(PanelPicture::differingPixels(at120, digits(app, state + "-121")), 100)
                << "Up did not reach the panel";
            key("Down");
            EXPECT_EQ(PanelPicture::differingPixels(at120, digits(app, state + "-120")), 0)
                << "Down did not reach the panel";
            key("space");
            EXPECT_EQ(showsRunning(app, state + "-toggled"), !running) << "space did not reach the panel";
            key("space");
            EXPECT_EQ(showsRunning(app, state + "-back"), running);
        }
        if (!running) {
            key("space");
        }
    }

    // F10 opens the first menu with About ready for Return.
    key("F10");
    std::this_thread::sleep_for(settle);
    key("Return");
    ASSERT_TRUE(waitForWindow(app.pid(), "About Tavvik", true)) << "F10 and Return showed no About panel";
    const auto about = desktop_->visibleWindows(app.pid(), "About Tavvik");
    ASSERT_FALSE(about.empty());
    ASSERT_TRUE(desktop_->activate(about.front())) << desktop_->error();
    key("Return");
    ASSERT_TRUE(waitForWindow(app.pid(), "About Tavvik", false)) << "the About panel stayed";

    // Ctrl+Q quits with a menu open, as the item says.
    ASSERT_TRUE(desktop_->activate(app.window())) << desktop_->error();
    key("F10");
    std::this_thread::sleep_for(settle);
    key("ctrl+q");
    EXPECT_TRUE(app.endsCleanly(exitLimit)) << app.error();
}

// Qt's own warnings stay off the terminal in a session that goes right:
// no runtime directory in the environment, fast clicks on a menu title. Asked
// for with QT_LOGGING_RULES, Qt's messages do show.
TEST_F(ShellEndToEndTest, NothingIsPrintedUnlessQtsMessagesAreAskedFor)
{
    // Along the menu bar, in window coordinates: the Options title.
    constexpr int optionsMenuX = 85;
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked for" : "not asked for");
        const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
        const ScopedEnvironmentVariable rules(
            "QT_LOGGING_RULES", asked ? std::optional<std::string>("qt.qpa.*=true") : std::nullopt);
        RunningProgram app(*desktop_, outputDir_, asked ? "messages-asked" : "messages-quiet");
        launch(app);
        if (HasFatalFailure()) {
            return;
        }
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(desktop_->click(app.window(), optionsMenuX, app.panelTop() / 2)) << desktop_->error();
        }
        std::this_thread::sleep_for(settle);
        key("Escape");
        key("ctrl+q");
        if (asked) {
            ASSERT_TRUE(app.process().waitFor(exitLimit)) << "the program did not end";
            EXPECT_NE(app.printed(), "") << "QT_LOGGING_RULES showed nothing";
        } else {
            EXPECT_TRUE(app.endsCleanly(exitLimit)) << app.error();
        }
    }
}

// A session that logs out sends SIGTERM: the program ends as Quit ends it,
// every click before it whole and on the grid, and nothing after it.
TEST_F(ShellEndToEndTest, SigtermWhileRunningEndsAsQuitDoesAndNothingSoundsAfter)
{
    RunningProgram app(*desktop_, outputDir_, "sigterm");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    constexpr auto afterTheEnd = 1s;
    bool ended = false;
    const auto samples = recordClicks(
        outputDir_ / "recording-sigterm.raw", [&] { key("space"); }, 1300ms,
        [&] {
            app.process().signal(SIGTERM);
            ended = app.endsCleanly(exitLimit);
            std::this_thread::sleep_for(afterTheEnd);
        },
        22050, 2);
    EXPECT_TRUE(ended) << app.error();
    // The recording ran on after the end, and all of that stayed silent.
    const auto tail = std::int64_t(44100 * 0.8);
    ASSERT_GT(std::int64_t(samples.size()), tail + 44100);
    const auto lastSound = std::find_if(samples.rbegin(), samples.rend(), [](float s) { return s != 0.0f; });
    ASSERT_NE(lastSound, samples.rend()) << "nothing was heard";
    EXPECT_GE(lastSound - samples.rbegin(), tail) << "sound in the last 0.8 s, after the program ended";
}

// glibc's setenv may free the environment's array while another thread's
// getenv walks it: the program changes its environment before its first
// thread starts, from its start to Quit with the metronome run, and on a
// display that fails.
TEST_F(ShellEndToEndTest, TheEnvironmentChangesOnlyBeforeTheFirstThread)
{
    std::string error;
    const auto guard = TestEnvironment::required("TAVVIK_ENVIRONMENT_CHANGE_GUARD",
                                                 "the library that tells of environment changes", error);
    ASSERT_TRUE(guard) << error;
    const ScopedEnvironmentVariable preload("LD_PRELOAD", *guard);
    {
        RunningProgram app(*desktop_, outputDir_, "environment");
        launch(app);
        if (HasFatalFailure()) {
            return;
        }
        key("space");
        std::this_thread::sleep_for(settle);
        key("space");
        key("ctrl+q");
        EXPECT_TRUE(app.endsCleanly(exitLimit)) << app.error();
    }
    const ScopedEnvironmentVariable display("DISPLAY", "not a display");
    const auto err = outputDir_ / "environment-failing.stderr";
    ChildProcess child;
    ASSERT_TRUE(child.start({executable_}, {outputDir_ / "environment-failing.stdout", err}))
        << child.error();
    const auto status = child.waitFor(exitLimit);
    ASSERT_TRUE(status) << "did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << ChildProcess::describeStatus(*status);
    const std::string printed = ChildProcess::readOutputFile(err);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

// Qt's -display names the X display when DISPLAY is not set, as --help says.
TEST_F(ShellEndToEndTest, TheDisplayOptionOpensTheWindowWithoutDisplaySet)
{
    const std::string display = std::getenv("DISPLAY");
    RunningProgram app(*desktop_, outputDir_, "display-option");
    {
        // Only for the program: the tools that watch it still use DISPLAY.
        const ScopedEnvironmentVariable unsetDisplay("DISPLAY", std::nullopt);
        ASSERT_TRUE(app.start({executable_, "-display", display})) << app.error();
    }
    ASSERT_TRUE(desktop_->findWindow(app.pid(), "Tavvik", windowLimit)) << desktop_->error() << app.printed();
    app.process().signal(SIGTERM);
    EXPECT_TRUE(app.endsCleanly(exitLimit)) << app.error();
}

struct FailingDisplay {
    std::string name;
    std::optional<std::string> display;
    std::optional<std::string> waylandDisplay;
    std::vector<std::string> arguments;
    std::string reason;
};

// A display that does not answer, refuses, or is no display at all, and a
// platform that cannot be loaded: one line, status 1, never an abort.
TEST_F(ShellEndToEndTest, DisplaysAndPlatformsThatFailGiveOneLineAndStatusOne)
{
    // An X server that refuses clients without its cookie.
    const auto cookie = outputDir_ / "refusing.xauth";
    std::filesystem::remove(cookie);
    int refusing = 0;
    for (int number = 400; number < 500 && refusing == 0; ++number) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
            refusing = number;
        }
    }
    ASSERT_NE(refusing, 0) << "no free display number";
    const std::string refusingName = ":" + std::to_string(refusing);
    ASSERT_TRUE(ChildProcess::run(
        {"xauth", "-f", cookie.string(), "add", refusingName, ".", "0123456789abcdef0123456789abcdef"}, {},
        5s));
    ChildProcess server;
    ASSERT_TRUE(server.start({"Xvfb", refusingName, "-auth", cookie.string(), "-nolisten", "tcp"},
                             {outputDir_ / "refusing.log", outputDir_ / "refusing.log"}))
        << server.error();
    const auto socket = "/tmp/.X11-unix/X" + std::to_string(refusing);
    const auto deadline = std::chrono::steady_clock::now() + windowLimit;
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(std::filesystem::exists(socket)) << "the refusing X server did not start";
    const ScopedEnvironmentVariable noCookie("XAUTHORITY", (outputDir_ / "no-cookie").string());

    const std::string prefix = "tavvik: cannot open a window: ";
    const std::vector<FailingDisplay> cases = {
        {"unset", std::nullopt, std::nullopt, {}, "no display to show it on (DISPLAY is not set)"},
        {"unreachable", ":4094", std::nullopt, {}, "cannot connect to X display \":4094\""},
        {"garbage", "not a display", std::nullopt, {}, "cannot connect to X display \"not a display\""},
        {"refused",
         refusingName,
         std::nullopt,
         {},
         "X display \"" + refusingName + "\" refused the connection: "},
        {"bogus platform",
         ":4094",
         std::nullopt,
         {"-platform", "bogus"},
         "Qt has no platform plugin \"bogus\""},
        {"dead Wayland socket",
         std::nullopt,
         (outputDir_ / "no-compositor").string(),
         {},
         "cannot connect to Wayland display \""},
    };
    for (const FailingDisplay& failing : cases) {
        SCOPED_TRACE(failing.name);
        const ScopedEnvironmentVariable display("DISPLAY", failing.display);
        const ScopedEnvironmentVariable wayland("WAYLAND_DISPLAY", failing.waylandDisplay);
        const ScopedEnvironmentVariable platform("QT_QPA_PLATFORM", std::nullopt);
        std::vector<std::string> argv{executable_};
        argv.insert(argv.end(), failing.arguments.begin(), failing.arguments.end());
        const auto out = outputDir_ / ("failing-" + std::to_string(&failing - cases.data()) + ".stdout");
        const auto err = outputDir_ / ("failing-" + std::to_string(&failing - cases.data()) + ".stderr");
        ChildProcess child;
        ASSERT_TRUE(child.start(argv, {out, err})) << child.error();
        const auto status = child.waitFor(exitLimit);
        ASSERT_TRUE(status) << "did not end";
        // Exited, not killed by SIGABRT: no core.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << ChildProcess::describeStatus(*status);
        EXPECT_EQ(ChildProcess::readOutputFile(out), "");
        const std::string printed = ChildProcess::readOutputFile(err);
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_EQ(printed.rfind(prefix + failing.reason, 0), 0u) << printed;
        EXPECT_LT(printed.size(), 300u) << printed;
    }
    server.stop(SIGTERM, 5s);
}

} // namespace
} // namespace tavvik
