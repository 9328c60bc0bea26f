#include "testing/harness/RecorderProcess.h"

#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavvik {
namespace {

using Timeline = RecorderProcess::Timeline;

// A runtime folder of its own, with a PipeWire socket that listens in it or
// none.
class RuntimeFolder {
public:
    explicit RuntimeFolder(bool listening)
    {
        std::string path = (std::filesystem::temp_directory_path() / "tavvik-recorder-test-XXXXXX").string();
        if (::mkdtemp(path.data()) != nullptr) {
            path_ = path;
        }
        if (!listening || path_.empty()) {
            return;
        }
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = (path_ / "pipewire-0").string();
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 1) != 0) {
            ::close(socket_);
            socket_ = -1;
        }
    }
    ~RuntimeFolder()
    {
        if (socket_ >= 0) {
            ::close(socket_);
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    bool ready(bool listening) const { return !path_.empty() && (!listening || socket_ >= 0); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
    int socket_ = -1;
};

// pipewire-pulse drops cycles of what parec gets on a busy machine: a native
// PipeWire program must be heard by the graph's clock, or its clicks after
// such a cycle read as a cycle early. A pulse stream must be heard as parec
// hears it, since pipewire-pulse shifts both alike.
TEST(RecorderProcess, TheProgramsTimelineFollowsTheBackendItPicks)
{
    struct Case {
        std::optional<std::string> backend;
        bool pipeWireListens;
        Timeline expected;
    };
    const Case cases[] = {
        {std::nullopt, true, Timeline::serverClock},
        {std::nullopt, false, Timeline::received},
        {"pipewire", true, Timeline::serverClock},
        {"pulseaudio", true, Timeline::received},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("backend " + c.backend.value_or("(the program's choice)") +
                     (c.pipeWireListens ? ", PipeWire listening" : ", no PipeWire"));
        const RuntimeFolder runtime(c.pipeWireListens);
        ASSERT_TRUE(runtime.ready(c.pipeWireListens));
        const ScopedEnvironmentVariable remote("PIPEWIRE_REMOTE", std::nullopt);
        const ScopedEnvironmentVariable runtimeDir("PIPEWIRE_RUNTIME_DIR", std::nullopt);
        const ScopedEnvironmentVariable xdgRuntimeDir("XDG_RUNTIME_DIR", runtime.path());
        const ScopedEnvironmentVariable backend("TAVVIK_AUDIO_BACKEND", c.backend);
        EXPECT_EQ(RecorderProcess::programTimeline(), c.expected);
    }
}

} // namespace
} // namespace tavvik
