/*
 * Drives an X display by starting command-line tools and parsing what they print. A driver comes
 * only from fromEnvironment, which first points this process's DISPLAY at the test display so that
 * the tools started later inherit it. The queries and actions then go through run, which waits for
 * the tool to end and hands back its output as text. Queries pick numbers out of that text, while
 * actions report only whether the tool succeeded. A counter and error_ are shared by the calls, so
 * calls on one driver must not overlap.
 */
#include "tests/e2e/DesktopDriver.h"

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/SoundServer.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace tavvik {
namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first integer after `label` in `text`.
std::optional<int> numberAfter(const std::string& text, const std::string& label)
{
    const auto at = text.find(label);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // The search starts past the label, so digits inside the label or before it cannot match. With
    // the label "Width:", the text "Width: 1280" gives 1280.
    const std::string rest = text.substr(at + label.size());
    std::smatch match;
    // The search is not confined to the label's line: if that line holds no number, one from a
    // later line is taken. The optional minus keeps positions left of or above the screen's
    // origin, such as -5.
    if (!std::regex_search(rest, match, std::regex("-?[0-9]+"))) {
        return std::nullopt;
    }
    return std::stoi(match.str());
}

} // namespace

DesktopDriver::DesktopDriver(std::filesystem::path directory, std::string runtimeDirectory)
    : directory_(std::move(directory)), runtimeDirectory_(std::move(runtimeDirectory))
{}

std::optional<DesktopDriver> DesktopDriver::fromEnvironment(std::string& error)
{
    const char* envFile = std::getenv("TAVVIK_DISPLAY_ENV");
    if (!envFile || !*envFile) {
        error =
            "TAVVIK_DISPLAY_ENV must name the test display's environment file; run these tests through ctest";
        return std::nullopt;
    }
    const auto values = SoundServer::readEnvironmentFile(envFile);
    const auto display = values.find("DISPLAY");
    const auto runtime = values.find("XDG_RUNTIME_DIR");
    if (display == values.end() || display->second.empty() || runtime == values.end()) {
        error = std::string("no DISPLAY in ") + envFile + "; is the test display running?";
        return std::nullopt;
    }
    ::setenv("DISPLAY", display->second.c_str(), 1);
    // The program must not find another display or desktop session.
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    // The tools' output files and log go into the folder that holds the environment file.
    return DesktopDriver(std::filesystem::path(envFile).parent_path(), runtime->second);
}

// error_ is written on failure and not cleared on success, so it tells something only right after
// a call that failed.
std::optional<std::string> DesktopDriver::run(const std::vector<std::string>& argv,
                                              std::chrono::milliseconds limit)
{
    // Eight output names are used in turn, command-0.out to command-7.out, and the ninth command
    // takes command-0.out again. That is enough because each output is read back before run
    // returns.
    const auto output = directory_ / ("command-" + std::to_string(commands_++ % 8) + ".out");
    const auto log = directory_ / "commands.log";
    std::string failure;
    if (!ChildProcess::run(argv, {output, log}, limit, &failure)) {
        error_ = failure;
        return std::nullopt;
    }
    return readFile(output);
}

// A failed search and a search without matches both give an empty list. The ^ and $ anchors keep a
// longer title that merely contains this one from matching.
std::vector<DesktopDriver::Window> DesktopDriver::visibleWindows(int pid, const std::string& title)
{
    std::vector<Window> windows;
    // Every condition must hold (xdotool's default is any); its --sync
    // would wait for ever, so callers bound their waits.
    if (const auto found = run({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                                "--name", "^" + title + "$"})) {
        std::istringstream ids(*found);
        Window window = 0;
        // The ids come as decimal numbers separated by white space; the loop ends at the end of
        // the text or at the first word that is not a number.
        while (ids >> window) {
            windows.push_back(window);
        }
    }
    return windows;
}

