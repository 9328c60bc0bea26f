// What the real program touches outside its window, seen by strace through a
// whole run (start-up, a start and a stop, Ctrl+Q): it reads no file of its
// own but its font, writes no file (what libraries do on their own is named
// below), prints nothing, and connects to nothing but the display, the sound
// server and the desktop's session bus.

#include "testing/harness/RunningProgram.h"
#include "testing/harness/SoundServer.h"
#include "testing/harness/StraceCall.h"
#include "testing/harness/TestEnvironment.h"
#include "testing/harness/X11DesktopDriver.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Call = StraceCall;

bool isUnder(const std::string& path, const fs::path& folder)
{
    const std::string prefix = folder.string() + "/";
    return path == folder.string() || path.rfind(prefix, 0) == 0;
}

bool isSystemFileSystem(const std::string& path)
{
    return isUnder(path, "/dev") || isUnder(path, "/proc") || isUnder(path, "/sys");
}

bool opensForWriting(const Call& call)
{
    if (call.name == "creat") {
        return true;
    }
    if (call.name != "open" && call.name != "openat" && call.name != "openat2") {
        return false;
    }
    static const std::regex flags("O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND");
    return std::regex_search(call.arguments, flags);
}

bool changesTheFileTree(const Call& call)
{
    static const std::set<std::string> names{
        "mkdir",    "mkdirat", "rmdir",    "rename",    "renameat",    "renameat2",   "unlink",
        "unlinkat", "link",    "linkat",   "symlink",   "symlinkat",   "truncate",    "chmod",
        "fchmodat", "chown",   "lchown",   "fchownat",  "utime",       "utimes",      "utimensat",
        "mknod",    "mknodat", "setxattr", "lsetxattr", "removexattr", "lremovexattr"};
    return names.count(call.name) > 0;
}

// A whole traced run of the program, made once for the tests below.
struct TracedRun {
    std::string error;
    std::vector<Call> calls;
    fs::path home;
    fs::path resources;
    fs::path font;
    std::string xSocket;
    std::string pulseSocket;
    std::string pipeWireSocket;
    std::string busSocket;
    std::string printed;
    std::optional<int> status;
};

std::string afterPrefix(const std::string& value, const std::string& prefix)
{
    return value.rfind(prefix, 0) == 0 ? value.substr(prefix.size()) : std::string();
}

void traceOneRun(TracedRun& run)
{
    std::string error;
    auto desktop = X11DesktopDriver::fromEnvironment(error);
    auto server = desktop ? SoundServer::fromEnvironment(error) : std::nullopt;
    if (!desktop || !server) {
        run.error = error;
        return;
    }
    const auto names = TestEnvironment::program(error);
    if (!names) {
        run.error = error;
        return;
    }
    const fs::path program = fs::canonical(names->executable);
    run.resources = program.parent_path().parent_path() / "share" / "tavvik";
    run.font = run.resources / "DSEG7Classic-Bold.ttf";
    run.xSocket = "/tmp/.X11-unix/X" + afterPrefix(std::getenv("DISPLAY"), ":");
    run.pulseSocket = afterPrefix(std::getenv("PULSE_SERVER"), "unix:");
    run.pipeWireSocket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/pipewire-0";
    run.busSocket = afterPrefix(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=");

    // A home of its own, so that whatever is written there can be seen.
    const fs::path output = names->outputDir;
    run.home = output / "footprint-home";
    const fs::path traces = output / "footprint-trace";
    fs::remove_all(run.home);
    fs::remove_all(traces);
    fs::create_directories(run.home / "tmp");
    fs::create_directories(traces);
    fs::permissions(run.home, fs::perms::owner_all);
    const ScopedEnvironmentVariable home("HOME", run.home.string());
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", (run.home / ".config").string());
    const ScopedEnvironmentVariable cache("XDG_CACHE_HOME", (run.home / ".cache").string());
    const ScopedEnvironmentVariable data("XDG_DATA_HOME", (run.home / ".local/share").string());
    const ScopedEnvironmentVariable state("XDG_STATE_HOME", (run.home / ".local/state").string());
    const ScopedEnvironmentVariable tmp("TMPDIR", (run.home / "tmp").string());
    // A sanitizer build's leak check stops the world with ptrace, which a
    // traced program cannot; the untraced runs check for leaks.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    const ScopedEnvironmentVariable noLeakCheck("ASAN_OPTIONS", std::string(asanOptions ? asanOptions : "") +
                                                                    ":detect_leaks=0");

    RunningProgram app(*desktop, output, "footprint");
    // One file per thread (-ff) keeps every line whole; -y names the file
    // behind each descriptor.
    if (!app.launch({"strace", "-f", "-ff", "-qq", "-y", "-s", "48", "-e",
                     "trace=%file,%network,write,writev,pwrite64,pwritev", "-e", "signal=none", "-o",
                     (traces / "trace").string(), program.string()},
                    true)) {
        run.error = app.error();
        return;
    }
    const bool keysSent = desktop->key("space");
    std::this_thread::sleep_for(1500ms);
    const bool stopSent = desktop->key("space");
    std::this_thread::sleep_for(300ms);
    const bool quitSent = desktop->key("ctrl+q");
    if (!keysSent || !stopSent || !quitSent) {
        run.error = desktop->error();
        return;
    }
    run.status = app.process().waitFor(15s);
    run.printed = app.printed();

    for (const auto& entry : fs::directory_iterator(traces)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (auto call = StraceCall::parse(line)) {
                run.calls.push_back(std::move(*call));
            }
        }
    }
    if (run.calls.empty()) {
        run.error = "strace recorded nothing";
    }
}

class ProgramFootprintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        run_ = new TracedRun;
        traceOneRun(*run_);
    }
    static void TearDownTestSuite()
    {
        delete run_;
        run_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(run_->error, ""); }

    // What libpulse does on its own: it makes ~/.config/pulse/cookie when
    // there is none (a desktop's server has made it long before), opening
    // it read-write even when it is there.
    static bool isTheSoundLibrarysCookie(const std::string& path)
    {
        const fs::path config = run_->home / ".config";
        return path == config.string() || path == (config / "pulse").string() ||
               path == (config / "pulse" / "cookie").string();
    }

    static TracedRun* run_;
};

TracedRun* ProgramFootprintTest::run_ = nullptr;

TEST_F(ProgramFootprintTest, TheRunEndsCleanlyAndPrintsNothing)
{
    ASSERT_TRUE(run_->status) << "the program did not end on Ctrl+Q";
    EXPECT_TRUE(WIFEXITED(*run_->status) && WEXITSTATUS(*run_->status) == 0)
        << "wait status " << *run_->status;
    EXPECT_EQ(run_->printed, "");
}

TEST_F(ProgramFootprintTest, OfItsOwnFilesItReadsOnlyTheFont)
{
    bool fontRead = false;
    std::vector<std::string> others;
    for (const Call& call : run_->calls) {
        if ((call.name != "open" && call.name != "openat" && call.name != "openat2") || !call.succeeded()) {
            continue;
        }
        for (const std::string& path : call.paths()) {
            if (path == run_->font.string()) {
                fontRead = true;
            } else if (isUnder(path, run_->resources)) {
                others.push_back(call.line);
            }
        }
    }
    EXPECT_TRUE(fontRead) << "the trace shows no read of " << run_->font;
    for (const std::string& line : others) {
        ADD_FAILURE() << "opens a file of its own other than the font: " << line;
    }
}

TEST_F(ProgramFootprintTest, ItWritesNoFile)
{
    for (const Call& call : run_->calls) {
        if (!call.succeeded()) {
            continue;
        }
        if (opensForWriting(call) || changesTheFileTree(call)) {
            for (const std::string& path : call.paths()) {
                if (!isSystemFileSystem(path) && !isTheSoundLibrarysCookie(path)) {
                    ADD_FAILURE() << "changes a file: " << call.line;
                }
            }
        }
        // Writes through descriptors: only sockets, pipes and devices.
        if (call.name.rfind("write", 0) == 0 || call.name.rfind("pwrite", 0) == 0) {
            const std::string target = call.descriptorTarget();
            if (!target.empty() && target.front() == '/' && target.rfind("/memfd:", 0) != 0 &&
                !isSystemFileSystem(target) && !isTheSoundLibrarysCookie(target)) {
                ADD_FAILURE() << "writes to a file: " << call.line;
            }
        }
    }
    // What the run left in its fresh home.
    for (const auto& entry : fs::recursive_directory_iterator(run_->home)) {
        if (!entry.is_directory() && !isTheSoundLibrarysCookie(entry.path().string())) {
            ADD_FAILURE() << "left behind: " << entry.path();
        }
    }
}

TEST_F(ProgramFootprintTest, ItConnectsOnlyToTheDisplayTheSoundServerAndTheSessionBus)
{
    static const std::regex unixPath("sun_path=@?\"([^\"]*)\"");
    bool display = false;
    bool sound = false;
    for (const Call& call : run_->calls) {
        if (call.name == "socket" && call.arguments.find("AF_UNIX") != 0) {
            ADD_FAILURE() << "opens a socket other than a local one: " << call.line;
        }
        if (call.name == "bind" || call.name == "listen") {
            ADD_FAILURE() << "offers a socket: " << call.line;
        }
        if (call.name != "connect") {
            continue;
        }
        std::smatch match;
        if (call.arguments.find("sa_family=AF_UNIX") == std::string::npos ||
            !std::regex_search(call.arguments, match, unixPath)) {
            ADD_FAILURE() << "connects to something not local: " << call.line;
            continue;
        }
        const std::string path = match[1];
        display = display || path == run_->xSocket;
        const bool soundServer = path == run_->pulseSocket || path == run_->pipeWireSocket;
        sound = sound || soundServer;
        // The toolkit asks the session bus for the accessibility bus and a
        // global menu bar, as every Qt program on a desktop does. PipeWire's
        // client library looks up the user's name, which the C library may
        // ask its name-service cache for.
        if (path != run_->xSocket && !soundServer && path != run_->busSocket &&
            path != "/var/run/nscd/socket") {
            ADD_FAILURE() << "connects to " << path << ": " << call.line;
        }
    }
    EXPECT_TRUE(display) << "the trace shows no connection to the display at " << run_->xSocket;
    EXPECT_TRUE(sound) << "the trace shows no connection to the sound server at " << run_->pulseSocket
                       << " or " << run_->pipeWireSocket;
}

} // namespace
} // namespace tavvik
