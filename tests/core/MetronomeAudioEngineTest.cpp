#include "core/MetronomeAudioEngine.h"

#include "platform/audio/DeferredAudioDevice.h"
#include "tests/core/MetronomeRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;
using testing::MetronomeRig;

// With 10 ms periods the first pass that sees a position is the new run's
// first look for a render, 2 ms in, after one period has been rendered: the
// lead-in counts from that period's start, the timeline's frame 0.
constexpr std::int64_t firstBeat = 2646;

class BeatScheduler : public ::testing::Test {
protected:
    void start()
    {
        scheduler.start([this] { return bpm; }, [this] { return accent; }, [this] { ++beats; });
    }
    // Runs until `count` clicks have been rendered in full.
    void runUntilClicks(std::size_t count)
    {
        while (rig.onsets().size() < count) {
            rig.steps(10);
        }
        rig.steps(7);
    }

    MetronomeRig rig;
    MetronomeAudioEngine scheduler{rig.loop, rig.takeDevice()};
    std::int64_t bpm = 120;
    bool accent = true;
    int beats = 0;
};

TEST_F(BeatScheduler, FirstBeatComes2646FramesAfterTheStartOfTheFirstCycleSeen)
{
    start();
    runUntilClicks(1);
    EXPECT_EQ(rig.onsets().front(), firstBeat);
}

TEST_F(BeatScheduler, AFirstCycleLongerThanTheLeadInHasTheFirstBeatRightAfterIt)
{
    start();
    rig.render(4096); // one server cycle of 93 ms
    rig.loop.advance(2ms);
    ASSERT_EQ(scheduler.nextSampleTime(), FramePosition{4096 + 22050});
    runUntilClicks(1);
    EXPECT_EQ(rig.onsets().front(), 4096);
    EXPECT_TRUE(rig.clickAt(4096, scheduler.downbeatBuffer())) << "the first click whole";
    EXPECT_EQ(scheduler.lateBeatCount(), 0U);
}

struct TempoCase {
    std::int64_t bpm;
    std::int64_t interval;
};

class BeatIntervals : public BeatScheduler, public ::testing::WithParamInterface<TempoCase> {};

TEST_P(BeatIntervals, AreTheTruncatedFramesPerBeat)
{
    bpm = GetParam().bpm;
    start();
    runUntilClicks(4);
    const auto onsets = rig.onsets();
    EXPECT_EQ(onsets.front(), firstBeat);
    for (const auto gap : RecordingAnalysis::gaps(onsets)) {
        EXPECT_EQ(gap, GetParam().interval) << GetParam().bpm << " BPM";
    }
}

// 110 BPM plays slightly fast: the fraction of a frame is dropped every beat.
// Answers outside 30..300 are pulled to the nearest bound.
INSTANTIATE_TEST_SUITE_P(Tempos, BeatIntervals,
                         ::testing::Values(TempoCase{120, 22050}, TempoCase{30, 88200}, TempoCase{300, 8820},
                                           TempoCase{160, 16537}, TempoCase{110, 24054}, TempoCase{10, 88200},
                                           TempoCase{1000, 8820}));

TEST_F(BeatScheduler, AccentsBeatsZeroFourAndEightOfARun)
{
    bpm = 300;
    start();
    runUntilClicks(10);
    const auto onsets = rig.onsets();
    for (std::size_t beat = 0; beat < onsets.size(); ++beat) {
        const PcmBuffer& expected = beat % 4 == 0 ? scheduler.downbeatBuffer() : scheduler.beatBuffer();
        EXPECT_TRUE(rig.clickAt(onsets[beat], expected)) << "beat " << beat;
    }
    EXPECT_FALSE(RecordingAnalysis::firstStraySample(rig.output, onsets, 2646).has_value());
}

