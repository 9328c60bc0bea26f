/*
 * Drives an X display by running xdotool, xwininfo, xprop and import, and picks the answers out of
 * their text. Each query runs its tool anew and keeps no window state; numberAfter() or a regular
 * expression then finds the values, and a value that is missing makes the whole answer none. Input
 * and resize calls report only whether their command succeeded, so the effect has to be read back
 * with a query. fromEnvironment() comes first, because the tools find the display through the
 * variable it sets. Window ids pass between the tools as decimal numbers.
 */
#include "testing/harness/X11DesktopDriver.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace tavvik {
namespace {

// The first integer after `label` in `text`.
std::optional<int> numberAfter(const std::string& text, const std::string& label)
{
    // "_NET_WM_PID(CARDINAL) = 4242" with the label "=" gives 4242. A property that is not set
    // prints no "=", and so gives none.
    const auto at = text.find(label);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::string rest = text.substr(at + label.size());
    std::smatch match;
    // Whatever stands between the label and the number is skipped. The sign is kept, since a
    // window partly off the screen has negative coordinates.
    if (!std::regex_search(rest, match, std::regex("-?[0-9]+"))) {
        return std::nullopt;
    }
    return std::stoi(match.str());
}

} // namespace

std::optional<X11DesktopDriver> X11DesktopDriver::fromEnvironment(std::string& error)
{
    // The program must not find another display or desktop session.
    const auto session = join("TAVVIK_DISPLAY_ENV", "the test display", {"DISPLAY"},
                              {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, error);
    if (!session) {
        return std::nullopt;
    }
    return X11DesktopDriver(session->directory, session->runtimeDirectory);
}

std::vector<DesktopDriver::Window> X11DesktopDriver::visibleWindows(int pid, const std::string& title)
{
    std::vector<Window> windows;
    // Every condition must hold (xdotool's default is any); its --sync
    // would wait for ever, so callers bound their waits.
    if (const auto found = run({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                                "--name", "^" + title + "$"})) {
        std::istringstream ids(*found);
        Window window = 0;
        while (ids >> window) {
            windows.push_back(window);
        }
    }
    return windows;
}

std::string X11DesktopDriver::describeWindows(const std::string& title)
{
    // The whole tree, for what the title alone does not tell.
    const auto treeFile = directory() / "windows-tree.out";
    if (const auto tree = run({"xwininfo", "-root", "-tree"})) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the message names it.
        std::ofstream(treeFile) << *tree;
    }
    // Neither search filters by pid, so windows of other processes are listed too. The second
    // differs only in leaving out hidden windows, and a window found by both is marked visible.
    const auto named = run({"xdotool", "search", "--name", "^" + title + "$"});
    const auto shown = run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    if (!named || !shown) {
        return "cannot list the windows: " + error_;
    }
    std::set<Window> visible;
    std::istringstream shownIds(*shown);
    for (Window window = 0; shownIds >> window;) {
        visible.insert(window);
    }
    std::vector<SeenWindow> seen;
    std::istringstream ids(*named);
    for (Window window = 0; ids >> window;) {
        const auto pid = run({"xprop", "-id", std::to_string(window), "_NET_WM_PID"});
        // Pid 0 stands for a window that names no process or that xprop could not read.
        seen.push_back({window, pid ? numberAfter(*pid, "=").value_or(0) : 0, visible.count(window) > 0});
    }
    return describe(title, seen) + " (the window tree is in " + treeFile.string() + ")";
}

std::optional<DesktopDriver::Rect> X11DesktopDriver::geometry(Window window)
{
    const auto info = run({"xwininfo", "-id", std::to_string(window)});
    if (!info) {
        return std::nullopt;
    }
    // Counted from the root window's corner, so the place can be added to an offset in the window
    // to get a point for clickAt().
    const auto x = numberAfter(*info, "Absolute upper-left X:");
    const auto y = numberAfter(*info, "Absolute upper-left Y:");
    // The search minds case, so xwininfo's "Border width:" line does not match.
    const auto width = numberAfter(*info, "Width:");
    const auto height = numberAfter(*info, "Height:");
    if (!x || !y || !width || !height) {
        error_ = "cannot read xwininfo's answer: " + *info;
        return std::nullopt;
    }
    return Rect{*x, *y, *width, *height};
}

std::optional<DesktopDriver::Rect> X11DesktopDriver::screen()
{
    const auto info = run({"xwininfo", "-root"});
    if (!info) {
        return std::nullopt;
    }
    const auto width = numberAfter(*info, "Width:");
    const auto height = numberAfter(*info, "Height:");
    if (!width || !height) {
        return std::nullopt;
    }
    // The root window covers the whole screen, so its corner is the origin.
    return Rect{0, 0, *width, *height};
}

