#include "platform/audio/DeviceRequests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

class SilentSource final : public RenderSource {
public:
    void render(float* out, std::uint32_t frames) noexcept override { std::fill_n(out, frames, 0.0F); }
};

// What each side does, as a device and its loop thread would.
enum class Step {
    Connect,    // loop: connects (asked to, or on its own retry) and is answered
    Start,      // main
    Stop,       // main
    Pause,      // main
    Resume,     // main
    Look,       // loop: takes the latest request
    NoStream,   // loop: takes the latest request and cannot make its stream
    ServerDies, // loop: a failure inside a callback, dealt with, connection dropped
};

// After the steps, in this order, the outcomes that hold: the last start was
// accepted, the device runs, the source is handed over; the loop thread's
// next look finds an open request, a fresh one, paused; a connection is asked
// for.
struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* outcomes;
};

using enum Step;

const std::vector<Case> cases = {
    {"a start with no connection asks for one", {Start}, "asks"},
    {"a start once connected runs", {Connect, Start}, "accepted running source open fresh"},
    {"the loop thread sees each run once", {Connect, Start, Look}, "accepted running source open"},
    {"a stop wins over the start before it", {Connect, Start, Stop}, "accepted"},
    {"the last of many starts and stops wins",
     {Connect, Start, Stop, Start, Look, Stop, Start},
     "accepted running source open fresh"},
    {"the last of many stops wins", {Connect, Start, Stop, Start, Stop}, "accepted"},
    {"a pause after a stop does nothing", {Connect, Start, Stop, Pause}, "accepted"},
    {"the last of pause and resume wins",
     {Connect, Start, Pause, Resume},
     "accepted running source open fresh"},
    {"a paused run still runs", {Connect, Start, Look, Resume, Pause}, "accepted running source open paused"},
    {"each start begins unpaused",
     {Connect, Start, Pause, Stop, Start},
     "accepted running source open fresh"},
    {"a start as the server dies ends not running",
     {Connect, Start, ServerDies},
     "accepted source open fresh"},
    {"a run the loop thread has seen dies with its server",
     {Connect, Start, Look, ServerDies},
     "accepted source open"},
    {"a start after the loss asks again", {Connect, Start, ServerDies, Stop, Start}, "asks"},
    {"a pause after the loss asks for a connection",
     {Connect, Start, ServerDies, Pause},
     "accepted source open fresh paused asks"},
    {"a run after reconnecting lives",
     {Connect, Start, ServerDies, Stop, Connect, Start},
     "accepted running source open fresh"},
    {"a loss while stopped spares the next run",
     {Connect, Start, Stop, ServerDies, Connect, Start},
     "accepted running source open fresh"},
    {"a run without a stream stays dead when resumed",
     {Connect, Start, NoStream, Pause, Resume},
     "accepted source open"},
    {"a run without a stream spares the next one",
     {Connect, Start, NoStream, Stop, Start},
     "accepted running source open fresh"},
};

TEST(DeviceRequests, RequestSequences)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderGate gate;
        SilentSource source;
        DeviceRequests requests(gate);
        // The device's first look takes the ask made at construction.
        ASSERT_TRUE(requests.takeConnectRequest());
        bool accepted = false;
        for (const Step step : c.steps) {
            switch (step) {
            case Connect:
                requests.takeConnectRequest();
                requests.reportConnecting();
                requests.reportConnected();
                break;
            case Start:
                accepted = requests.start(48000, source);
                break;
            case Stop:
                requests.stop();
                break;
            case Pause:
                requests.setPaused(true);
                break;
            case Resume:
                requests.setPaused(false);
                break;
            case Look:
                requests.take();
                break;
            case NoStream:
                if (const DeviceRequests::Request request = requests.take(); request.fresh) {
                    requests.markDead(request.session);
                }
                break;
            case ServerDies:
                requests.noteFailure();
                EXPECT_TRUE(requests.takeFailure());
                requests.reportDisconnected();
                break;
            }
        }
        EXPECT_FALSE(requests.takeFailure()) << "a failure is dealt with once";
        const bool running = requests.isRunning();
        const DeviceRequests::Request request = requests.take();
        const std::pair<const char*, bool> found[] = {
            {"accepted", accepted},
            {"running", running},
            {"source", gate.isOpen()},
            {"open", request.open},
            {"fresh", request.fresh},
            {"paused", requests.paused()},
            {"asks", requests.takeConnectRequest()},
        };
        std::string outcomes;
        for (const auto& [word, holds] : found) {
            if (holds) {
                outcomes += outcomes.empty() ? word : std::string(" ") + word;
            }
        }
        EXPECT_EQ(outcomes, c.outcomes);
    }
}

