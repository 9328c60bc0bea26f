/*
 * Drives sway by running command-line tools and reading what they print. Each question about
 * windows fetches the whole tree afresh through toplevels(), where collect() flattens it into a
 * list that the callers filter, so no window state is kept between calls. Keys take another path:
 * key() repeats a chord into a sequence, and keys() turns the sequence into one wtype command with
 * the help of wtypeKey(). fromEnvironment() comes first, since it points this process and the
 * tools it starts at the compositor. Window ids are sway's container ids, which close() and
 * resize() put back into their criteria.
 */
#include "testing/harness/WaylandDesktopDriver.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

// wtype's new virtual keyboard loses a key sent at once: the first waits.
constexpr auto firstKeyDelay = 200ms;
// Between the repeats of key(), and also the wait that ends each wtype command in keys().
constexpr auto repeatGap = 60ms;

// A missing member or a value that is no object reads as zero, and collect() relies on this to
// notice a node without a drawn size.
DesktopDriver::Rect rectOf(const QJsonValue& value)
{
    const QJsonObject rect = value.toObject();
    return {rect.value("x").toInt(), rect.value("y").toInt(), rect.value("width").toInt(),
            rect.value("height").toInt()};
}

// Walks the tree depth first and appends to `found`, a parent before its children. Outputs,
// workspaces and split containers add nothing themselves but are still descended into.
void collect(const QJsonObject& node, std::vector<WaylandDesktopDriver::Toplevel>& found)
{
    // Views are the nodes a client draws: they carry a pid.
    if (node.contains("pid") && node.value("pid").toInt() > 0) {
        WaylandDesktopDriver::Toplevel toplevel;
        toplevel.id = DesktopDriver::Window(node.value("id").toInteger());
        toplevel.pid = node.value("pid").toInt();
        toplevel.title = node.value("name").toString().toStdString();
        toplevel.appId = node.value("app_id").toString().toStdString();
        toplevel.shell = node.value("shell").toString().toStdString();
        toplevel.type = node.value("type").toString().toStdString();
        toplevel.focused = node.value("focused").toBool();
        toplevel.visible = node.value("visible").toBool();
        // The node's rect is its place below the title bar; window_rect is the
        // client's part of it, relative to that place; geometry is what the
        // client drew, which sway centres in that part when it is smaller (a
        // fixed-size window asked for another size).
        const DesktopDriver::Rect place = rectOf(node.value("rect"));
        const DesktopDriver::Rect inside = rectOf(node.value("window_rect"));
        const DesktopDriver::Rect drawn = rectOf(node.value("geometry"));
        // A client with no drawn size reported is taken to fill its part of the node.
        const int width = drawn.width > 0 ? drawn.width : inside.width;
        const int height = drawn.height > 0 ? drawn.height : inside.height;
        // With place at (100, 50), inside (2, 0, 400, 300) and 300x200 drawn, x is 100 + 2 + (400
        // - 300) / 2 = 152 and y is 50 + 0 + (300 - 200) / 2 = 100. The max keeps a drawing larger
        // than its part at that part's corner instead of moving it up or left.
        toplevel.geometry = {place.x + inside.x + std::max(0, inside.width - width) / 2,
                             place.y + inside.y + std::max(0, inside.height - height) / 2, width, height};
        found.push_back(std::move(toplevel));
    }
    // Sway lists floating windows apart from tiled ones, so both lists are needed to find every
    // view.
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(children).toArray()) {
            collect(child.toObject(), found);
        }
    }
}

// "ctrl+shift+q" as wtype's arguments: modifiers pressed, the key, released.
std::vector<std::string> wtypeKey(const std::string& keys)
{
    // The example becomes -M ctrl -M shift -k q -m shift -m ctrl. The last part is the key and all
    // before it are modifiers; an empty string gives no arguments.
    std::vector<std::string> parts;
    std::istringstream in(keys);
    for (std::string part; std::getline(in, part, '+');) {
        // wtype calls this modifier "logo"; the other names pass through unchanged.
        parts.push_back(part == "super" ? "logo" : part);
    }
    std::vector<std::string> arguments;
    if (parts.empty()) {
        return arguments;
    }
    const std::string key = parts.back();
    parts.pop_back();
    for (const auto& modifier : parts) {
        arguments.insert(arguments.end(), {"-M", modifier});
    }
    arguments.insert(arguments.end(), {"-k", key});
    // Released in reverse order, so that the presses nest. A modifier left out here would stay
    // down for the next keys of the same command.
    for (auto modifier = parts.rbegin(); modifier != parts.rend(); ++modifier) {
        arguments.insert(arguments.end(), {"-m", *modifier});
    }
    return arguments;
}

std::string millisecondsOf(std::chrono::milliseconds duration)
{
    return std::to_string(duration.count());
}

} // namespace

std::optional<WaylandDesktopDriver> WaylandDesktopDriver::fromEnvironment(std::string& error)
{
    // Only the compositor: no X display to fall back on, Qt's own choice.
    const auto session = join("TAVVIK_COMPOSITOR_ENV", "the test compositor", {"WAYLAND_DISPLAY", "SWAYSOCK"},
                              {"DISPLAY", "QT_QPA_PLATFORM"}, error);
    if (!session) {
        return std::nullopt;
    }
    return WaylandDesktopDriver(session->directory, session->runtimeDirectory);
}

std::optional<std::string> WaylandDesktopDriver::swaymsg(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"swaymsg"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv);
}

