// The real program on a headless desktop: started as a user starts it,
// driven with the mouse and keys from outside, heard through the private
// sound server's null sink, and ended with Ctrl+Q or the close button.

#include "testing/harness/ChildProcess.h"
#include "testing/harness/PanelPicture.h"
#include "testing/harness/RunningProgram.h"
#include "testing/harness/SoundServer.h"
#include "testing/harness/TestEnvironment.h"
#include "testing/harness/X11DesktopDriver.h"
#include "tests/e2e/ClickRecording.h"
#include "tests/e2e/DesktopProgramTest.h"
#include "tests/support/Poll.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

using App = RunningProgram;
constexpr auto startStopButton = PanelPicture::startStopButton;
constexpr auto tempo60 = PanelPicture::presetButtons[0];
constexpr auto tempo100 = PanelPicture::presetButtons[2];
// The menu bar's titles, left to right, in window coordinates along the bar.
constexpr int applicationMenuX = 28;
constexpr int optionsMenuX = 85;
// How long a window may take to appear, and the program to end.
constexpr auto windowLimit = 10s;
constexpr auto exitLimit = 5s;

class AppEndToEndTest : public DesktopProgramTest {
protected:
    std::filesystem::path output(const std::string& name) const { return outputDir_ / name; }

    // Waits for the program to end by itself and expects status 0 and
    // nothing printed.
    static void expectCleanExit(App& app) { EXPECT_TRUE(app.endsCleanly(exitLimit)) << app.error(); }

    static QImage panelShot(App& app, const std::string& name)
    {
        QImage panel = app.panelShot(name);
        EXPECT_FALSE(panel.isNull()) << app.error();
        return panel;
    }

    // The shared recording check, with the file in this test's folder.
    void recordClicks(const std::string& name, const std::function<void()>& start,
                      std::chrono::milliseconds duration, const std::function<void()>& stop,
                      std::int64_t interval, std::size_t atLeast, bool accented = true)
    {
        tavvik::recordClicks(output("recording-" + name + ".raw"), start, duration, stop, interval, atLeast,
                             accented);
    }
};

TEST_F(AppEndToEndTest, TheWindowIsTitledFixedAt420By262AndCentred)
{
    App app(*desktop_, outputDir_, "window");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(desktop_->title(app.window()).value_or(""), "Tavvik");
    EXPECT_EQ(app.geometry().width, PanelPicture::size().width());
    // The menu bar and nothing else above the panel.
    EXPECT_GT(app.panelTop(), 10);
    EXPECT_LT(app.panelTop(), 60);

    const auto hints = desktop_->sizeHints(app.window());
    ASSERT_TRUE(hints) << desktop_->error();
    EXPECT_EQ(hints->minimumWidth, app.geometry().width);
    EXPECT_EQ(hints->minimumHeight, app.geometry().height);
    EXPECT_EQ(hints->maximumWidth, hints->minimumWidth);
    EXPECT_EQ(hints->maximumHeight, hints->minimumHeight);

    // The frame, title bar included, sits in the middle of the screen.
    const auto frame = desktop_->frameExtents(app.window());
    const auto screen = desktop_->screen();
    ASSERT_TRUE(frame && screen) << desktop_->error();
    EXPECT_GT(frame->top, 0) << "the window manager gave no title bar";
    const int frameLeft = app.geometry().x - frame->left;
    const int frameTop = app.geometry().y - frame->top;
    const int frameWidth = frame->left + app.geometry().width + frame->right;
    const int frameHeight = frame->top + app.geometry().height + frame->bottom;
    EXPECT_LE(std::abs(2 * frameLeft + frameWidth - screen->width), 1);
    EXPECT_LE(std::abs(2 * frameTop + frameHeight - screen->height), 1);

    // The panel fills the window below the menu bar (launch waited for its
    // beige body in the corners of that area); the bar above is grey.
    const QImage panel = panelShot(app, "window");
    EXPECT_TRUE(PanelPicture::looksLikeThePanel(panel));
    const QImage screenShot = app.screenOf("window");
    const QColor bar = screenShot.pixelColor(app.geometry().x + 300, app.geometry().y + app.panelTop() / 2);
    EXPECT_LE(std::abs(bar.red() - bar.blue()), 6) << "the menu bar is not above the panel";

    // A drag on the edge cannot change the size.
    ASSERT_TRUE(desktop_->resize(app.window(), 700, 500)) << desktop_->error();
    std::this_thread::sleep_for(300ms);
    const auto after = desktop_->geometry(app.window());
    ASSERT_TRUE(after) << desktop_->error();
    EXPECT_EQ(after->width, app.geometry().width);
    EXPECT_EQ(after->height, app.geometry().height);

    key("ctrl+q");
    expectCleanExit(app);
}

