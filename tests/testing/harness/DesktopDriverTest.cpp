/*
 * Checks how a driver joins a running desktop through an env file whose path is held in an
 * environment variable. Each case writes such a file, sets known values under guards and calls
 * join. A success must export the display, clear the other display and fill in the session, while
 * a failure must name the missing variable and leave both displays alone.
 */
#include "testing/harness/DesktopDriver.h"

#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tavvik {
namespace {

// Reaches the drivers' shared reading of a desktop's env file.
struct Joining : DesktopDriver {
    using DesktopDriver::join;
};

std::string valueOf(const char* name)
{
    // Tells unset from empty, and keeps a null pointer out of the std::string.
    const char* value = std::getenv(name);
    return value == nullptr ? "(unset)" : value;
}

TEST(DesktopDriver, JoiningADesktopExportsItsVariablesOrSaysWhichIsMissing)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("tavvik-desktop-join-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto envFile = folder / "env";
    // XDG_RUNTIME_DIR is required although the call lists only TEST_DISPLAY, and an empty value
    // counts as missing.
    const struct {
        const char* what;
        const char* contents;
        const char* error; // empty when the desktop is joined
    } cases[] = {
        {"everything", "TEST_DISPLAY=:7\nXDG_RUNTIME_DIR=/run/test\n", ""},
        {"no display", "XDG_RUNTIME_DIR=/run/test\n", "no TEST_DISPLAY in "},
        {"an empty display", "TEST_DISPLAY=\nXDG_RUNTIME_DIR=/run/test\n", "no TEST_DISPLAY in "},
        {"no runtime directory", "TEST_DISPLAY=:7\n", "no XDG_RUNTIME_DIR in "},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // join reads it.
        std::ofstream(envFile) << c.contents;
        const ScopedEnvironmentVariable named("TAVVIK_TEST_DESKTOP_ENV", envFile.string());
        // These guards also undo what join exports, so each case starts from "before".
        const ScopedEnvironmentVariable display("TEST_DISPLAY", "before");
        const ScopedEnvironmentVariable other("TEST_OTHER_DISPLAY", "before");
        std::string error;
        const auto session = Joining::join("TAVVIK_TEST_DESKTOP_ENV", "the test desktop", {"TEST_DISPLAY"},
                                           {"TEST_OTHER_DISPLAY"}, error);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(session) << c.what << ": " << error;
            EXPECT_EQ(session->directory, folder) << c.what;
            EXPECT_EQ(session->runtimeDirectory, "/run/test") << c.what;
            EXPECT_EQ(valueOf("TEST_DISPLAY"), ":7") << c.what;
            EXPECT_EQ(valueOf("TEST_OTHER_DISPLAY"), "(unset)") << c.what;
        } else {
            EXPECT_FALSE(session) << c.what;
            EXPECT_EQ(error, c.error + envFile.string() + "; is the test desktop running?") << c.what;
            // Nothing is changed on the way to a failure.
            EXPECT_EQ(valueOf("TEST_DISPLAY"), "before") << c.what;
            EXPECT_EQ(valueOf("TEST_OTHER_DISPLAY"), "before") << c.what;
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tavvik
