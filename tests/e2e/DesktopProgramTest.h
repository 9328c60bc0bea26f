#pragma once

#include "testing/harness/PanelPicture.h"
#include "testing/harness/RunningProgram.h"
#include "testing/harness/SoundServer.h"
#include "testing/harness/TestEnvironment.h"
#include "testing/harness/X11DesktopDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavvik {

// What the tests of the real program on a private desktop share: the
// desktop that `Driver` drives, the sound server (its clients' environment
// set), the program and a folder for its logs and screenshots, all from what
// ctest names, and the steps every test takes with them. Main thread only.
template <typename Driver>
class DesktopProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        desktop_ = Driver::fromEnvironment(error);
        ASSERT_TRUE(desktop_) << error;
        server_ = SoundServer::fromEnvironment(error);
        ASSERT_TRUE(server_) << error;
        const auto program = TestEnvironment::program(error);
        ASSERT_TRUE(program) << error;
        executable_ = program->executable;
        outputDir_ = program->outputDir;
    }

    // Starts the program (another build of it if `executable` is given) with
    // `arguments` and waits for its window, which then has the focus.
    void launch(RunningProgram& app, const std::vector<std::string>& arguments = {},
                const std::string& executable = {})
    {
        std::vector<std::string> argv{executable.empty() ? executable_ : executable};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(app.launch(argv)) << app.error();
    }

    // Presses `keys` (as "ctrl+q") on the desktop, `repeat` times.
    void key(const std::string& keys, int repeat = 1)
    {
        ASSERT_TRUE(desktop_->key(keys, repeat)) << desktop_->error();
    }

    // Clicks the panel at `point`.
    static void click(RunningProgram& app, PanelPicture::Point point)
    {
        ASSERT_TRUE(app.click(point)) << app.error();
    }

    std::optional<Driver> desktop_;
    std::optional<SoundServer> server_;
    std::string executable_;
    std::filesystem::path outputDir_;
};

// The program on the X test display.
using DesktopProgramTest = DesktopProgramFixture<X11DesktopDriver>;

} // namespace tavvik
