/*
 * Starts the program as a real process on the desktop, waits until its window is focused and
 * drawn, and then lets a test click in it and photograph it. launch comes first: it fills in
 * window_ and geometry_, which click and panelShot use to turn panel coordinates into window or
 * screen coordinates. Output goes to files named after the run, so it can be read back at any time
 * and added to a launch error. Two free-standing measurements, CPU time and pixel difference, need
 * no launched program.
 */
#include "tests/e2e/RunningProgram.h"

#include <QColor>

#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

// How long the window may take to come up drawn.
constexpr auto windowLimit = 10s;

// A file that cannot be opened reads as an empty string, so output that does not exist yet counts
// as nothing printed.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first child of `parent`, waiting up to `limit` for it to exist.
std::optional<pid_t> firstChild(pid_t parent, std::chrono::milliseconds limit)
{
    const auto path = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        // Opened afresh on each pass, since the list is empty until the parent has forked; an
        // empty or missing list fails the extraction and leads to another try.
        std::ifstream in(path);
        pid_t child = 0;
        if (in >> child && child > 0) {
            return child;
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

} // namespace

RunningProgram::RunningProgram(DesktopDriver& desktop, std::filesystem::path outputDir, std::string name)
    : desktop_(desktop), outputDir_(std::move(outputDir)), name_(std::move(name))
{}

// Returns false in every case, so that launch can record the reason and give up in one statement.
bool RunningProgram::fail(std::string reason)
{
    error_ = std::move(reason);
    const std::string output = printed();
    if (!output.empty()) {
        error_ += "; the program printed: " + output;
    }
    return false;
}

bool RunningProgram::launch(const std::vector<std::string>& argv, bool traced)
{
    std::filesystem::create_directories(outputDir_);
    if (!process_.start(argv, {outputDir_ / (name_ + ".stdout"), outputDir_ / (name_ + ".stderr")})) {
        return fail(process_.error());
    }
    // The window is looked up by process id. Under a tracer process_ is the tracer itself, so the
    // id is replaced by that of its child, which owns the window.
    programPid_ = process_.pid();
    if (traced) {
        const auto child = firstChild(process_.pid(), windowLimit);
        if (!child) {
            return fail("the tracer started no program");
        }
        programPid_ = *child;
    }
    const auto window = desktop_.findWindow(programPid_, "Tavvik", windowLimit);
    if (!window) {
        return fail(desktop_.error());
    }
    window_ = *window;
    // The program brings its window to the front with the focus itself.
    const auto deadline = std::chrono::steady_clock::now() + windowLimit;
    while (desktop_.activeWindow() != window_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    // Asked once more because the loop also ends when the time runs out.
    if (desktop_.activeWindow() != window_) {
        return fail("the window did not come up with the focus");
    }
    const auto geometry = desktop_.geometry(window_);
    if (!geometry) {
        return fail(desktop_.error());
    }
    geometry_ = *geometry;
    if (panelTop() <= 0) {
        return fail("no menu bar above the panel");
    }
    // A window is mapped before it is drawn.
    do {
        // An early or failed screenshot does not pass the check and is simply taken again, over
        // the same file. The time for drawing runs to one windowLimit past the focus deadline, 20
        // s after the window was found.
        if (looksLikeThePanel(panelShot("first"))) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline + windowLimit);
    return fail("the panel was not drawn in time");
}

// The point counts from the panel's top left corner: with a panelTop() of 24, a y of 5 is clicked
// at 29 in the window.
bool RunningProgram::click(Point point)
{
    if (!desktop_.click(window_, point.x, panelTop() + point.y)) {
        error_ = desktop_.error();
        return false;
    }
    return true;
}

QImage RunningProgram::panelShot(const std::string& name)
{
    const auto path = outputDir_ / (name_ + "-" + name + ".png");
    if (!desktop_.screenshot(path)) {
        error_ = desktop_.error();
        return {};
    }
    const QImage screen(QString::fromStdString(path.string()));
    if (screen.isNull()) {
        return {};
    }
    // The screenshot covers the whole screen, so the window's position and the menu bar's height
    // are both added to reach the panel.
    return screen.copy(geometry_.x, geometry_.y + panelTop(), panelWidth, panelHeight);
}

bool RunningProgram::looksLikeThePanel(const QImage& panel)
{
    // Also turns away the null image that panelShot returns on failure, before any pixel is read.
    if (panel.size() != QSize(panelWidth, panelHeight)) {
        return false;
    }
    // The beige body shows in the corners.
    for (const QPoint corner : {QPoint(2, 2), QPoint(417, 2), QPoint(2, 259), QPoint(417, 259)}) {
        const QColor colour = panel.pixelColor(corner);
        // Beige has clearly more red than blue and is bright: red 200 with blue 180 passes, while
        // white (255 and 255) and black both fail.
        if (colour.red() <= colour.blue() + 10 || colour.red() < 150) {
            return false;
        }
    }
    return true;
}

std::string RunningProgram::printed() const
{
    return readFile(outputDir_ / (name_ + ".stdout")) + readFile(outputDir_ / (name_ + ".stderr"));
}

std::optional<std::chrono::duration<double>> RunningProgram::cpuTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) {
        return std::nullopt;
    }
    // The command name may hold spaces and parentheses: fields count from
    // the last ')'. utime and stime are fields 14 and 15, the 12th and 13th
    // after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // Skips the parenthesis and the space, so the first word read is field 3; eleven reads use up
    // fields 3 to 13 and leave utime next.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 0; i < 11 && fields >> field; ++i) {
    }
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system)) {
        return std::nullopt;
    }
    // The kernel counts in clock ticks: at 100 a second, 150 user and 50 system ticks give 2.0 s.
    return std::chrono::duration<double>(double(user + system) / double(::sysconf(_SC_CLK_TCK)));
}

// Compares exact colours with no tolerance; images of different sizes count as differing in every
// pixel of the first.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return a.width() * a.height();
    }
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

} // namespace tavvik
