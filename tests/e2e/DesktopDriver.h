#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavvik {

// Drives the private X display that scripts/display.sh runs, from outside
// the program as a user would: xdotool for the mouse and keys (through
// XTEST, to the focused window), xwininfo and xprop for what the window
// manager shows, ImageMagick's import for screenshots. Every command is
// bounded. For the thread that made it.
class DesktopDriver {
public:
    using Window = unsigned long;

    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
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
    static std::optional<DesktopDriver> fromEnvironment(std::string& error);

    // The display's runtime directory, for a program run without a sound
    // server (Qt wants one that is private to the user).
    const std::string& runtimeDirectory() const { return runtimeDirectory_; }

    // The visible top-level window of process `pid` titled exactly `title`,
    // waiting up to `limit` for it.
    std::optional<Window> findWindow(int pid, const std::string& title, std::chrono::milliseconds limit);
    // Every visible window of `pid` titled exactly `title`, now.
    std::vector<Window> visibleWindows(int pid, const std::string& title);

    // The window's inside (without the frame) in root coordinates.
    std::optional<Rect> geometry(Window window);
    std::optional<Rect> screen();
    std::optional<Margins> frameExtents(Window window);
    std::optional<SizeHints> sizeHints(Window window);
    std::optional<std::string> title(Window window);
    // xprop's text for one property of the window.
    std::optional<std::string> property(Window window, const std::string& name);

    // The window that has the focus, as the window manager says.
    std::optional<Window> activeWindow();
    // Gives the window the focus and waits until it has it.
    bool activate(Window window);
    // A left click at a point inside the window, or anywhere on the screen.
    bool click(Window window, int x, int y);
    bool clickAt(int x, int y);
    // Keys by their X names ("space", "Up", "ctrl+q") to the focused window.
    bool key(const std::string& keys, int repeat = 1);
    // Asks for another size, as a drag on the window's edge would.
    bool resize(Window window, int width, int height);
    // The whole screen as a PNG.
    bool screenshot(const std::filesystem::path& path);

    const std::string& error() const { return error_; }

private:
    DesktopDriver(std::filesystem::path directory, std::string runtimeDirectory);

    // Runs a tool to its end; its standard output, or none (with error_) on failure.
    std::optional<std::string> run(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds limit = std::chrono::seconds(5));

    std::filesystem::path directory_;
    std::string runtimeDirectory_;
    std::string error_;
    int commands_ = 0;
};

} // namespace tavvik
