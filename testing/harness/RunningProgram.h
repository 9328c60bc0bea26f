#pragma once

#include "testing/harness/DesktopDriver.h"
#include "testing/harness/PanelPicture.h"
#include "testing/harness/ProgramProcess.h"

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

namespace tavvik {

// One run of the real program on a test desktop, seen from outside: the
// process (see ProgramProcess), its window found once it is drawn and has
// the focus, its panel clicked and photographed in panel coordinates. The
// desktop may be any DesktopDriver. For the thread that made it.
class RunningProgram : public ProgramProcess {
public:
    using Point = PanelPicture::Point;

    // Output files and screenshots go to `outputDir`, named after `name`.
    RunningProgram(DesktopDriver& desktop, std::filesystem::path outputDir, std::string name);

    // Starts `argv` (see ProgramProcess::start) and waits for the program's
    // window. False, with the reason in error(), if the window did not come
    // up drawn and focused.
    bool launch(const std::vector<std::string>& argv, bool traced = false);

    DesktopDriver::Window window() const { return window_; }
    // The window's inside, menu bar and panel, on the screen.
    const DesktopDriver::Rect& geometry() const { return geometry_; }
    // The height of the menu bar above the panel.
    int panelTop() const { return geometry_.height - PanelPicture::size().height(); }

    // A click at a point of the panel.
    bool click(Point point);
    // The panel as it is on screen now; a null image, with the reason in
    // error(), if it cannot be taken. The whole screen is kept beside the
    // output files as <name>-<shot>.png.
    QImage panelShot(const std::string& shot);
    // The whole screen of the last panelShot(shot).
    QImage screenOf(const std::string& shot) const;

private:
    DesktopDriver& desktop_;
    DesktopDriver::Window window_ = 0;
    DesktopDriver::Rect geometry_;
};

} // namespace tavvik