std::optional<std::vector<WaylandDesktopDriver::Toplevel>> WaylandDesktopDriver::toplevels()
{
    // -r asks for the raw JSON, which the parser below needs, even if swaymsg would format it for
    // a reader.
    const auto tree = swaymsg({"-r", "-t", "get_tree"});
    if (!tree) {
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*tree), &parseError);
    // A failed parse leaves a null document, which is no object either, so this one test covers
    // both cases.
    if (!document.isObject()) {
        error_ = "swaymsg's tree is not JSON: " + parseError.errorString().toStdString();
        return std::nullopt;
    }
    std::vector<Toplevel> found;
    collect(document.object(), found);
    return found;
}

// Looks the id up in a fresh tree, so a window that has closed since its id was handed out gives
// none, with the reason in error_.
std::optional<WaylandDesktopDriver::Toplevel> WaylandDesktopDriver::toplevel(Window window)
{
    const auto all = toplevels();
    if (!all) {
        return std::nullopt;
    }
    for (const Toplevel& toplevel : *all) {
        if (toplevel.id == window) {
            return toplevel;
        }
    }
    error_ = "no window " + std::to_string(window) + " in the compositor's tree";
    return std::nullopt;
}

// The title must match exactly, unlike a search by pattern. An unreadable tree gives an empty list
// too, the same answer as no such window.
std::vector<DesktopDriver::Window> WaylandDesktopDriver::visibleWindows(int pid, const std::string& title)
{
    std::vector<Window> windows;
    if (const auto all = toplevels()) {
        for (const Toplevel& toplevel : *all) {
            if (toplevel.pid == pid && toplevel.title == title && toplevel.visible) {
                windows.push_back(toplevel.id);
            }
        }
    }
    return windows;
}

std::string WaylandDesktopDriver::describeWindows(const std::string& title)
{
    const auto all = toplevels();
    if (!all) {
        return "cannot read the compositor's tree: " + error_;
    }
    // Matches by title alone, so that a window of another process or a hidden one, which
    // visibleWindows() passes over, shows up in the description.
    std::vector<SeenWindow> seen;
    for (const Toplevel& toplevel : *all) {
        if (toplevel.title == title) {
            seen.push_back({toplevel.id, toplevel.pid, toplevel.visible});
        }
    }
    return describe(title, seen);
}

std::optional<DesktopDriver::Window> WaylandDesktopDriver::activeWindow()
{
    if (const auto all = toplevels()) {
        for (const Toplevel& toplevel : *all) {
            if (toplevel.focused) {
                return toplevel.id;
            }
        }
        // Set only when the tree was read; otherwise the reason from toplevels() stays.
        error_ = "no window has the focus";
    }
    return std::nullopt;
}

std::optional<DesktopDriver::Rect> WaylandDesktopDriver::geometry(Window window)
{
    if (const auto found = toplevel(window)) {
        return found->geometry;
    }
    return std::nullopt;
}

bool WaylandDesktopDriver::click(Window, int, int)
{
    error_ = "the headless compositor's seat has no pointer";
    return false;
}

bool WaylandDesktopDriver::key(const std::string& keys, int repeat)
{
    std::vector<std::string> sequence;
    for (int i = 0; i < repeat; ++i) {
        sequence.push_back(keys);
    }
    // One sequence means one wtype run, so the same virtual keyboard types every repeat. this-> is
    // needed because the parameter `keys` hides the method.
    return this->keys(sequence, repeatGap);
}

bool WaylandDesktopDriver::keys(const std::vector<std::string>& sequence, std::chrono::milliseconds gap)
{
    // For "alt+f" and "q" with a gap of 60 ms the command is wtype -s 200 -M alt -k f -m alt -s 60
    // -k q -s 60.
    std::vector<std::string> argv{"wtype", "-s", millisecondsOf(firstKeyDelay)};
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        if (i > 0) {
            argv.insert(argv.end(), {"-s", millisecondsOf(gap)});
        }
        const auto key = wtypeKey(sequence[i]);
        argv.insert(argv.end(), key.begin(), key.end());
    }
    // The last key's release and the keyboard's leave reach the program
    // before it is asked anything else.
    argv.insert(argv.end(), {"-s", millisecondsOf(repeatGap)});
    // The limit grows with the sequence, so that a long one is not cut off while still typing:
    // three keys with a gap of 60 ms get 200 + 3 * (60 + 50) + 5000 = 5530 ms.
    const auto limit = firstKeyDelay + (gap + 50ms) * std::int64_t(sequence.size()) + 5s;
    return run(argv, std::chrono::duration_cast<std::chrono::milliseconds>(limit)).has_value();
}

bool WaylandDesktopDriver::screenshot(const std::filesystem::path& path)
{
    return run({"grim", "-t", "png", path.string()}).has_value();
}

bool WaylandDesktopDriver::close(Window window)
{
    // Kill asks the client to close, and the client may take its time or ask the user first. True
    // therefore does not mean that the window is gone.
    return swaymsg({"[con_id=" + std::to_string(window) + "]", "kill"}).has_value();
}

bool WaylandDesktopDriver::resize(Window window, int width, int height)
{
    // True tells that the command went through, not what size the window took; geometry() reads
    // that from the tree.
    return swaymsg({"[con_id=" + std::to_string(window) + "]", "resize", "set", std::to_string(width),
                    std::to_string(height)})
        .has_value();
}

} // namespace tavvik
