#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

namespace tavvik {

// One connection to the X display of the environment: key presses through
// XTest, timed at the moment the server has taken them, and the wait for a
// program's window to be mapped. For the thread that made it.
class X11Session {
public:
    struct Press {
        // CLOCK_MONOTONIC before the request was sent and once the server
        // had handled it (and so passed the key to the focused window).
        std::uint64_t sentNanoseconds = 0;
        std::uint64_t handledNanoseconds = 0;
    };

    X11Session() = default;
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // False, with error(), if there is no display or no XTest.
    bool open();

    // Presses and releases the key named by its keysym ("space", "Up").
    std::optional<Press> pressKey(const std::string& keysym);

    // Starts watching the screen for new top-level windows; call before
    // starting the program so that no map is missed.
    void watchNewWindows();
    // Waits, up to `limit`, until a window of process `pid` whose title
    // starts with `titlePrefix` is mapped; the CLOCK_MONOTONIC moment it was.
    std::optional<std::uint64_t> waitForMappedWindow(int pid, const std::string& titlePrefix,
                                                     std::chrono::milliseconds limit);

    // A viewable top-level window whose title starts with `titlePrefix`
    // (searched two levels below the root, as window managers reparent), or 0.
    unsigned long findWindow(const std::string& titlePrefix);
    // The pixels of a box of `window` (0xRRGGBB, row by row), or none if the
    // window is gone.
    std::optional<std::vector<std::uint32_t>> grab(unsigned long window, int x, int y, int width, int height);
    // The window's size, or none if it is gone.
    std::optional<std::pair<int, int>> windowSize(unsigned long window);

    const std::string& error() const { return error_; }

    static std::uint64_t monotonicNow();

private:
    _XDisplay* display_ = nullptr;
    std::string error_;
};

} // namespace tavvik