TEST_F(BeatScheduler, PlaysOnlyThePlainClickWithTheAccentOff)
{
    bpm = 300;
    accent = false;
    start();
    runUntilClicks(5);
    for (const auto onset : rig.onsets()) {
        EXPECT_TRUE(rig.clickAt(onset, scheduler.beatBuffer())) << onset;
    }
}

TEST_F(BeatScheduler, AccentSwitchedOnMidRunWaitsForTheNextMultipleOfFour)
{
    bpm = 300;
    accent = false;
    start();
    runUntilClicks(2);
    accent = true;
    runUntilClicks(9);
    const auto onsets = rig.onsets();
    for (std::size_t beat = 0; beat < onsets.size(); ++beat) {
        const bool accented = beat == 4 || beat == 8;
        EXPECT_TRUE(rig.clickAt(onsets[beat], accented ? scheduler.downbeatBuffer() : scheduler.beatBuffer()))
            << "beat " << beat;
    }
}

TEST_F(BeatScheduler, ATempoChangeShowsFromTheGapAfterTheNextBeatPlaced)
{
    start();
    runUntilClicks(1);
    // Beat 1 is not placed yet; the gap before it was fixed when beat 0 was.
    ASSERT_EQ(scheduler.beatIndex(), 1);
    bpm = 60;
    runUntilClicks(3);
    const auto gaps = RecordingAnalysis::gaps(rig.onsets());
    ASSERT_GE(gaps.size(), 2U);
    EXPECT_EQ(gaps[0], 22050);
    EXPECT_EQ(gaps[1], 44100);
}

TEST_F(BeatScheduler, AfterAStallPlacesEveryMissedBeatAndOnlyTheCurrentOneSounds)
{
    start();
    rig.steps(3);
    ASSERT_EQ(scheduler.nextSampleTime(), FramePosition{firstBeat + 22050});

    // The main thread stalls while the device plays on, until the next beat
    // is 40000 frames behind; then one tick comes.
    const std::int64_t now = scheduler.nextSampleTime()->frame() + 40000;
    rig.render(static_cast<std::uint32_t>(now - rig.renderedFrames()));
    rig.loop.advance(20ms);

    EXPECT_EQ(scheduler.beatIndex(), 4);
    EXPECT_EQ(scheduler.lateBeatCount(), 2U) << "beats 1 and 2 were placed behind the rendered frame";
    EXPECT_EQ(scheduler.nextSampleTime(), FramePosition{now + 26150});
    EXPECT_EQ(beats, 2) << "the two missed beats are told at once; beat 0's notice is due at 52 ms";
    rig.loop.advance(92ms);
    EXPECT_EQ(beats, 3);
    rig.loop.advance(1ms);
    EXPECT_EQ(beats, 4) << "the third waits 4100 frames, about 93 ms";

    // Beats in the past play only what is left of them, which here is nothing:
    // no burst, and the grid after the stall is exact again.
    runUntilClicks(3);
    const auto onsets = rig.onsets();
    ASSERT_GE(onsets.size(), 3U);
    EXPECT_EQ(onsets[0], firstBeat);
    EXPECT_EQ(onsets[1], now + 4100);
    EXPECT_EQ(onsets[2], now + 4100 + 22050);
    EXPECT_TRUE(rig.clickAt(onsets[1], scheduler.beatBuffer()));
}

TEST_F(BeatScheduler, ALateClickPlaysOnlyItsTail)
{
    start();
    rig.steps(3);
    ASSERT_EQ(scheduler.lateBeatCount(), 0U);
    // Stall until 1000 frames after the second beat's frame.
    const std::int64_t secondBeat = scheduler.nextSampleTime()->frame();
    rig.render(static_cast<std::uint32_t>(secondBeat + 1000 - rig.renderedFrames()));
    rig.loop.advance(20ms);
    rig.steps(7);
    EXPECT_EQ(scheduler.lateBeatCount(), 1U);
    const PcmBuffer& click = scheduler.beatBuffer();
    for (std::int64_t frame = secondBeat; frame < secondBeat + 1000; ++frame) {
        ASSERT_EQ(rig.output[static_cast<std::size_t>(frame)], 0.0F) << frame;
    }
    for (std::int64_t offset = 1000; offset < 2646; ++offset) {
        ASSERT_EQ(rig.output[static_cast<std::size_t>(secondBeat + offset)],
                  click.floatChannelData(0)[offset])
            << offset;
    }
}

