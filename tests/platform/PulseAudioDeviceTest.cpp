/*
 * Exercises PulseAudioDevice first with no reachable server and then against a live one, and
 * checks what arrives at the render source. The sources act as probes: the device calls render()
 * on its own loop thread, the source records counts or scheduling, and the test thread polls those
 * values through eventually(). The server tests wait for isConnected() before start(), since the
 * connection is made in the background. Where a test has a source, it is declared before the
 * device, so it is destroyed later and outlives the rendering.
 */
#include "platform/audio/PulseAudioDevice.h"

#include "platform/audio/AudioPlayer.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/Poll.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace tavvik {
namespace {

// Counts the cycles it is asked for and renders silence.
class CountingSource final : public RenderSource {
public:
    void render(float* out, std::uint32_t frames) noexcept override
    {
        for (std::uint32_t i = 0; i < frames; ++i) {
            out[i] = 0.0f;
        }
        // Relaxed order is enough because the tests compare the counts themselves and read no
        // other data through them.
        calls.fetch_add(1, std::memory_order_relaxed);
        frameCount.fetch_add(frames, std::memory_order_relaxed);
    }
    std::atomic<int> calls{0};
    std::atomic<std::uint64_t> frameCount{0};
};

// Notes how the thread that renders is scheduled.
class SchedulingSource final : public RenderSource {
public:
    void render(float* out, std::uint32_t frames) noexcept override
    {
        std::fill_n(out, frames, 0.0f);
        // Only the first cycle asks the scheduler; later cycles just write silence.
        if (!seen.load(std::memory_order_acquire)) {
            sched_param param{};
            // On Linux a pid of 0 means the calling thread, so this describes the thread that
            // renders and not the test's main thread.
            sched_getparam(0, &param);
            policy = sched_getscheduler(0);
            priority = param.sched_priority;
            // The release store publishes policy and priority, which are plain ints: a thread that
            // loads true from `seen` with acquire also sees both values.
            seen.store(true, std::memory_order_release);
        }
    }
    std::atomic<bool> seen{false};
    // No Linux policy has the value -1, so a field that was never filled in cannot pass for
    // SCHED_OTHER, which is 0.
    int policy = -1;
    int priority = -1;
};

// With one channel a frame is a single float, which is what lets the sources write exactly
// `frames` samples.
const AudioFormat monoCd = AudioFormat::standard(44100.0, 1);

// Polls without asserting any time: the bound only keeps a broken server
// from hanging the test.
bool eventually(const std::function<bool()>& condition)
{
    return Poll::until(condition, std::chrono::seconds(5), std::chrono::milliseconds(10));
}

TEST(PulseAudioDevice, WithNoServerStartFailsSilentlyAndCanBeRetried)
{
    // mkdtemp() replaces the X characters in place, so the path has to be a mutable string.
    std::string runtime = (std::filesystem::temp_directory_path() / "tavvik-no-server-XXXXXX").string();
    ASSERT_NE(mkdtemp(runtime.data()), nullptr);
    // All three are set before the device is built. The socket path does not exist, and the
    // runtime and home directories are empty, so the client library finds no user's server or
    // settings there.
    const ScopedEnvironmentVariable server("PULSE_SERVER", "unix:/nonexistent/native");
    const ScopedEnvironmentVariable runtimeDir("XDG_RUNTIME_DIR", runtime);
    const ScopedEnvironmentVariable home("HOME", runtime);

    CountingSource source;
    OutputCapture capture;
    {
        PulseAudioDevice device;
        // Whether the attempt is still under way or has already failed, start() must return false
        // and leave no running state and no latency.
        EXPECT_FALSE(device.start(monoCd, source));
        EXPECT_FALSE(device.isRunning());
        EXPECT_FALSE(device.latency());
        // The refused connection ends by itself; a retry fails the same way.
        EXPECT_TRUE(eventually([&] { return !device.isConnecting(); }));
        EXPECT_FALSE(device.start(monoCd, source));
        EXPECT_TRUE(eventually([&] { return !device.isConnecting(); }));
        EXPECT_FALSE(device.isConnected());
        device.stop();

        // The same failure seen through the player: play() must leave it neither playing nor
        // running.
        AudioPlayer player;
        player.setDevice(std::make_unique<PulseAudioDevice>(), monoCd);
        player.play();
        EXPECT_FALSE(player.isPlaying());
        EXPECT_FALSE(player.isRunning());
    }
    // Read after the inner block, so anything printed while the device and the player are
    // destroyed is captured too.
    const std::string printed = capture.finish();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(source.calls.load(), 0);
    std::filesystem::remove_all(runtime);
}

TEST(PulseAudioDevice, StopWithoutStartIsHarmless)
{
    PulseAudioDevice device;
    device.stop();
    EXPECT_FALSE(device.isRunning());
}

// Runs against the private sound server that ctest starts (scripts/services/soundserver.sh).
TEST(PulseAudioDeviceWithServer, PullsTheSourceUntilStoppedAndReconnects)
{
    CountingSource source;
    PulseAudioDevice device;
    ASSERT_TRUE(eventually([&] { return device.isConnected(); }))
        << "no sound server at " << std::getenv("PULSE_SERVER");
    ASSERT_TRUE(device.start(monoCd, source));
    EXPECT_TRUE(device.isRunning());
    // 44100 / 10 is 4410 frames, a tenth of a second of sound.
    EXPECT_TRUE(eventually([&] { return source.frameCount.load() > 44100 / 10; }));
    EXPECT_TRUE(eventually([&] { return device.latency().has_value(); }));

    device.stop();
    EXPECT_FALSE(device.isRunning());
    // Read once stop() has returned, so a cycle that was in flight during the call is already
    // counted and any later growth is a call too many.
    const int callsAtStop = source.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(source.calls.load(), callsAtStop) << "the source is not called once stop() has returned";

    // Started again without waiting for isConnected(): stop() has to leave the device ready for
    // this.
    ASSERT_TRUE(device.start(monoCd, source));
    EXPECT_TRUE(eventually([&] { return source.calls.load() > callsAtStop; }));
}

TEST(PulseAudioDeviceWithServer, TheLoopThreadRunsRealTimeWhereTheUserMay)
{
    SchedulingSource source;
    PulseAudioDevice device;
    ASSERT_TRUE(eventually([&] { return device.isConnected(); }))
        << "no sound server at " << std::getenv("PULSE_SERVER");
    ASSERT_TRUE(device.start(monoCd, source));
    ASSERT_TRUE(eventually([&] { return source.seen.load(std::memory_order_acquire); }));
    device.stop();

    // What this environment allows (a container may deny even root): a
    // thread of our own tries the priority the device would ask for.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &limit), 0);
    // Root is not bound by the limit, so it gets the full priority; others get the smaller of the
    // soft limit and that priority. The minimum is taken as rlim_t, before the cast, so an
    // unlimited value cannot turn into a negative int. A limit of 0 gives 0, which is no valid
    // SCHED_FIFO priority, and `allowed` stays false.
    const int expected =
        geteuid() == 0
            ? PulseAudioDevice::audioThreadPriority
            : static_cast<int>(std::min<rlim_t>(limit.rlim_cur, PulseAudioDevice::audioThreadPriority));
    bool allowed = false;
    // The policy change applies to this helper thread alone and ends with it, so the test's own
    // thread keeps its scheduling. The join also makes `allowed` ready to read.
    std::thread([&] {
        sched_param param{};
        param.sched_priority = expected;
        allowed = expected > 0 && sched_setscheduler(0, SCHED_FIFO, &param) == 0;
    }).join();

    if (allowed) {
        // The policy is reported with the reset-on-fork flag mixed in, so the flag is masked out
        // here and checked by itself below.
        EXPECT_EQ(source.policy & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
        EXPECT_NE(source.policy & SCHED_RESET_ON_FORK, 0) << "a child it might start stays ordinary";
        EXPECT_EQ(source.priority, expected);
    } else {
        EXPECT_EQ(source.policy, SCHED_OTHER) << "no right to real time: the thread stays as it was";
    }
}

TEST(PulseAudioDeviceWithServer, APausedStreamIsNotPulledStaysRunningAndResumes)
{
    CountingSource source;
    PulseAudioDevice device;
    ASSERT_TRUE(eventually([&] { return device.isConnected(); }))
        << "no sound server at " << std::getenv("PULSE_SERVER");
    ASSERT_TRUE(device.start(monoCd, source));
    ASSERT_TRUE(eventually([&] { return source.calls.load() > 0; }));

    device.setPaused(true);
    // The pause reaches the loop thread a moment later; from then on not
    // even the refill that the flush brings reaches the source.
    int callsAtPause = -1;
    // Each try takes two counts 100 ms apart and succeeds when they match. Counts of 41 and 43
    // mean the source is still being pulled, so it tries again; 43 and 43 leave callsAtPause at
    // 43.
    EXPECT_TRUE(eventually([&] {
        const int before = source.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        callsAtPause = source.calls.load();
        return callsAtPause == before;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(source.calls.load(), callsAtPause);
    EXPECT_TRUE(device.isRunning());
    EXPECT_TRUE(device.latency().has_value()) << "a paused stream still answers";

    device.setPaused(false);
    EXPECT_TRUE(eventually([&] { return source.calls.load() > callsAtPause; }));
    device.setPaused(false);
    const int callsAfterResume = source.calls.load();
    // More than ten further calls are required, so one cycle already under way at the second
    // resume cannot satisfy this.
    EXPECT_TRUE(eventually([&] { return source.calls.load() > callsAfterResume + 10; }))
        << "resuming twice is harmless";
}

} // namespace
} // namespace tavvik
