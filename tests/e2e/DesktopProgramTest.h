#pragma once

#include "testing/harness/SoundServer.h"
#include "testing/harness/TestEnvironment.h"
#include "testing/harness/X11DesktopDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tavvik {

// What the tests of the real program on a private desktop share: the
// desktop that `Driver` drives, the sound server (its clients' environment
// set), the program and a folder for its logs and screenshots, all from what
// ctest names. Main thread only.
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

    std::optional<Driver> desktop_;
    std::optional<SoundServer> server_;
    std::string executable_;
    std::filesystem::path outputDir_;
};

// The program on the X test display.
using DesktopProgramTest = DesktopProgramFixture<X11DesktopDriver>;

} // namespace tavvik