TEST_F(BeatScheduler, PlacesNothingBeforeThePlayerHasRendered)
{
    start();
    EXPECT_TRUE(scheduler.isScheduling());
    EXPECT_FALSE(scheduler.nextSampleTime().has_value());
    EXPECT_EQ(rig.loop.pendingCount(), 2U) << "the timer and the look for a first render";
    rig.loop.advance(100ms);
    EXPECT_EQ(rig.loop.pendingCount(), 1U) << "the look gives up after 20 ms; the timer goes on";
    EXPECT_EQ(beats, 0);
    // The timer alone still finds the first render.
    rig.render(MetronomeRig::periodFrames);
    rig.loop.advance(MetronomeAudioEngine::schedulerInterval);
    EXPECT_EQ(scheduler.nextSampleTime(), FramePosition{firstBeat + 22050});
}

TEST_F(BeatScheduler, StopEndsTheLookForAFirstRender)
{
    start();
    scheduler.stop();
    rig.loop.advance(1ns);
    EXPECT_EQ(rig.loop.pendingCount(), 0U);
    rig.steps(10);
    EXPECT_FALSE(scheduler.nextSampleTime().has_value());
    EXPECT_TRUE(rig.onsets().empty());
}

TEST_F(BeatScheduler, APassWithTheNextBeatBeyondTheHorizonPlacesNothing)
{
    start();
    rig.steps(3);
    const auto placed = scheduler.nextSampleTime();
    const auto pending = rig.loop.pendingCount();
    rig.steps(2);
    EXPECT_EQ(scheduler.nextSampleTime(), placed);
    EXPECT_EQ(scheduler.beatIndex(), 1);
    EXPECT_EQ(rig.loop.pendingCount(), pending);
}

TEST_F(BeatScheduler, NotifiesEachBeatWhenItsFrameIsDue)
{
    start();
    // The look 2 ms in places beat 0 at frame 2646, 2205 frames (50 ms)
    // past the end of the period rendered.
    rig.step();
    rig.loop.advance(41'999'999ns);
    EXPECT_EQ(beats, 0);
    rig.loop.advance(1ns);
    EXPECT_EQ(beats, 1);
}

TEST_F(BeatScheduler, TellsEachBeatTheDevicesOutputLatencyAfterItsFrameIsDue)
{
    rig.device->setOutputLatency(35ms);
    start();
    rig.step(); // beat 0 is placed 2 ms in, 50 ms past the end of the render
    rig.loop.advance(76'999'999ns);
    EXPECT_EQ(beats, 0) << "told before it is heard";
    rig.loop.advance(1ns);
    EXPECT_EQ(beats, 1);
}

// One run of the metronome, noting when each beat is told (virtual time).
struct ToldRun {
    explicit ToldRun(std::chrono::nanoseconds latency) { rig.device->setOutputLatency(latency); }
    void start()
    {
        scheduler.start([] { return std::int64_t{120}; }, [] { return true; },
                        [this] { told.push_back(rig.loop.now()); });
    }

    MetronomeRig rig;
    MetronomeAudioEngine scheduler{rig.loop, rig.takeDevice()};
    std::vector<std::chrono::nanoseconds> told;
};