std::optional<X11DesktopDriver::Margins> X11DesktopDriver::frameExtents(Window window)
{
    const auto text = run({"xprop", "-id", std::to_string(window), "_NET_FRAME_EXTENTS"});
    if (!text) {
        return std::nullopt;
    }
    std::smatch match;
    if (!std::regex_search(*text, match, std::regex("= ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)"))) {
        error_ = "no frame extents: " + *text;
        return std::nullopt;
    }
    // The property lists left, right, top, bottom, and Margins declares its fields in that same
    // order, which this initialisation depends on. "= 1, 1, 24, 1" gives a top of 24, the usual
    // place of a title bar.
    return Margins{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
}

std::optional<X11DesktopDriver::SizeHints> X11DesktopDriver::sizeHints(Window window)
{
    const auto text = run({"xprop", "-id", std::to_string(window), "WM_NORMAL_HINTS"});
    if (!text) {
        return std::nullopt;
    }
    std::smatch minimum;
    std::smatch maximum;
    const std::regex minimumSize("minimum size: ([0-9]+) by ([0-9]+)");
    const std::regex maximumSize("maximum size: ([0-9]+) by ([0-9]+)");
    // Both limits must be there: a window that sets only a minimum gives none. xprop writes them
    // as "minimum size: 400 by 300", width first.
    if (!std::regex_search(*text, minimum, minimumSize) || !std::regex_search(*text, maximum, maximumSize)) {
        error_ = "no minimum and maximum size: " + *text;
        return std::nullopt;
    }
    return SizeHints{std::stoi(minimum[1]), std::stoi(minimum[2]), std::stoi(maximum[1]),
                     std::stoi(maximum[2])};
}

std::optional<std::string> X11DesktopDriver::title(Window window)
{
    auto name = run({"xdotool", "getwindowname", std::to_string(window)});
    if (name && !name->empty() && name->back() == '\n') {
        // xdotool ends its answer with a newline that is not part of the title. Just one is taken
        // off, so a newline of the title's own stays.
        name->pop_back();
    }
    return name;
}

std::optional<std::string> X11DesktopDriver::property(Window window, const std::string& name)
{
    // The text comes back as xprop prints it, with the property's name and type before the value,
    // so callers must search in it rather than compare it with a bare value.
    return run({"xprop", "-id", std::to_string(window), name});
}

std::optional<DesktopDriver::Window> X11DesktopDriver::activeWindow()
{
    const auto text = run({"xdotool", "getactivewindow"});
    if (!text) {
        return std::nullopt;
    }
    std::istringstream id(*text);
    Window window = 0;
    // Text that does not start with a number gives none, rather than passing on window 0.
    if (!(id >> window)) {
        return std::nullopt;
    }
    return window;
}

bool X11DesktopDriver::activate(Window window)
{
    // windowactivate --sync waits for the window manager's answer, bounded
    // by run()'s limit.
    return run({"xdotool", "windowactivate", "--sync", std::to_string(window)}).has_value();
}

bool X11DesktopDriver::click(Window window, int x, int y)
{
    // The point is relative to the window's upper-left corner. Move and click are chained in one
    // xdotool command, and the click goes to whatever lies on top at that point.
    return run({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x),
                std::to_string(y), "click", "1"})
        .has_value();
}

bool X11DesktopDriver::clickAt(int x, int y)
{
    // Without --window the point is measured from the corner of the screen.
    return run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}).has_value();
}

bool X11DesktopDriver::key(const std::string& keys, int repeat)
{
    // xdotool does the repeating itself, with 60 ms between keystrokes, and takes a chord such as
    // "ctrl+shift+q" as it is.
    return run({"xdotool", "key", "--repeat", std::to_string(repeat), "--delay", "60", keys}).has_value();
}

bool X11DesktopDriver::resize(Window window, int width, int height)
{
    // Without --sync this does not wait for the new size, so a geometry() read straight after may
    // still show the old one.
    return run({"xdotool", "windowsize", std::to_string(window), std::to_string(width),
                std::to_string(height)})
        .has_value();
}

bool X11DesktopDriver::screenshot(const std::filesystem::path& path)
{
    // import does not make missing folders, so the picture's folder has to be there first.
    std::filesystem::create_directories(path.parent_path());
    // Capturing the root window takes in the whole screen, menus and other windows included. The
    // command gets a limit of its own, ten seconds.
    return run({"import", "-window", "root", path.string()}, std::chrono::seconds(10)).has_value();
}

} // namespace tavvik