TEST_F(AppEndToEndTest, StartAndTheSpaceBarPlayClicks22050FramesApartWithEveryFourthAccented)
{
    App app(*desktop_, outputDir_, "start");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    // Beats at 0.06 s, then every 0.5 s: five of them in 2.3 s.
    recordClicks(
        "start-button", [&] { click(app, startStopButton); }, 2300ms, [&] { key("space"); }, 22050, 4);

    // A new run starts a new bar: its first beat is accented again.
    recordClicks(
        "space-bar", [&] { key("space"); }, 2300ms, [&] { click(app, startStopButton); }, 22050, 4);

    key("ctrl+q");
    expectCleanExit(app);
}

TEST_F(AppEndToEndTest, APresetAndTheArrowKeysSetTheRecordedInterval)
{
    App app(*desktop_, outputDir_, "tempo");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    // 60 and three steps up: 63 BPM, 42000 frames a beat.
    click(app, tempo60);
    key("Up", 3);
    recordClicks(
        "63bpm", [&] { key("space"); }, 3100ms, [&] { key("space"); }, 42000, 3);

    // 100 and two steps down: 98 BPM, 27000 frames a beat.
    click(app, tempo100);
    key("Down", 2);
    panelShot(app, "98bpm");
    recordClicks(
        "98bpm", [&] { key("space"); }, 2100ms, [&] { key("space"); }, 27000, 3);

    key("ctrl+q");
    expectCleanExit(app);
}

TEST_F(AppEndToEndTest, TheMenusSwitchTheAccentShowAboutAndHide)
{
    App app(*desktop_, outputDir_, "menus");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    const int barY = app.panelTop() / 2;
    const auto chooseFirstItem = [&](int menuX) {
        ASSERT_TRUE(desktop_->click(app.window(), menuX, barY)) << desktop_->error();
        std::this_thread::sleep_for(300ms);
        key("Down");
        key("Return");
    };

    // Options > Accent First Beat: every click is the plain one now.
    chooseFirstItem(optionsMenuX);
    recordClicks(
        "no-accent", [&] { key("space"); }, 2300ms, [&] { key("space"); }, 22050, 4, false);

    // Tavvik > About Tavvik: a panel of its own, gone again with Return.
    chooseFirstItem(applicationMenuX);
    const auto about = desktop_->findWindow(app.pid(), "About Tavvik", windowLimit);
    ASSERT_TRUE(about) << "no About panel";
    const auto aboutGeometry = desktop_->geometry(*about);
    ASSERT_TRUE(aboutGeometry) << desktop_->error();
    panelShot(app, "about");
    EXPECT_GT(aboutGeometry->width, 100);
    // Its OK button is the default: Return dismisses it once it has the keys.
    ASSERT_TRUE(desktop_->activate(*about)) << desktop_->error();
    key("Return");
    EXPECT_TRUE(desktop_->windowsGone(app.pid(), "About Tavvik", exitLimit)) << "the About panel stayed";

    // Ctrl+H minimises the window; the window manager can bring it back.
    ASSERT_TRUE(desktop_->activate(app.window())) << desktop_->error();
    key("ctrl+h");
    const bool iconic = Poll::until(
        [&] {
            return desktop_->property(app.window(), "WM_STATE").value_or("").find("Iconic") !=
                   std::string::npos;
        },
        exitLimit, 50ms);
    EXPECT_TRUE(iconic) << "Ctrl+H did not minimise the window";
    ASSERT_TRUE(desktop_->activate(app.window())) << desktop_->error();

    key("ctrl+q");
    expectCleanExit(app);
}

TEST_F(AppEndToEndTest, TheCloseButtonEndsTheProgramWhileItPlays)
{
    App app(*desktop_, outputDir_, "close");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    click(app, startStopButton);
    std::this_thread::sleep_for(700ms);
    const auto frame = desktop_->frameExtents(app.window());
    ASSERT_TRUE(frame) << desktop_->error();
    // openbox puts the close button last in the title bar, at the right.
    const int closeX = app.geometry().x + app.geometry().width - 10;
    const int closeY = app.geometry().y - frame->top / 2;
    ASSERT_TRUE(desktop_->clickAt(closeX, closeY)) << desktop_->error();
    expectCleanExit(app);
}

TEST_F(AppEndToEndTest, WithNoSoundServerTheWindowStillWorksSilently)
{
    // Nothing listens where the program looks, and the runtime folder is
    // the display's own, so Qt has what it needs.
    const std::string missing = "unix:" + (outputDir_ / "no-server").string();
    const ScopedEnvironmentVariable server("PULSE_SERVER", missing);
    const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", desktop_->runtimeDirectory());
    const ScopedEnvironmentVariable bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);

    App app(*desktop_, outputDir_, "no-server");
    const auto before = std::chrono::steady_clock::now();
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    const QImage stopped = panelShot(app, "stopped");
    click(app, startStopButton);
    std::this_thread::sleep_for(500ms);
    const QImage running = panelShot(app, "running");
    EXPECT_LT(std::chrono::steady_clock::now() - before, windowLimit);
    // The plate turns from green (Start) to red (Stop).
    const QPoint plate(startStopButton.x - 150, startStopButton.y);
    const QColor startColour = stopped.pixelColor(plate);
    const QColor stopColour = running.pixelColor(plate);
    EXPECT_GT(startColour.green(), startColour.red() + 40);
    EXPECT_GT(stopColour.red(), stopColour.green() + 40);

    // Still answers the keyboard, and ends as usual.
    key("ctrl+q");
    expectCleanExit(app);
}

