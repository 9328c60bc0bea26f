#pragma once

#include "testing/harness/DesktopDriver.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavvik {

// Drives the private Wayland compositor that scripts/services/compositor.sh runs
// (sway, headless), from outside the program as a user would: wtype for the
// keys (a virtual keyboard, to the focused window), grim for screenshots,
// swaymsg for what the compositor knows of each window. The headless seat
// has no pointer, so there are no clicks. Every command is bounded. For the
// thread that made it.
class WaylandDesktopDriver final : public DesktopDriver {
public:
    // Reads the compositor's environment file named by TAVVIK_COMPOSITOR_ENV
    // and sets WAYLAND_DISPLAY and SWAYSOCK in this process, and clears
    // DISPLAY, so that the program and the tools started from here use it.
    // None, with the reason in `error`, if it cannot.
    static std::optional<WaylandDesktopDriver> fromEnvironment(std::string& error);

    // A toplevel as the compositor sees it.
    struct Toplevel {
        Window id = 0;
        int pid = 0;
        std::string title;
        std::string appId;
        // "xdg_shell" for a native Wayland client, "xwayland" for an X11 one.
        std::string shell;
        // "floating_con" or "con" (tiled).
        std::string type;
        bool focused = false;
        bool visible = false;
        // The window's inside (without the compositor's frame), on the screen.
        Rect geometry;
    };

    std::vector<Window> visibleWindows(int pid, const std::string& title) override;
    // Every toplevel the compositor shows now.
    std::optional<std::vector<Toplevel>> toplevels();
    std::optional<Toplevel> toplevel(Window window);
    std::string describeWindows(const std::string& title) override;
    std::optional<Window> activeWindow() override;
    std::optional<Rect> geometry(Window window) override;
    // The headless seat has no pointer: always false.
    bool click(Window window, int x, int y) override;
    bool key(const std::string& keys, int repeat = 1) override;
    // Several keys typed by one virtual keyboard, `gap` apart: a menu opened
    // with one stays open for the next (Qt closes its menus when the
    // keyboard that opened them goes away, as wtype's does when it ends).
    bool keys(const std::vector<std::string>& sequence, std::chrono::milliseconds gap);
    bool screenshot(const std::filesystem::path& path) override;

    // Asks the window to close, as its close button does.
    bool close(Window window);
    // Asks for another size, as a drag on its edge would.
    bool resize(Window window, int width, int height);

private:
    using DesktopDriver::DesktopDriver;
    std::optional<std::string> swaymsg(const std::vector<std::string>& arguments);
};

} // namespace tavvik