TEST(DeviceRequests, PauseAndResumeOnlyWakeTheLoopForARun)
{
    RenderGate gate;
    SilentSource source;
    DeviceRequests requests(gate);
    requests.reportConnected();
    EXPECT_FALSE(requests.setPaused(true));
    ASSERT_TRUE(requests.start(44100, source));
    EXPECT_TRUE(requests.setPaused(true));
    EXPECT_TRUE(requests.setPaused(false));
    requests.stop();
    EXPECT_FALSE(requests.setPaused(false));
}

TEST(DeviceRequests, ReportsTheConnectionAsTheLoopThreadFindsIt)
{
    RenderGate gate;
    DeviceRequests requests(gate);
    EXPECT_FALSE(requests.isConnected());
    EXPECT_FALSE(requests.isConnecting());
    EXPECT_TRUE(requests.takeConnectRequest()) << "the first connection is asked for from the start";
    EXPECT_FALSE(requests.takeConnectRequest());

    requests.reportConnecting();
    EXPECT_FALSE(requests.isConnected());
    EXPECT_TRUE(requests.isConnecting());
    requests.reportConnected();
    EXPECT_TRUE(requests.isConnected());
    EXPECT_FALSE(requests.isConnecting());
    requests.reportDisconnected();
    EXPECT_FALSE(requests.isConnected());
    EXPECT_FALSE(requests.isConnecting());
}

TEST(DeviceRequests, RetriesBackOffToTheLongestWaitAndStartOverOnceConnected)
{
    RenderGate gate;
    DeviceRequests requests(gate);
    const std::vector<std::chrono::milliseconds> expected = {250ms, 500ms, 1000ms, 2000ms, 4000ms, 4000ms};
    ASSERT_EQ(expected.front(), DeviceRequests::retryFirst);
    ASSERT_EQ(expected.back(), DeviceRequests::retryLongest);
    std::vector<std::chrono::milliseconds> waits;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        waits.push_back(requests.takeRetryDelay());
    }
    EXPECT_EQ(waits, expected);

    requests.reportConnected();
    requests.reportDisconnected();
    EXPECT_EQ(requests.takeRetryDelay(), DeviceRequests::retryFirst);
    EXPECT_EQ(requests.takeRetryDelay(), 2 * DeviceRequests::retryFirst);
}

// The main thread starts and stops runs at ever higher rates while a second
// thread looks as the loop thread does: every run it finds comes with that
// run's rate or a later one, never an earlier run's, and its last look finds
// the last request.
TEST(DeviceRequestsThreads, ARunReachesTheLoopThreadWithItsRate)
{
    constexpr std::uint32_t runs = 20000;
    RenderGate gate;
    SilentSource source;
    DeviceRequests requests(gate);
    requests.reportConnected();

    std::atomic<bool> looking{false};
    std::atomic<bool> done{false};
    std::uint64_t staleRates = 0;
    std::uint64_t lastSession = 0;
    std::thread loop([&] {
        const auto look = [&] {
            const DeviceRequests::Request request = requests.take();
            lastSession = request.session;
            if (request.fresh) {
                // Run k is session 2k - 1 and starts at rate k.
                if (request.rate < (request.session + 1) / 2) {
                    ++staleRates;
                }
            }
        };
        looking.store(true, std::memory_order_release);
        while (!done.load(std::memory_order_acquire)) {
            look();
        }
        look();
    });
    while (!looking.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    for (std::uint32_t run = 1; run <= runs; ++run) {
        ASSERT_TRUE(requests.start(run, source));
        requests.setPaused(run % 2 == 0);
        requests.stop();
    }
    done.store(true, std::memory_order_release);
    loop.join();

    EXPECT_EQ(staleRates, 0U);
    EXPECT_EQ(lastSession, 2U * runs);
    EXPECT_FALSE(requests.take().open);
}

} // namespace
} // namespace tavvik
