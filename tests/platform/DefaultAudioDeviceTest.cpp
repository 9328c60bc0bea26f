/*
 * Checks how a sound backend's module is located and then loaded. modulePath() turns a backend
 * into an absolute path fixed by where the executable lies, and load() turns such a path into a
 * device, or into null with a one-line reason in the string passed to it. One test feeds the first
 * into the second; the others give load() paths it must refuse. The environment and the working
 * directory belong to the whole process, so these tests must not run at the same time as others in
 * one process.
 */
#include "platform/audio/DefaultAudioDevice.h"

#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace tavvik {
namespace {

namespace fs = std::filesystem;

// A folder of its own that the test works in, removed at the end.
struct TemporaryFolder {
    TemporaryFolder()
    {
        // mkdtemp() overwrites the six X's in place, so it needs a writable string of its own. If
        // it fails, path stays empty, which tests check before they build paths on it.
        std::string name = (fs::temp_directory_path() / "tavvik-modules-XXXXXX").string();
        if (mkdtemp(name.data()) != nullptr) {
            path = name;
        }
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

TEST(DefaultAudioDevice, EachBackendsModuleIsInTheProgramsPrivateLibraryFolder)
{
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    // Both sides go through weakly_canonical() so that ".." and symbolic links cannot make equal
    // folders look different: an executable in /b/tests and a module folder "lib" give /b/lib.
    const fs::path expected = fs::weakly_canonical(executable.parent_path() / ".." / TAVVIK_TEST_MODULE_DIR);
    for (const auto& [backend, file] :
         {std::pair{DefaultAudioDevice::Backend::pipeWire, "audio-pipewire.so"},
          std::pair{DefaultAudioDevice::Backend::pulseAudio, "audio-pulseaudio.so"}}) {
        const fs::path path = DefaultAudioDevice::modulePath(backend);
        EXPECT_TRUE(path.is_absolute()) << path;
        EXPECT_EQ(path.filename(), file);
        EXPECT_EQ(fs::weakly_canonical(path.parent_path()), expected);
        EXPECT_TRUE(fs::exists(path)) << path;
    }
}

TEST(DefaultAudioDevice, ABackendsModuleGivesADeviceOfIt)
{
    // No server to find: the device only tries to connect.
    TemporaryFolder runtime;
    // Set before load(), so that the device sees them from its first connection attempt. Being
    // declared later, the device is destroyed before these variables and the folder are.
    const ScopedEnvironmentVariable server("PULSE_SERVER", "unix:/nonexistent/native");
    const ScopedEnvironmentVariable runtimeDir("XDG_RUNTIME_DIR", runtime.path.string());
    const ScopedEnvironmentVariable home("HOME", runtime.path.string());
    std::string error;
    auto device = DefaultAudioDevice::load(
        DefaultAudioDevice::modulePath(DefaultAudioDevice::Backend::pulseAudio), error);
    ASSERT_NE(device, nullptr) << error;
    EXPECT_EQ(error, "");
    EXPECT_FALSE(device->isRunning());
}

// What a missing, foreign or stale module gives: no device, and why.
TEST(DefaultAudioDevice, AModuleThatCannotServeGivesNoDeviceAndSaysWhy)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const struct {
        const char* what;
        std::string path;
        const char* said;
    } cases[] = {
        {"missing", (folder.path / "audio-pipewire.so").string(), "audio-pipewire.so"},
        {"not a shared object", "/proc/self/status", "/proc/self/status"},
        {"no entry point", TAVVIK_TEST_NO_ENTRY_MODULE, "not a sound backend module"},
        {"another build", TAVVIK_TEST_OTHER_BUILD_MODULE, "another build"},
        {"a bare name, which would be searched for", "audio-pulseaudio.so", "folder is not known"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(DefaultAudioDevice::load(c.path, error), nullptr) << c.what;
        // The reason must contain the case's fragment; find() gives npos when it does not. The
        // checks do not stop the loop, so one failing case leaves the rest to be tried.
        EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": " << error;
    }
}

// A module by the backend's name in the working directory is never loaded:
// only the program's own folder counts.
TEST(DefaultAudioDevice, TheWorkingDirectoryIsNotSearched)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    fs::copy_file(TAVVIK_TEST_OTHER_BUILD_MODULE, folder.path / "audio-pulseaudio.so");
    const fs::path before = fs::current_path();
    fs::current_path(folder.path);
    std::string error;
    const auto device = DefaultAudioDevice::load("audio-pulseaudio.so", error);
    const auto relative = DefaultAudioDevice::load("./audio-pulseaudio.so", error);
    // Put back before the checks and before the folder's destructor removes what would otherwise
    // still be the working directory.
    fs::current_path(before);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(relative, nullptr);
    EXPECT_EQ(
        DefaultAudioDevice::modulePath(DefaultAudioDevice::Backend::pulseAudio).find(folder.path.string()),
        std::string::npos);
}

} // namespace
} // namespace tavvik