struct Answer {
    int status = -1;
    std::string out;
    std::string err;
};

TEST_F(AppEndToEndTest, TheCommandLineIsAnsweredWithoutADisplay)
{
    const ScopedEnvironmentVariable unsetDisplay("DISPLAY", std::nullopt);
    const ScopedEnvironmentVariable unsetWayland("WAYLAND_DISPLAY", std::nullopt);
    const ScopedEnvironmentVariable unsetPlatform("QT_QPA_PLATFORM", std::nullopt);
    const auto ask = [&](const std::string& name, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{executable_};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Answer answer;
        ChildProcess child;
        const auto out = output("cli-" + name + ".stdout");
        const auto err = output("cli-" + name + ".stderr");
        EXPECT_TRUE(child.start(argv, {out, err})) << child.error();
        const auto status = child.waitFor(exitLimit);
        EXPECT_TRUE(status) << name << " did not end";
        if (status && WIFEXITED(*status)) {
            answer.status = WEXITSTATUS(*status);
        }
        answer.out = ChildProcess::readOutputFile(out);
        answer.err = ChildProcess::readOutputFile(err);
        return answer;
    };

    const Answer help = ask("help", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tavvik [options]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const Answer version = ask("version", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tavvik " TAVVIK_EXPECTED_SHORT_VERSION " (" TAVVIK_EXPECTED_BUILD_NUMBER ")\n"
                           "Copyright (C) 2026 The Tavvik developers.\n"
                           "License MIT: <https://spdx.org/licenses/MIT.html>.\n"
                           "This is free software: you are free to change and redistribute it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(version.err, "");

    const Answer unknown = ask("unknown", {"--tempo", "90"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "tavvik: Unknown option 'tempo'.\nTry 'tavvik --help' for more information.\n");

    // Without a display the program says so, rather than Qt aborting.
    const Answer noDisplay = ask("no-display", {});
    EXPECT_EQ(noDisplay.status, 1);
    EXPECT_EQ(noDisplay.out, "");
    EXPECT_EQ(noDisplay.err, "tavvik: cannot open a window: no display to show it on (DISPLAY is not set)\n");
}

TEST_F(AppEndToEndTest, TheInstalledProgramFindsItsFontFromItsPrefix)
{
    std::string error;
    const auto prefixVariable =
        TestEnvironment::required("TAVVIK_INSTALL_PREFIX", "the test installation", error);
    ASSERT_TRUE(prefixVariable) << error;
    const std::filesystem::path prefix(*prefixVariable);
    const auto installed = prefix / "bin" / "tavvik";
    ASSERT_TRUE(std::filesystem::exists(prefix / "share" / "tavvik" / "DSEG7Classic-Bold.ttf"));

    // The same program, with its sound backends' modules, and no resources
    // beside it: the substitute face.
    const auto bare = output("bare-prefix");
    std::filesystem::remove_all(bare);
    std::filesystem::create_directories(bare / "bin");
    std::filesystem::copy_file(installed, bare / "bin" / "tavvik");
    std::filesystem::copy(prefix / "lib", bare / "lib", std::filesystem::copy_options::recursive);

    const auto readOut = [&](const std::string& name, const std::string& executable) {
        App app(*desktop_, outputDir_, name);
        launch(app, {}, executable);
        if (HasFatalFailure()) {
            return QImage();
        }
        // Past the start-up fades.
        std::this_thread::sleep_for(300ms);
        const QImage lcd = PanelPicture::readOut(panelShot(app, "read-out"));
        key("ctrl+q");
        expectCleanExit(app);
        return lcd;
    };
    const QImage fromPrefix = readOut("installed", installed.string());
    const QImage fromBuild = readOut("build-tree", executable_);
    const QImage withoutFont = readOut("no-font", (bare / "bin" / "tavvik").string());
    ASSERT_FALSE(fromPrefix.isNull() || fromBuild.isNull() || withoutFont.isNull());
    // The build tree's read-out is the seven-segment face the panel tests check.
    EXPECT_EQ(PanelPicture::differingPixels(fromPrefix, fromBuild), 0);
    EXPECT_GT(PanelPicture::differingPixels(fromPrefix, withoutFont), 500);
}

} // namespace
} // namespace tavvik