TEST(BeatSchedulerLatency, ALatencyChangedMidRunMovesEveryBeatPlacedAfterIt)
{
    // A Bluetooth headset connected 1 s into the run: its 200 ms are added
    // to every beat placed from then on; the sound keeps its frames.
    constexpr auto headset = 200ms;
    ToldRun steady(5ms);
    ToldRun changed(5ms);
    steady.start();
    changed.start();
    steady.rig.steps(100);
    changed.rig.steps(100);
    const std::int64_t placedBefore = changed.scheduler.beatIndex();
    changed.rig.device->setOutputLatency(5ms + headset);
    steady.rig.steps(300);
    changed.rig.steps(300);

    EXPECT_EQ(changed.rig.output, steady.rig.output);
    ASSERT_GE(placedBefore, 2);
    ASSERT_GE(steady.told.size(), static_cast<std::size_t>(placedBefore + 4));
    ASSERT_EQ(changed.told.size(), steady.told.size());
    for (std::size_t beat = 0; beat < steady.told.size(); ++beat) {
        const auto added = static_cast<std::int64_t>(beat) < placedBefore ? 0ms : headset;
        EXPECT_EQ(changed.told[beat] - steady.told[beat], added) << "beat " << beat;
    }
}

TEST_F(BeatScheduler, StopThenStartBeginsANewRunOnTheSameEngine)
{
    start();
    runUntilClicks(2);
    scheduler.stop();
    EXPECT_FALSE(scheduler.isScheduling());
    EXPECT_EQ(scheduler.beatIndex(), 0);
    EXPECT_FALSE(scheduler.nextSampleTime().has_value());
    EXPECT_FALSE(scheduler.player().isPlaying());

    rig.output.clear();
    start();
    EXPECT_EQ(rig.device->startCount(), 1) << "the device kept running";
    runUntilClicks(2);
    const auto onsets = rig.onsets();
    // A new timeline: the first beat is again 2646 frames after the first
    // position seen, and accented again.
    EXPECT_EQ(onsets.front(), firstBeat);
    EXPECT_TRUE(rig.clickAt(onsets[0], scheduler.downbeatBuffer()));
    EXPECT_TRUE(rig.clickAt(onsets[1], scheduler.beatBuffer()));
}

// Start flows one way, down to the device: the first press opens it, a Stop
// pauses it and the next Start resumes it, one request each.
TEST_F(BeatScheduler, EachPressIsOneRequestToTheDevice)
{
    EXPECT_EQ(rig.device->requestCount(), 0) << "nothing is asked before the first Start";
    start();
    EXPECT_EQ(rig.device->requestCount(), 1);
    EXPECT_EQ(rig.device->startCount(), 1);
    EXPECT_FALSE(rig.device->isPaused());
    runUntilClicks(1);

    scheduler.stop();
    EXPECT_EQ(rig.device->requestCount(), 2);
    EXPECT_TRUE(rig.device->isPaused());
    start();
    EXPECT_EQ(rig.device->requestCount(), 3);
    EXPECT_FALSE(rig.device->isPaused());
    EXPECT_EQ(rig.device->startCount(), 1);
    rig.steps(100);
    EXPECT_EQ(rig.device->requestCount(), 3) << "a run asks nothing more of the device";
}

TEST_F(BeatScheduler, BeatsAlreadyToldStillArriveAfterStop)
{
    start();
    rig.steps(3);
    scheduler.stop();
    rig.steps(10);
    EXPECT_EQ(beats, 1);
    EXPECT_TRUE(rig.onsets().empty()) << "the queued click was dropped";
}

TEST_F(BeatScheduler, AnEngineThatWillNotStartLeavesItSilentUntilTheNextStart)
{
    rig.device->failNextStart();
    start();
    EXPECT_FALSE(scheduler.isScheduling());
    EXPECT_EQ(scheduler.beatIndex(), 0);
    EXPECT_FALSE(scheduler.nextSampleTime().has_value());
    EXPECT_EQ(rig.loop.pendingCount(), 0U);
    rig.steps(50);
    EXPECT_EQ(beats, 0);
    EXPECT_TRUE(rig.onsets().empty());

    scheduler.stop();
    start();
    EXPECT_EQ(rig.device->startCount(), 2);
    runUntilClicks(1);
    EXPECT_EQ(beats, 1);
}

