#include "platform/audio/PipeWireDevice.h"

#include "platform/audio/DefaultAudioDevice.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/Poll.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

// Counts what the device asks of it, renders silence, and notes whether every
// cycle was as long as the first.
class CycleSource final : public RenderSource {
public:
    void render(float* out, std::uint32_t frames) noexcept override
    {
        std::fill_n(out, frames, 0.0f);
        std::uint32_t expected = 0;
        firstCycle.compare_exchange_strong(expected, frames, std::memory_order_relaxed);
        if (frames != firstCycle.load(std::memory_order_relaxed)) {
            unevenCycles.fetch_add(1, std::memory_order_relaxed);
        }
        calls.fetch_add(1, std::memory_order_relaxed);
    }
    void skip(std::uint32_t frames) noexcept override
    {
        skipped.fetch_add(frames, std::memory_order_relaxed);
    }

    std::atomic<int> calls{0};
    std::atomic<std::uint32_t> firstCycle{0};
    std::atomic<int> unevenCycles{0};
    std::atomic<std::uint64_t> skipped{0};
};

const AudioFormat monoCd = AudioFormat::standard(44100.0, 1);
// The cycle that the test server forces (scripts/services/soundserver.sh), at our rate.
constexpr std::uint32_t serverQuantum = 1024;

// Polls without asserting any time: the bound only keeps a broken server
// from hanging the test.
bool eventually(const std::function<bool()>& condition)
{
    return Poll::until(condition, std::chrono::seconds(5), std::chrono::milliseconds(10));
}

// Whether the source was left alone for a while: a request the loop thread
// takes a moment to act on has been acted on.
bool settles(const CycleSource& source)
{
    return eventually([&] {
        const int before = source.calls.load();
        std::this_thread::sleep_for(100ms);
        return source.calls.load() == before;
    });
}

TEST(PipeWireDevice, WithNoServerStartFailsSilentlyAndCanBeRetried)
{
    std::string runtime = (std::filesystem::temp_directory_path() / "tavvik-no-server-XXXXXX").string();
    ASSERT_NE(mkdtemp(runtime.data()), nullptr);
    const ScopedEnvironmentVariable remote("PIPEWIRE_REMOTE", "pipewire-0");
    const ScopedEnvironmentVariable runtimeDir("PIPEWIRE_RUNTIME_DIR", runtime);
    const ScopedEnvironmentVariable xdgRuntimeDir("XDG_RUNTIME_DIR", runtime);

    CycleSource source;
    OutputCapture capture;
    {
        EXPECT_FALSE(DefaultAudioDevice::pipeWireServerListens());
        PipeWireDevice device;
        EXPECT_FALSE(device.start(monoCd, source));
        EXPECT_FALSE(device.isRunning());
        EXPECT_FALSE(device.isOpen());
        EXPECT_TRUE(eventually([&] { return !device.isConnecting(); }));
        EXPECT_FALSE(device.start(monoCd, source));
        EXPECT_FALSE(device.isConnected());
        device.stop();
    }
    EXPECT_EQ(capture.finish(), "");
    EXPECT_EQ(source.calls.load(), 0);
    std::filesystem::remove_all(runtime);
}

