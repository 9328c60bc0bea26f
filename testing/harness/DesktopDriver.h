#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavvik {

// A private desktop that a test drives from outside the program, as a user
// would: what RunningProgram needs of it to find the program's window, click
// and type into it and photograph it. Each kind of display implements it
// with its own command-line tools, run bounded through run(). For the thread
// that made it.
class DesktopDriver {
public:
    // The display's own id of a top-level window.
    using Window = std::uint64_t;

    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    virtual ~DesktopDriver() = default;

    // Every visible top-level window of process `pid` titled exactly
    // `title`, now.
    virtual std::vector<Window> visibleWindows(int pid, const std::string& title) = 0;
    // The first of them, waiting up to `limit` for one; none, with what the
    // desktop showed under that title in error(), if none came.
    std::optional<Window> findWindow(int pid, const std::string& title, std::chrono::milliseconds limit);
    // Whether all of them are gone, waiting up to `limit` for that.
    bool windowsGone(int pid, const std::string& title, std::chrono::milliseconds limit);
    // Every window titled exactly `title`, shown or not, with its process,
    // in a line for a failure message.
    virtual std::string describeWindows(const std::string& title) = 0;

    // The window that has the keyboard focus.
    virtual std::optional<Window> activeWindow() = 0;
    // The window's inside (without the frame) in screen coordinates.
    virtual std::optional<Rect> geometry(Window window) = 0;
    // A left click at a point inside the window.
    virtual bool click(Window window, int x, int y) = 0;
    // Keys by their X keysym names, '+' between modifiers and the key
    // ("space", "Up", "ctrl+q"), to the focused window.
    virtual bool key(const std::string& keys, int repeat = 1) = 0;
    // The whole screen as a PNG.
    virtual bool screenshot(const std::filesystem::path& path) = 0;

    // Why the last call failed.
    const std::string& error() const { return error_; }

    // A runtime directory private to the tests' user, for a program run
    // without the sound server's (Qt wants one).
    const std::string& runtimeDirectory() const { return runtimeDirectory_; }

protected:
    // Where a private desktop's script left what its clients need.
    struct Session {
        // The env file's folder, which the tools' output and logs go to.
        std::filesystem::path directory;
        std::string runtimeDirectory;
    };
    // Reads the env file that `variable` names, which `service` writes, and
    // sets each of `exported` from it in this process and unsets each of
    // `cleared`, so that the program and the tools started from here use
    // that desktop and no other. None, with the reason in `error`, when the
    // file does not give every one of `exported` and XDG_RUNTIME_DIR.
    static std::optional<Session> join(const char* variable, const std::string& service,
                                       const std::vector<std::string>& exported,
                                       const std::vector<std::string>& cleared, std::string& error);

    // The tools' output and log files go to `directory`.
    DesktopDriver(std::filesystem::path directory, std::string runtimeDirectory);
    DesktopDriver(const DesktopDriver&) = default;
    DesktopDriver& operator=(const DesktopDriver&) = default;

    // Runs a tool to its end; its standard output, or none (with error_) on failure.
    std::optional<std::string> run(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds limit = std::chrono::seconds(5));

    const std::filesystem::path& directory() const { return directory_; }

    // One window as describeWindows() names it; pid 0 when it names none.
    struct SeenWindow {
        Window id = 0;
        int pid = 0;
        bool visible = false;
    };
    static std::string describe(const std::string& title, const std::vector<SeenWindow>& windows);
    std::string error_;

private:
    std::filesystem::path directory_;
    std::string runtimeDirectory_;
    int commands_ = 0;
};

} // namespace tavvik
