#pragma once

#include "testing/harness/DesktopDriver.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavvik {

// Drives the private X display that scripts/services/display.sh runs, from outside
// the program as a user would: xdotool for the mouse and keys (through
// XTEST, to the focused window), xwininfo and xprop for what the window
// manager shows, ImageMagick's import for screenshots. Every command is
// bounded. For the thread that made it.
class X11DesktopDriver final : public DesktopDriver {
public:
    struct Margins {
        int left = 0;
        int right = 0;
        int top = 0;
        int bottom = 0;
    };
    struct SizeHints {
        int minimumWidth = 0;
        int minimumHeight = 0;
        int maximumWidth = 0;
        int maximumHeight = 0;
    };

    // Reads the display's environment file named by TAVVIK_DISPLAY_ENV and
    // sets DISPLAY in this process, so that the program and the tools started
    // from here use it. None, with the reason in `error`, if it cannot.
    static std::optional<X11DesktopDriver> fromEnvironment(std::string& error);

    std::vector<Window> visibleWindows(int pid, const std::string& title) override;
    std::string describeWindows(const std::string& title) override;
    std::optional<Window> activeWindow() override;
    std::optional<Rect> geometry(Window window) override;
    bool click(Window window, int x, int y) override;
    bool key(const std::string& keys, int repeat = 1) override;
    bool screenshot(const std::filesystem::path& path) override;

    std::optional<Rect> screen();
    std::optional<Margins> frameExtents(Window window);
    std::optional<SizeHints> sizeHints(Window window);
    std::optional<std::string> title(Window window);
    // xprop's text for one property of the window.
    std::optional<std::string> property(Window window, const std::string& name);

    // Gives the window the focus and waits until it has it.
    bool activate(Window window);
    // A left click anywhere on the screen.
    bool clickAt(int x, int y);
    // Asks for another size, as a drag on the window's edge would.
    bool resize(Window window, int width, int height);

private:
    using DesktopDriver::DesktopDriver;
};

} // namespace tavvik
