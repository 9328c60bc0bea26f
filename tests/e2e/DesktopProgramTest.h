#pragma once

#include "tests/support/SoundServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/X11DesktopDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tavvik {

// What the tests of the real program on the X test display share: the
// display, the sound server (its clients' environment set), the program and
// a folder for its logs and screenshots, all from what ctest names. Main
// thread only.
class DesktopProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        desktop_ = X11DesktopDriver::fromEnvironment(error);
        ASSERT_TRUE(desktop_) << error;
        server_ = SoundServer::fromEnvironment(error);
        ASSERT_TRUE(server_) << error;
        const auto program = TestEnvironment::program(error);
        ASSERT_TRUE(program) << error;
        executable_ = program->executable;
        outputDir_ = program->outputDir;
    }

    std::optional<X11DesktopDriver> desktop_;
    std::optional<SoundServer> server_;
    std::string executable_;
    std::filesystem::path outputDir_;
};

} // namespace tavvik