std::optional<DesktopDriver::Window> DesktopDriver::findWindow(int pid, const std::string& title,
                                                               std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The search comes before the clock is checked, so even a zero limit looks once. The limit is
    // compared only between searches, and one search may itself take up to run's default of five
    // seconds.
    do {
        if (const auto windows = visibleWindows(pid, title); !windows.empty()) {
            return windows.front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    // This replaces whatever error the last search left, so the caller reads about the missing
    // window and not about one attempt.
    error_ = "no visible window titled '" + title + "' in time";
    return std::nullopt;
}

std::optional<DesktopDriver::Rect> DesktopDriver::geometry(Window window)
{
    const auto info = run({"xwininfo", "-id", std::to_string(window)});
    if (!info) {
        return std::nullopt;
    }
    const auto x = numberAfter(*info, "Absolute upper-left X:");
    const auto y = numberAfter(*info, "Absolute upper-left Y:");
    const auto width = numberAfter(*info, "Width:");
    const auto height = numberAfter(*info, "Height:");
    // All four numbers are required; a partial answer is never returned as a rectangle with zeros
    // in it.
    if (!x || !y || !width || !height) {
        error_ = "cannot read xwininfo's answer: " + *info;
        return std::nullopt;
    }
    return Rect{*x, *y, *width, *height};
}

std::optional<DesktopDriver::Rect> DesktopDriver::screen()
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
    // The root window is the origin of the coordinates that geometry reports, so its corner is
    // always 0, 0.
    return Rect{0, 0, *width, *height};
}

std::optional<DesktopDriver::Margins> DesktopDriver::frameExtents(Window window)
{
    const auto text = run({"xprop", "-id", std::to_string(window), "_NET_FRAME_EXTENTS"});
    if (!text) {
        return std::nullopt;
    }
    std::smatch match;
    // A property that is not set prints no "= " with four numbers and ends up here as an error.
    // The property lists left, right, top, bottom, the same order as the fields of Margins: "= 1,
    // 1, 24, 1" means a top edge of 24.
    if (!std::regex_search(*text, match, std::regex("= ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)"))) {
        error_ = "no frame extents: " + *text;
        return std::nullopt;
    }
    return Margins{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
}

std::optional<DesktopDriver::SizeHints> DesktopDriver::sizeHints(Window window)
{
    const auto text = run({"xprop", "-id", std::to_string(window), "WM_NORMAL_HINTS"});
    if (!text) {
        return std::nullopt;
    }
    std::smatch minimum;
    std::smatch maximum;
    const std::regex minimumSize("minimum size: ([0-9]+) by ([0-9]+)");
    const std::regex maximumSize("maximum size: ([0-9]+) by ([0-9]+)");
    // A window that states only one of the two limits counts as a failure. "minimum size: 320 by
    // 200" fills minimumWidth with 320 and minimumHeight with 200.
    if (!std::regex_search(*text, minimum, minimumSize) || !std::regex_search(*text, maximum, maximumSize)) {
        error_ = "no minimum and maximum size: " + *text;
        return std::nullopt;
    }
    return SizeHints{std::stoi(minimum[1]), std::stoi(minimum[2]), std::stoi(maximum[1]),
                     std::stoi(maximum[2])};
}

std::optional<std::string> DesktopDriver::title(Window window)
{
    auto name = run({"xdotool", "getwindowname", std::to_string(window)});
    // Only the one newline that ends the tool's output is removed, so the result can be compared
    // with the expected title directly.
    if (name && !name->empty() && name->back() == '\n') {
        name->pop_back();
    }
    return name;
}

std::optional<std::string> DesktopDriver::property(Window window, const std::string& name)
{
    return run({"xprop", "-id", std::to_string(window), name});
}

std::optional<DesktopDriver::Window> DesktopDriver::activeWindow()
{
    const auto text = run({"xdotool", "getactivewindow"});
    if (!text) {
        return std::nullopt;
    }
    std::istringstream id(*text);
    Window window = 0;
    // Output that does not start with a number gives none, not window 0.
    if (!(id >> window)) {
        return std::nullopt;
    }
    return window;
}

bool DesktopDriver::activate(Window window)
{
    // windowactivate --sync waits for the window manager's answer, bounded
    // by run()'s limit.
    return run({"xdotool", "windowactivate", "--sync", std::to_string(window)}).has_value();
}

bool DesktopDriver::click(Window window, int x, int y)
{
    // Moving and clicking are chained in one xdotool command, so no other command of this driver
    // can move the pointer between them. The point counts from the window's upper-left corner;
    // clickAt leaves out --window and so counts from the screen's.
    return run({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x),
                std::to_string(y), "click", "1"})
        .has_value();
}

bool DesktopDriver::clickAt(int x, int y)
{
    return run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}).has_value();
}

bool DesktopDriver::key(const std::string& keys, int repeat)
{
    // The delay is in milliseconds and spaces out the repeated presses. It adds to the time the
    // command takes, so a large repeat count can reach run's five-second limit: 100 presses at 60
    // ms need about six seconds.
    return run({"xdotool", "key", "--repeat", std::to_string(repeat), "--delay", "60", keys}).has_value();
}

bool DesktopDriver::resize(Window window, int width, int height)
{
    // Without --sync, success means that the request was sent, not that the window has the new
    // size. A caller that needs the result has to poll geometry.
    return run({"xdotool", "windowsize", std::to_string(window), std::to_string(width),
                std::to_string(height)})
        .has_value();
}

bool DesktopDriver::screenshot(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    // Capturing and encoding the whole screen gets ten seconds in place of the default five. The
    // picture goes straight to path, and the text that run returns is not used.
    return run({"import", "-window", "root", path.string()}, std::chrono::seconds(10)).has_value();
}

} // namespace tavvik