// The tests below run against a server of their own that ctest starts
// (scripts/services/soundserver.sh); the last one kills it.
TEST(PipeWireDeviceWithServer, RendersWholeCyclesOfTheGraphUntilStopped)
{
    ASSERT_TRUE(DefaultAudioDevice::pipeWireServerListens())
        << "no server in " << std::getenv("XDG_RUNTIME_DIR");
    CycleSource source;
    PipeWireDevice device;
    ASSERT_TRUE(eventually([&] { return device.isConnected(); }));
    ASSERT_TRUE(device.start(monoCd, source));
    EXPECT_TRUE(device.isRunning());
    ASSERT_TRUE(eventually([&] { return source.calls.load() >= 20; }));

    // The graph runs at our rate, so each cycle asks exactly its quantum, and
    // the frame after it is heard within one cycle of the cycle's start (the
    // null sink adds no delay).
    EXPECT_EQ(source.firstCycle.load(), serverQuantum);
    EXPECT_EQ(source.unevenCycles.load(), 0);
    const auto cycle = std::chrono::nanoseconds(std::int64_t{serverQuantum} * 1'000'000'000 / 44100);
    EXPECT_TRUE(eventually([&] { return device.outputLatency() > 0ns; }));
    EXPECT_LE(device.outputLatency(), cycle);

    device.stop();
    EXPECT_FALSE(device.isRunning());
    EXPECT_FALSE(device.isOpen());
    const int callsAtStop = source.calls.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(source.calls.load(), callsAtStop) << "the source is not called once stop() has returned";

    ASSERT_TRUE(device.start(monoCd, source));
    EXPECT_TRUE(eventually([&] { return source.calls.load() > callsAtStop + 5; }));
}

TEST(PipeWireDeviceWithServer, APausedStreamIsNotPulledStaysRunningAndResumes)
{
    // A second stream keeps the graph, and its clock, running through the
    // pause, as other programs' streams do on a desktop. It connects first:
    // libpipewire reads the user's name with getpwuid as it makes a
    // context, which two devices' loop threads must not do at once.
    CycleSource keeperSource;
    PipeWireDevice keeper;
    ASSERT_TRUE(eventually([&] { return keeper.isConnected(); }));
    CycleSource source;
    PipeWireDevice device;
    ASSERT_TRUE(eventually([&] { return device.isConnected(); }));
    ASSERT_TRUE(keeper.start(monoCd, keeperSource));
    ASSERT_TRUE(device.start(monoCd, source));
    ASSERT_TRUE(eventually([&] { return source.calls.load() > 0; }));

    device.setPaused(true);
    ASSERT_TRUE(settles(source));
    const int callsAtPause = source.calls.load();
    const int keeperCallsAtPause = keeperSource.calls.load();
    constexpr auto pause = 1s;
    std::this_thread::sleep_for(pause);
    EXPECT_EQ(source.calls.load(), callsAtPause);
    EXPECT_TRUE(device.isRunning()) << "paused is not stopped";
    ASSERT_GT(keeperSource.calls.load(), keeperCallsAtPause) << "the graph stood still";

    // The graph's clock ran on while the stream was out of it: the resumed
    // stream starts from where the clock is. Were the pause taken for
    // missed cycles, all of it (44100 frames and more) would be skipped; a
    // busy machine may make the server miss a cycle or two meanwhile.
    device.setPaused(false);
    device.setPaused(false);
    EXPECT_TRUE(eventually([&] { return source.calls.load() > callsAtPause + 10; }));
    EXPECT_LT(source.skipped.load(), std::uint64_t{44100} / 4) << "the pause was skipped as missed cycles";
}

TEST(PipeWireDeviceServerLoss, AServerThatDiesIsReportedAndNothingIsPrinted)
{
    const char* script = std::getenv("TAVVIK_SOUNDSERVER_SCRIPT");
    const char* dir = std::getenv("TAVVIK_SOUNDSERVER_DIR");
    ASSERT_TRUE(script != nullptr && dir != nullptr) << "run through ctest, which starts the server";
    CycleSource source;
    PipeWireDevice device;
    ASSERT_TRUE(eventually([&] { return device.isConnected(); }));
    ASSERT_TRUE(device.start(monoCd, source));
    ASSERT_TRUE(eventually([&] { return source.calls.load() > 0; }));

    OutputCapture capture;
    const std::string kill = std::string("bash '") + script + "' kill '" + dir + "'";
    const int killed = std::system(kill.c_str());
    const bool stopped = eventually([&] { return !device.isRunning(); });
    const bool disconnected = eventually([&] { return !device.isConnected(); });
    const bool refused = !device.start(monoCd, source);
    device.stop();
    const std::string printed = capture.finish();

    ASSERT_EQ(killed, 0) << kill;
    EXPECT_TRUE(stopped) << "the run outlived its server";
    EXPECT_TRUE(disconnected);
    EXPECT_TRUE(refused) << "a start without a server opened a stream";
    EXPECT_TRUE(settles(source));
    EXPECT_EQ(printed, "");
}

} // namespace
} // namespace tavvik
