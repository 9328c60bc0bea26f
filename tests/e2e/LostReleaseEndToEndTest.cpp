// A hold on "+" whose release goes astray, on the X test display: another
// window takes the focus, or a menu opens and takes the pointer, while the
// mouse button is still down. The tempo must stop at once, not run on to its
// bound, and the late release must not nudge it again.

#include "testing/harness/ChildProcess.h"
#include "testing/harness/PanelPicture.h"
#include "testing/harness/RunningProgram.h"
#include "tests/e2e/DesktopProgramTest.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

// The centre of "+" in the panel.
constexpr PanelPicture::Point plusButton{370, 70};
// The read-out's units and tens digits, in the read-out: where the tempo
// shows as it moves, clear of the left part that an open menu may cover.
const QRect movingDigits(150, 28, 62, 60);
// Well beyond the longest wait between repeats after a second of holding.
constexpr auto severalRepeats = 600ms;

class LostReleaseEndToEndTest : public DesktopProgramTest {
protected:
    bool xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string error;
        const bool ran =
            ChildProcess::run(argv, {outputDir_ / "xdotool.out", outputDir_ / "xdotool.err"}, 5s, &error);
        EXPECT_TRUE(ran) << error;
        return ran;
    }

    // Whether the program shows a window besides its main one: an open menu.
    bool menuOpen(const RunningProgram& app)
    {
        const auto listed = outputDir_ / "windows.out";
        ChildProcess::run({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(app.pid())},
                          {listed, outputDir_ / "windows.err"}, 5s);
        const std::string windows = ChildProcess::readOutputFile(listed);
        return std::count(windows.begin(), windows.end(), '\n') >= 2;
    }

    // The digits that change with the tempo, as the screen shows them now.
    static QImage digits(RunningProgram& app, const std::string& shot)
    {
        const QImage panel = app.panelShot(shot);
        EXPECT_FALSE(panel.isNull()) << app.error();
        return PanelPicture::readOut(panel).copy(movingDigits);
    }

    // Holds "+" down until the tempo visibly runs, then lets `lose` take the
    // release away and shows that the tempo stands from then on, also when
    // the mouse button finally comes up.
    void holdAndLose(RunningProgram& app, const std::string& name, const std::function<void()>& lose)
    {
        const int x = app.geometry().x + plusButton.x;
        const int y = app.geometry().y + app.panelTop() + plusButton.y;
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}));
        // Whatever fails below, the button comes up again before the next test.
        struct Release {
            LostReleaseEndToEndTest& test;
            bool done = false;
            ~Release()
            {
                if (!done) {
                    test.xdotool({"mouseup", "1"});
                }
            }
        } release{*this};
        std::this_thread::sleep_for(1000ms);
        const QImage running = digits(app, name + "-held");
        std::this_thread::sleep_for(severalRepeats);
        EXPECT_GT(PanelPicture::differingPixels(running, digits(app, name + "-still-held")), 0)
            << name << ": the held button did not repeat";

        lose();
        if (HasFatalFailure()) {
            return;
        }
        // At most the one repeat already under way.
        std::this_thread::sleep_for(100ms);
        const QImage stopped = digits(app, name + "-lost");
        std::this_thread::sleep_for(severalRepeats);
        EXPECT_EQ(PanelPicture::differingPixels(stopped, digits(app, name + "-lost-later")), 0)
            << name << ": the tempo ran on after the release was lost";

        release.done = true;
        ASSERT_TRUE(xdotool({"mouseup", "1"}));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(PanelPicture::differingPixels(stopped, digits(app, name + "-released")), 0)
            << name << ": the late release nudged the tempo";
    }
};

TEST_F(LostReleaseEndToEndTest, AHoldEndsWhenAnotherWindowIsActivated)
{
    RunningProgram app(*desktop_, outputDir_, "hold-other-window");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    ChildProcess other;
    holdAndLose(app, "other-window", [&] {
        ASSERT_TRUE(other.start({"xmessage", "-geometry", "+900+700", "Another window"},
                                {outputDir_ / "xmessage.out", outputDir_ / "xmessage.err"}))
            << other.error();
        // The window manager gives a new window the focus; xmessage sets no
        // process id on its window, so it is found by its name.
        ASSERT_TRUE(xdotool(
            {"search", "--sync", "--onlyvisible", "--name", "^xmessage$", "windowactivate", "--sync"}));
        ASSERT_NE(desktop_->activeWindow(), app.window());
    });
    other.stop(SIGTERM, 2s);
    ASSERT_TRUE(desktop_->activate(app.window())) << desktop_->error();
    ASSERT_TRUE(desktop_->key("ctrl+q")) << desktop_->error();
    EXPECT_TRUE(app.endsCleanly(5s)) << app.error();
}

TEST_F(LostReleaseEndToEndTest, AHoldEndsWhenAMenuOpensAndTakesThePointer)
{
    RunningProgram app(*desktop_, outputDir_, "hold-menu");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    // F10 opens the first menu, which grabs the pointer as it opens. (The
    // menu bar's own Alt mode stays shut while a mouse button is down, and no
    // click can reach a menu title then, so F10 is the one way in.)
    ASSERT_TRUE(desktop_->key("F10")) << desktop_->error();
    std::this_thread::sleep_for(300ms);
    if (!menuOpen(app)) {
        GTEST_SKIP() << "F10 opens no menu in this build";
    }
    ASSERT_TRUE(desktop_->key("Escape")) << desktop_->error();
    std::this_thread::sleep_for(200ms);
    ASSERT_FALSE(menuOpen(app));

    holdAndLose(app, "menu", [&] {
        ASSERT_TRUE(desktop_->key("F10")) << desktop_->error();
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(menuOpen(app)) << "no menu opened";
    });
    ASSERT_TRUE(desktop_->key("Escape")) << desktop_->error();
    ASSERT_TRUE(desktop_->key("ctrl+q")) << desktop_->error();
    EXPECT_TRUE(app.endsCleanly(5s)) << app.error();
}

} // namespace
} // namespace tavvik
