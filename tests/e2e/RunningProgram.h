#pragma once

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/DesktopDriver.h"

#include <QImage>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavvik {

// One run of the real program on the test display, seen from outside: its
// output kept in files of its own, its window found once it is drawn and has
// the focus, its panel clicked and photographed in panel coordinates. The
// program may run under a tracer that starts it as its child. For the thread
// that made it; kills what it started when destroyed.
class RunningProgram {
public:
    static constexpr int panelWidth = 420;
    static constexpr int panelHeight = 262;
    // The read-out, digits and frame, in panel coordinates.
    static constexpr int lcdLeft = 92;
    static constexpr int lcdTop = 20;
    static constexpr int lcdWidth = 236;
    static constexpr int lcdHeight = 100;

    struct Point {
        int x;
        int y;
    };
    static constexpr Point startStopButton{210, 216};
    static constexpr Point tempo120Button{242, 156};

    // Output files and screenshots go to `outputDir`, named after `name`.
    RunningProgram(DesktopDriver& desktop, std::filesystem::path outputDir, std::string name);

    // Starts `argv` and waits for the program's window. With `traced`,
    // argv[0] is a tracer and the program is its first child. False, with
    // the reason in error(), if the window did not come up drawn and focused.
    bool launch(const std::vector<std::string>& argv, bool traced = false);

    // The program's own process id (the tracer's child when traced).
    pid_t pid() const { return programPid_; }
    ChildProcess& process() { return process_; }
    DesktopDriver::Window window() const { return window_; }

    // A click at a point of the panel.
    bool click(Point point);
    // The panel as it is on screen now; a null image if it cannot be taken.
    QImage panelShot(const std::string& name);
    static QImage readOut(const QImage& panel) { return panel.copy(lcdLeft, lcdTop, lcdWidth, lcdHeight); }
    static bool looksLikeThePanel(const QImage& panel);

    // Everything the program has written to its standard output and error.
    std::string printed() const;

    // CPU time that process `pid` has used so far, user and system; none
    // once it is gone.
    static std::optional<std::chrono::duration<double>> cpuTime(pid_t pid);

    const std::string& error() const { return error_; }

private:
    int panelTop() const { return geometry_.height - panelHeight; }
    bool fail(std::string reason);

    DesktopDriver& desktop_;
    std::filesystem::path outputDir_;
    std::string name_;
    ChildProcess process_;
    pid_t programPid_ = -1;
    DesktopDriver::Window window_ = 0;
    DesktopDriver::Rect geometry_;
    std::string error_;
};

// Distinct pixels of two images of one size; all of them if the sizes differ.
int differingPixels(const QImage& a, const QImage& b);

} // namespace tavvik
