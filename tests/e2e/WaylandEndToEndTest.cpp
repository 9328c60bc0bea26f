// The real program as a native Wayland client of a headless compositor
// (scripts/services/compositor.sh) with no X display beside it: its window as the
// compositor sees it, its keys typed on a virtual keyboard, its clicks heard
// through the private sound server's null sink, and its end. The headless
// seat has no pointer: the mouse is covered on X11.

#include "testing/harness/ChildProcess.h"
#include "testing/harness/PanelPicture.h"
#include "testing/harness/ProgramProcess.h"
#include "testing/harness/RunningProgram.h"
#include "testing/harness/TestEnvironment.h"
#include "testing/harness/WaylandDesktopDriver.h"
#include "tests/e2e/ClickRecording.h"
#include "tests/e2e/DesktopProgramTest.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

constexpr auto exitLimit = 5s;
constexpr auto windowLimit = 10s;

class WaylandEndToEndTest : public DesktopProgramFixture<WaylandDesktopDriver> {
protected:
    void SetUp() override
    {
        DesktopProgramFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string error;
        const auto entry = TestEnvironment::required("TAVVIK_DESKTOP_ENTRY", "the desktop entry", error);
        ASSERT_TRUE(entry) << error;
        desktopEntry_ = *entry;
    }

    WaylandDesktopDriver::Toplevel toplevel(DesktopDriver::Window window)
    {
        const auto found = desktop_->toplevel(window);
        EXPECT_TRUE(found) << desktop_->error();
        return found.value_or(WaylandDesktopDriver::Toplevel{});
    }

    std::filesystem::path desktopEntry_;
};

TEST_F(WaylandEndToEndTest, ANativeToplevelNamedAfterTheDesktopEntryAtAFixedSize)
{
    RunningProgram app(*desktop_, outputDir_, "wayland-window");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    const auto window = toplevel(app.window());
    EXPECT_EQ(window.shell, "xdg_shell") << "not a native Wayland client";
    // Docks find the entry, its icon and its name by the app id.
    EXPECT_EQ(window.appId, desktopEntry_.stem().string());
    EXPECT_EQ(window.title, "Tavvik");
    EXPECT_EQ(window.geometry.width, PanelPicture::size().width());
    EXPECT_GT(app.panelTop(), 10) << "no menu bar above the panel";
    EXPECT_LT(app.panelTop(), 60);
    // A tiling compositor floats a window whose size cannot change.
    EXPECT_EQ(window.type, "floating_con");

    // Asked for another size, it keeps its own.
    ASSERT_TRUE(desktop_->resize(app.window(), 700, 500)) << desktop_->error();
    std::this_thread::sleep_for(500ms);
    const auto resized = toplevel(app.window());
    EXPECT_EQ(resized.geometry.width, window.geometry.width);
    EXPECT_EQ(resized.geometry.height, window.geometry.height);
    EXPECT_TRUE(PanelPicture::looksLikeThePanel(app.panelShot("resized")));

    key("ctrl+q");
    EXPECT_TRUE(app.endsCleanly(exitLimit)) << app.error();
}

TEST_F(WaylandEndToEndTest, SpaceAndTheArrowsPlayExactClicksAndTheReadOutShowsTheTempo)
{
    RunningProgram app(*desktop_, outputDir_, "wayland-keys");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    const QImage at120 = PanelPicture::readOut(app.panelShot("120"));
    ASSERT_FALSE(at120.isNull()) << app.error();
    const auto space = [&] { key("space"); };

    // Beats at 0.06 s, then every 0.5 s: five of them in 2.3 s.
    recordClicks(outputDir_ / "wayland-120bpm.raw", space, 2300ms, space, 22050, 4);

    // Six up: 126 BPM, 21000 frames a beat; the read-out shows it.
    key("Up", 6);
    const QImage at126 = PanelPicture::readOut(app.panelShot("126"));
    EXPECT_GT(PanelPicture::differingPixels(at120, at126), 100) << "the read-out did not change";
    recordClicks(outputDir_ / "wayland-126bpm.raw", space, 2000ms, space, 21000, 4);

    // Fourteen down: 112 BPM, 23625 frames a beat.
    key("Down", 14);
    recordClicks(outputDir_ / "wayland-112bpm.raw", space, 2200ms, space, 23625, 4);

    // Back at 120, the read-out is the same picture as at the start.
    key("Up", 8);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(PanelPicture::differingPixels(at120, PanelPicture::readOut(app.panelShot("120-again"))), 0);

    key("ctrl+q");
    EXPECT_TRUE(app.endsCleanly(exitLimit)) << app.error();
}

TEST_F(WaylandEndToEndTest, TheMenusOpenWithF10AndTheCloseRequestEndsIt)
{
    RunningProgram app(*desktop_, outputDir_, "wayland-menus");
    launch(app);
    if (HasFatalFailure()) {
        return;
    }
    // F10 opens the first menu with About ready; one keyboard for both keys,
    // as the menu closes when the keyboard that opened it goes away.
    ASSERT_TRUE(desktop_->keys({"F10", "Return"}, 400ms)) << desktop_->error();
    const auto about = desktop_->findWindow(app.pid(), "About Tavvik", windowLimit);
    ASSERT_TRUE(about) << desktop_->error();
    const auto panel = toplevel(*about);
    EXPECT_EQ(panel.shell, "xdg_shell");
    app.panelShot("about");
    // Its OK button is the default.
    key("Return");
    EXPECT_TRUE(desktop_->windowsGone(app.pid(), "About Tavvik", exitLimit)) << "the About panel stayed";

    // What the close button of a compositor's frame sends.
    ASSERT_TRUE(desktop_->close(app.window())) << desktop_->error();
    EXPECT_TRUE(app.endsCleanly(exitLimit)) << app.error();
}

// QT_QPA_PLATFORM still chooses over the Wayland session: asked for X11
// with no X display, the program says so instead of using the compositor.
TEST_F(WaylandEndToEndTest, QtQpaPlatformStillChoosesThePlatform)
{
    const ScopedEnvironmentVariable platform("QT_QPA_PLATFORM", "xcb");
    ProgramProcess program(outputDir_, "wayland-platform-xcb");
    ASSERT_TRUE(program.start({executable_})) << program.error();
    const auto status = program.process().waitFor(exitLimit);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << ChildProcess::describeStatus(*status);
    EXPECT_EQ(program.printed(),
              "tavvik: cannot open a window: no X display to show it on (DISPLAY is not set)\n");
}

} // namespace
} // namespace tavvik
