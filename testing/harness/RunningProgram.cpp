#include "testing/harness/RunningProgram.h"

#include <thread>
#include <utility>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

// How long the window may take to come up, and then to be drawn.
constexpr auto windowLimit = 10s;

} // namespace

RunningProgram::RunningProgram(DesktopDriver& desktop, std::filesystem::path outputDir, std::string name)
    : ProgramProcess(std::move(outputDir), std::move(name)), desktop_(desktop)
{}

bool RunningProgram::launch(const std::vector<std::string>& argv, bool traced)
{
    if (!start(argv, traced, windowLimit)) {
        return false;
    }
    const auto window = desktop_.findWindow(pid(), "Tavvik", windowLimit);
    if (!window) {
        const std::string which = "; process " + std::to_string(pid());
        // How it ended tells a crash from a launch handed to another instance.
        if (pid() == process().pid()) {
            if (const auto status = process().waitFor(0ms)) {
                return fail(desktop_.error() + which + " ended with " +
                            ChildProcess::describeStatus(*status));
            }
        }
        const auto running = executable(pid());
        return fail(desktop_.error() + which +
                    (running ? " runs " + running->string() : std::string(" is gone")));
    }
    window_ = *window;
    // The program brings its window to the front with the focus itself.
    const auto deadline = std::chrono::steady_clock::now() + windowLimit;
    while (desktop_.activeWindow() != window_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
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
    // A window is mapped before it is drawn, and the window manager may
    // still move it after the first look: read where it is on every try.
    do {
        if (const auto now = desktop_.geometry(window_)) {
            geometry_ = *now;
        }
        if (PanelPicture::looksLikeThePanel(panelShot("first"))) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline + windowLimit);
    return fail("the panel was not drawn in time");
}

bool RunningProgram::click(Point point)
{
    if (!desktop_.click(window_, point.x, panelTop() + point.y)) {
        error_ = desktop_.error();
        return false;
    }
    return true;
}

QImage RunningProgram::panelShot(const std::string& shot)
{
    const auto path = outputFile("-" + shot + ".png");
    if (!desktop_.screenshot(path)) {
        error_ = desktop_.error();
        return {};
    }
    const QImage screen = screenOf(shot);
    if (screen.isNull()) {
        error_ = "cannot read the screenshot " + path.string();
        return {};
    }
    return PanelPicture::cut(screen, QPoint(geometry_.x, geometry_.y + panelTop()));
}

QImage RunningProgram::screenOf(const std::string& shot) const
{
    return QImage(QString::fromStdString(outputFile("-" + shot + ".png").string()));
}

} // namespace tavvik