TEST_F(BeatScheduler, AStartWithoutAServerBeginsTheRunOnceTheDeviceHasOne)
{
    rig.device->setConnected(false);
    start();
    EXPECT_FALSE(scheduler.isScheduling());
    rig.steps(100);
    EXPECT_EQ(beats, 0);
    EXPECT_TRUE(rig.onsets().empty());
    const int refused = rig.device->startCount();
    EXPECT_EQ(refused, 1) << "no server: nothing to try but the first start";

    // Found within one look; the run then begins as a start would.
    rig.device->setConnected(true);
    rig.loop.advance(MetronomeAudioEngine::connectionPoll);
    EXPECT_EQ(rig.device->startCount(), 2);
    EXPECT_TRUE(scheduler.isScheduling());
    rig.output.clear();
    runUntilClicks(2);
    EXPECT_EQ(beats, 2);
    EXPECT_EQ(rig.onsets().front(), firstBeat);
    EXPECT_EQ(RecordingAnalysis::gaps(rig.onsets()).front(), 22050);
}

// The program loads its sound backend beside the window's making: a press
// that comes before it is ready waits for it, and its run is on the grid.
TEST(BeatSchedulerOnADeferredDevice, AStartBeforeTheDeviceIsMadePlaysOnTheGrid)
{
    MetronomeRig rig;
    std::promise<void> release;
    auto held = std::make_shared<std::unique_ptr<AudioDevice>>(rig.takeDevice());
    auto owned = std::make_unique<DeferredAudioDevice>([held, made = release.get_future().share()] {
        made.wait();
        return std::move(*held);
    });
    const DeferredAudioDevice& device = *owned;
    MetronomeAudioEngine scheduler{rig.loop, std::move(owned)};
    int beats = 0;
    ASSERT_FALSE(device.isReady());

    std::thread loader([&release] { release.set_value(); });
    scheduler.start([] { return std::int64_t{120}; }, [] { return true; }, [&beats] { ++beats; });
    loader.join();
    EXPECT_TRUE(scheduler.isScheduling());
    while (rig.onsets().size() < 3) {
        rig.steps(10);
    }
    const auto onsets = rig.onsets();
    EXPECT_EQ(onsets.front(), firstBeat);
    EXPECT_EQ(RecordingAnalysis::gaps(onsets), (std::vector<std::int64_t>{22050, 22050}));
    EXPECT_TRUE(rig.clickAt(onsets.front(), scheduler.downbeatBuffer()));
    EXPECT_GE(beats, 2);
}

TEST_F(BeatScheduler, AStopEndsTheWaitForAServer)
{
    rig.device->setConnected(false);
    start();
    scheduler.stop();
    rig.device->setConnected(true);
    rig.steps(100);
    EXPECT_EQ(rig.device->startCount(), 1);
    EXPECT_TRUE(rig.onsets().empty());
    EXPECT_EQ(rig.loop.pendingCount(), 0U) << "the wait lives on after the stop";
}

TEST_F(BeatScheduler, ADeviceThatGoesAwayIsOpenedAfreshByTheNextStart)
{
    start();
    runUntilClicks(1);
    rig.device->goAway();
    EXPECT_FALSE(scheduler.player().isRunning());
    const int beatsBefore = beats;
    rig.steps(100);
    EXPECT_LE(beats, beatsBefore + 1) << "a frozen position places nothing new";

    scheduler.stop();
    rig.output.clear();
    start();
    EXPECT_EQ(rig.device->startCount(), 2);
    runUntilClicks(2);
    EXPECT_EQ(RecordingAnalysis::gaps(rig.onsets()).front(), 22050);
}

} // namespace
} // namespace tavvik
