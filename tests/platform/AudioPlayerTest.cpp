#include "platform/audio/AudioPlayer.h"

#include "tests/platform/PlayerRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace tavvik {
namespace {

// Frames, nanoseconds and plain numbers do not mix: what would mix them does
// not compile.
template <typename A, typename B>
concept Addable = requires(A a, B b)
{
    a + b;
};
static_assert(Addable<FramePosition, FrameCount>);
static_assert(!Addable<FramePosition, FramePosition>);
static_assert(!Addable<FramePosition, std::int64_t>);
static_assert(!Addable<FramePosition, std::chrono::nanoseconds>);
static_assert(!std::is_convertible_v<std::int64_t, FramePosition>);
static_assert(!std::is_convertible_v<FrameCount, FramePosition>);
static_assert(!std::is_convertible_v<FramePosition, std::int64_t>);
static_assert(!std::equality_comparable_with<FramePosition, std::int64_t>);
static_assert(!std::equality_comparable_with<FramePosition, FrameCount>);

// What the player should have produced: each (start frame, buffer) pair
// added in, clipped to the output.
std::vector<float> expected(std::int64_t frames,
                            const std::vector<std::pair<std::int64_t, const PcmBuffer*>>& clicks)
{
    std::vector<float> out(static_cast<std::size_t>(frames), 0.0f);
    for (const auto& [start, buffer] : clicks) {
        for (std::int64_t j = 0; j < buffer->frameLength(); ++j) {
            if (start + j >= 0 && start + j < frames) {
                out[static_cast<std::size_t>(start + j)] += buffer->floatChannelData(0)[j];
            }
        }
    }
    return out;
}

struct ExactStart {
    std::int64_t frame;
    std::uint32_t length;
    std::uint32_t cycle;
};

TEST(AudioPlayer, BufferStartsAtExactlyItsFrameWhateverTheCycleSize)
{
    const ExactStart cases[] = {
        {0, 10, 512},      {511, 3, 512}, {512, 1, 512},     {510, 5, 7},      {2646, 2646, 441},
        {1000, 2646, 333}, {5, 100, 1},   {22050, 2646, 97}, {100, 900, 1024},
    };
    for (const ExactStart& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "frame " << c.frame << ", length " << c.length << ", cycle " << c.cycle);
        PlayerRig rig;
        const auto click = makeRamp(c.length);
        rig.player.play();
        rig.player.scheduleBuffer(*click, PlayerRig::at(c.frame));

        const std::int64_t frames = c.frame + c.length + 2 * c.cycle;
        const std::vector<float> out = rig.render(frames, c.cycle);
        if (c.frame > 0) {
            EXPECT_EQ(out[c.frame - 1], 0.0f);
        }
        EXPECT_EQ(out[c.frame], 1.0f);
        EXPECT_EQ(out[c.frame + c.length - 1], static_cast<float>(c.length));
        EXPECT_EQ(out[c.frame + c.length], 0.0f);
        EXPECT_EQ(out, expected(frames, {{c.frame, click.get()}}));
    }
}

TEST(AudioPlayer, OverlappingBuffersAdd)
{
    PlayerRig rig;
    const auto first = makeRamp(300);
    const auto second = makeRamp(300, 1000.0f);
    rig.player.play();
    rig.player.scheduleBuffer(*first, PlayerRig::at(100));
    rig.player.scheduleBuffer(*second, PlayerRig::at(250));

    const std::vector<float> out = rig.render(1000, 128);
    EXPECT_EQ(out[250], 151.0f + 1000.0f);
    EXPECT_EQ(out, expected(1000, {{100, first.get()}, {250, second.get()}}));
}

TEST(AudioPlayer, PositionCountsFramesRenderedSincePlay)
{
    PlayerRig rig;
    EXPECT_FALSE(rig.player.lastRenderTime());
    EXPECT_FALSE(rig.player.lastRenderStartTime());
    EXPECT_FALSE(rig.position()) << "not playing yet";

    // An earlier run moves the device's frames on before this timeline starts.
    rig.player.play();
    rig.render(1000, 100);
    rig.player.stop();
    EXPECT_FALSE(rig.position()) << "stopped";

    rig.player.play();
    EXPECT_TRUE(rig.player.isPlaying());
    EXPECT_FALSE(rig.position()) << "playing, but nothing rendered on this timeline";

    rig.render(256, 256);
    ASSERT_TRUE(rig.player.lastRenderTime());
    EXPECT_EQ(rig.player.lastRenderTime()->sampleTime, FramePosition{1256}) << "device time";
    ASSERT_TRUE(rig.player.lastRenderStartTime());
    EXPECT_EQ(rig.player.lastRenderStartTime()->sampleTime, FramePosition{1000}) << "the cycle's start";
    EXPECT_EQ(rig.position(), FramePosition{256});
    rig.render(100, 37);
    EXPECT_EQ(rig.position(), FramePosition{356});
    // Cycles of 37, 37 and 26: the last began 26 frames before the end.
    EXPECT_EQ(rig.player.lastRenderStartTime()->sampleTime, FramePosition{1330});

    EXPECT_FALSE(rig.player.playerTimeForNodeTime(PlayerRig::at(999))) << "before this timeline began";
    EXPECT_EQ(rig.player.playerTimeForNodeTime(PlayerRig::at(1000))->sampleTime, FramePosition{0});
}

TEST(AudioPlayer, StopEndsTheTimelineAndPlayStartsANewOneAtZero)
{
    PlayerRig rig;
    const auto click = makeRamp(50);
    rig.player.play();
    rig.player.scheduleBuffer(*click, PlayerRig::at(800));
    rig.player.scheduleBuffer(*click, PlayerRig::at(300));
    rig.render(500);

    rig.player.stop();
    EXPECT_FALSE(rig.player.isPlaying());
    EXPECT_FALSE(rig.position()) << "stopped before the audio thread saw it";
    rig.render(200);
    EXPECT_FALSE(rig.position());

    // Restart on the main thread while the audio thread has not yet taken it:
    // the old timeline's position must not show through.
    rig.player.play();
    EXPECT_FALSE(rig.position());
    rig.player.scheduleBuffer(*click, PlayerRig::at(100));
    const std::vector<float> out = rig.render(1000, 64);
    EXPECT_EQ(rig.position(), FramePosition{1000});
    // The clicks queued at 300 (mid-play when stopped) and 800 are gone; only
    // the new one sounds, at frame 100 of the new timeline.
    EXPECT_EQ(out, expected(1000, {{100, click.get()}}));
}

TEST(AudioPlayer, StopThenPlayWithinOneCycleStillRestartsTheTimeline)
{
    PlayerRig rig;
    const auto click = makeRamp(20);
    rig.player.play();
    rig.render(4410);
    rig.player.stop();
    rig.player.play();
    rig.player.scheduleBuffer(*click, PlayerRig::at(0));
    const std::vector<float> out = rig.render(512, 512);
    EXPECT_EQ(rig.position(), FramePosition{512});
    EXPECT_EQ(out, expected(512, {{0, click.get()}}));
}

TEST(AudioPlayer, LateBufferPlaysOnlyItsPartFromTheCurrentPosition)
{
    PlayerRig rig;
    const auto click = makeRamp(200);
    rig.player.play();
    rig.render(1000, 100);

    rig.player.scheduleBuffer(*click, PlayerRig::at(900)); // 100 frames late
    rig.player.scheduleBuffer(*click, PlayerRig::at(1500));
    rig.player.scheduleBuffer(*click, PlayerRig::at(100)); // wholly in the past
    const std::vector<float> out = rig.render(1000, 100);

    // out[0] is frame 1000: the late click's sample 100 sounds there, and the
    // next one still starts exactly at 1500.
    EXPECT_EQ(out[0], 101.0f);
    EXPECT_EQ(out, expected(1000, {{900 - 1000, click.get()}, {1500 - 1000, click.get()}}));
}

TEST(AudioPlayer, SkippedFramesLoseWhatBeganInThemAndKeepEveryLaterFrame)
{
    PlayerRig rig;
    const auto click = makeRamp(200);
    rig.player.play();
    rig.render(1000, 100);
    rig.player.scheduleBuffer(*click, PlayerRig::at(1100)); // begins in the skip
    rig.player.scheduleBuffer(*click, PlayerRig::at(1200)); // wholly in it
    rig.player.scheduleBuffer(*click, PlayerRig::at(501'500));
    rig.render(100, 100);

    // Half a million frames (over 11 s, an outage) pass in one call, seen
    // with the cycle after them, which counts with them: nobody who saw the
    // skip could queue a beat for it in time.
    rig.device->skip(500'000);
    EXPECT_EQ(rig.player.skippedEnd(), std::nullopt);
    const std::vector<float> first = rig.render(100, 100);
    EXPECT_EQ(rig.position(), FramePosition{501'200});
    EXPECT_EQ(rig.player.skippedEnd(), FramePosition{501'200});
    // A beat queued late for a frame in either sounds no part of itself.
    rig.player.scheduleBuffer(*click, PlayerRig::at(501'150));
    const std::vector<float> out = rig.render(900, 100);
    EXPECT_EQ(first, expected(100, {}));
    EXPECT_EQ(out, expected(900, {{501'500 - 501'200, click.get()}}));

    // A new timeline owes nothing to the last one's skip, nor does a new
    // session, whose device frames count from 0 again.
    rig.player.stop();
    rig.player.play();
    rig.render(100, 100);
    EXPECT_EQ(rig.player.skippedEnd(), std::nullopt);
    rig.player.stop();
    rig.device->goAway();
    rig.player.stop();
    rig.player.play();
    rig.render(100, 100);
    EXPECT_EQ(rig.player.skippedEnd(), std::nullopt);
}

TEST(AudioPlayer, BufferWithoutTimePlaysAfterWhatIsQueued)
{
    PlayerRig rig;
    const auto lead = makeRamp(2646, 0.0f);
    const auto a = makeRamp(100);
    const auto b = makeRamp(30, 500.0f);

    // As the scheduler restarts: stop, an untimed lead-in, play; then a
    // timed click with an untimed one queued behind it.
    rig.player.stop();
    rig.player.scheduleBuffer(*lead, std::nullopt);
    rig.player.play();
    rig.player.scheduleBuffer(*a, std::nullopt);
    rig.player.scheduleBuffer(*a, PlayerRig::at(5000));
    rig.player.scheduleBuffer(*b, std::nullopt);
    std::vector<float> out = rig.render(6000, 441);
    EXPECT_EQ(out, expected(6000, {{0, lead.get()}, {2646, a.get()}, {5000, a.get()}, {5100, b.get()}}));

    // Nothing queued any more: an untimed buffer starts at the current position.
    rig.player.scheduleBuffer(*b, std::nullopt);
    out = rig.render(100, 50);
    EXPECT_EQ(out, expected(100, {{0, b.get()}}));
}

TEST(AudioPlayer, BuffersScheduledWhileStoppedWaitForPlay)
{
    PlayerRig rig;
    const auto click = makeRamp(10);
    rig.player.scheduleBuffer(*click, PlayerRig::at(5));
    EXPECT_EQ(rig.render(300), std::vector<float>(300, 0.0f));
    rig.player.play();
    EXPECT_EQ(rig.render(300), expected(300, {{5, click.get()}}));
}

TEST(AudioPlayer, AllVoicesBusyDropsTheNewestBuffer)
{
    PlayerRig rig;
    const auto click = makeRamp(100);
    const auto loud = makeRamp(100, 10000.0f);
    rig.player.play();
    for (std::size_t i = 0; i < AudioPlayer::voiceCount; ++i) {
        rig.player.scheduleBuffer(*click, PlayerRig::at(10));
    }
    rig.player.scheduleBuffer(*loud, PlayerRig::at(10)); // one too many
    std::vector<float> out = rig.render(200);
    EXPECT_EQ(out[10], static_cast<float>(AudioPlayer::voiceCount));
    EXPECT_EQ(rig.player.droppedBufferCount(), 1U);

    // Voices are free again once their buffers have played.
    rig.player.scheduleBuffer(*loud, PlayerRig::at(250));
    out = rig.render(200);
    EXPECT_EQ(out[50], 10000.0f);
}

// Nothing renders (a stalled server) while buffers fill the queue and the
// user presses Start and Stop many times: buffers beyond the queue are lost
// and counted, but the last press always holds, and nothing queued for an
// earlier run sounds.
TEST(AudioPlayer, AFullQueueLosesBuffersButNeverTheLastPlayOrStop)
{
    for (const bool endsPlaying : {true, false}) {
        SCOPED_TRACE(endsPlaying ? "ends playing" : "ends stopped");
        PlayerRig rig;
        const auto click = makeRamp(10);
        rig.player.play();
        constexpr std::size_t overflow = 10;
        for (std::size_t i = 0; i < AudioPlayer::commandCapacity + overflow; ++i) {
            rig.player.scheduleBuffer(*click, PlayerRig::at(5));
        }
        EXPECT_EQ(rig.player.droppedBufferCount(), overflow);
        for (int press = 0; press < 64; ++press) {
            rig.player.stop();
            rig.player.play();
        }
        if (!endsPlaying) {
            rig.player.stop();
        }

        EXPECT_EQ(rig.render(300), std::vector<float>(300, 0.0f)) << "a click of an earlier run sounded";
        EXPECT_EQ(rig.player.isPlaying(), endsPlaying);
        EXPECT_EQ(rig.position(), endsPlaying ? std::optional<FramePosition>(300) : std::nullopt);
        // Once a render has drained the queue (a stopped player's device is
        // paused and drains nothing), a new run plays its buffers.
        if (!endsPlaying) {
            rig.player.play();
            rig.render(10);
        }
        const FramePosition from = rig.position().value_or(FramePosition{});
        rig.player.scheduleBuffer(*click, PlayerRig::at(from.frame() + 5));
        EXPECT_EQ(rig.render(100), expected(100, {{5, click.get()}})) << from;
    }
}

TEST(AudioPlayer, StartTimeAtAnotherRateIsConverted)
{
    PlayerRig rig;
    const auto click = makeRamp(10);
    rig.player.play();
    rig.player.scheduleBuffer(*click, AudioTime{FramePosition{24000}, 48000.0}); // half a second
    const std::vector<float> out = rig.render(22100);
    EXPECT_EQ(out, expected(22100, {{22050, click.get()}}));
}

// The player and the device it owns: play opens or resumes it, stop pauses
// it, and a device that failed or went away is opened afresh.

TEST(AudioPlayer, PlayOpensTheDeviceInItsFormatOnceAndStopPausesIt)
{
    PlayerRig rig;
    EXPECT_FALSE(rig.player.isRunning());
    EXPECT_EQ(rig.device->requestCount(), 0) << "handing the device over asks nothing of it";
    rig.player.play();
    EXPECT_TRUE(rig.player.isRunning());
    EXPECT_FALSE(rig.device->isPaused());
    EXPECT_EQ(rig.device->format(), rig.format);
    EXPECT_EQ(rig.device->requestCount(), 1);
    rig.render(512);
    EXPECT_EQ(rig.position(), FramePosition{512});

    rig.player.stop();
    EXPECT_TRUE(rig.device->isPaused());
    EXPECT_TRUE(rig.player.isRunning()) << "a paused device is quiet, not stopped";
    EXPECT_EQ(rig.device->render(4), std::vector<float>(4, 0.0f));
    // A second stop changes nothing; a play resumes the open device.
    rig.player.stop();
    EXPECT_EQ(rig.device->pauseCount(), 1);
    rig.player.play();
    rig.player.play();
    EXPECT_FALSE(rig.device->isPaused());
    EXPECT_EQ(rig.device->startCount(), 1) << "a running device is not started again";
    EXPECT_EQ(rig.device->requestCount(), 3) << "open, pause, resume";
}

TEST(AudioPlayer, ReportsTheDevicesOutputLatencyOnlyWhileItPlays)
{
    using namespace std::chrono_literals;
    PlayerRig rig;
    rig.device->setOutputLatency(30ms);
    EXPECT_EQ(rig.player.outputLatency(), 0ns) << "before play nothing is on its way out";
    rig.player.play();
    EXPECT_EQ(rig.player.outputLatency(), 30ms);
    rig.device->setOutputLatency(210ms);
    EXPECT_EQ(rig.player.outputLatency(), 210ms);
    rig.device->goAway();
    EXPECT_EQ(rig.player.outputLatency(), 210ms) << "the run lives on until it is stopped";
    rig.player.stop();
    EXPECT_EQ(rig.player.outputLatency(), 0ns);
}

TEST(AudioPlayer, FailedOpenLeavesItStoppedAndTheNextPlayTriesAgain)
{
    PlayerRig rig;
    rig.device->failNextStart();
    rig.player.play();
    EXPECT_FALSE(rig.player.isPlaying());
    EXPECT_FALSE(rig.player.isRunning());
    EXPECT_FALSE(rig.position());
    // A stop while nothing renders: harmless, and the retry works.
    rig.player.stop();
    rig.player.play();
    EXPECT_TRUE(rig.player.isPlaying());
    EXPECT_EQ(rig.device->startCount(), 2);

    const auto click = makeRamp(10);
    rig.player.scheduleBuffer(*click, PlayerRig::at(3));
    const std::vector<float> out = rig.render(20);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[12], 10.0f);
}

TEST(AudioPlayer, DeviceGoneAwayIsNotRunningAndTheNextRunOpensItAfresh)
{
    PlayerRig rig;
    const auto click = makeRamp(10);
    rig.player.play();
    rig.render(1000);
    ASSERT_EQ(rig.position(), FramePosition{1000});

    rig.device->goAway();
    EXPECT_FALSE(rig.player.isRunning());
    EXPECT_EQ(rig.device->render(100), std::vector<float>(100, 0.0f));
    EXPECT_EQ(rig.position(), FramePosition{1000}) << "nothing pulls from a device that went away";
    // What is scheduled meanwhile lands in the queue of a dead session.
    rig.player.scheduleBuffer(*click, std::nullopt);

    // A new run: the stop ends the dead session, the play opens a new one.
    rig.player.stop();
    EXPECT_FALSE(rig.device->isOpen());
    EXPECT_FALSE(rig.position());
    rig.player.play();
    EXPECT_EQ(rig.device->startCount(), 2);
    rig.player.scheduleBuffer(*click, PlayerRig::at(7));
    const std::vector<float> out = rig.render(100);
    EXPECT_EQ(out[0], 0.0f) << "the stale untimed click was discarded";
    EXPECT_EQ(out[7], 1.0f);
    EXPECT_EQ(rig.player.lastRenderTime()->sampleTime, FramePosition{100})
        << "device frames count from the new session";
    EXPECT_EQ(rig.position(), FramePosition{100});
}

TEST(AudioPlayer, FullCommandQueueDropsWithoutWaitingAndANewRunClearsIt)
{
    PlayerRig rig;
    rig.player.play();
    rig.device->goAway();
    const auto click = makeRamp(10);
    for (std::size_t i = 0; i < 4 * AudioPlayer::commandCapacity; ++i) {
        rig.player.scheduleBuffer(*click, PlayerRig::at(static_cast<std::int64_t>(i)));
    }

    rig.player.stop();
    rig.player.play();
    rig.player.scheduleBuffer(*click, PlayerRig::at(50));
    const std::vector<float> out = rig.render(100);
    std::vector<float> expected(100, 0.0f);
    for (int j = 0; j < 10; ++j) {
        expected[50 + j] = 1.0f + static_cast<float>(j);
    }
    EXPECT_EQ(out, expected);
}

TEST(AudioPlayer, FillsWholeCyclesOverWhatTheDevicesBufferHeld)
{
    PlayerRig rig;
    const auto a = makeRamp(10);
    const auto b = makeRamp(10, 100.0f);
    rig.player.play();
    rig.player.scheduleBuffer(*a, PlayerRig::at(0));
    rig.player.scheduleBuffer(*b, PlayerRig::at(5));

    std::vector<float> out(20, -7.0f); // whatever the device's buffer held
    rig.device->render(out.data(), 20);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[5], 6.0f + 100.0f);
    EXPECT_EQ(out[14], 109.0f);
    EXPECT_EQ(out[15], 0.0f);
}

TEST(AudioPlayer, LoneBufferReachesTheDeviceBitForBitSignedZerosIncluded)
{
    PlayerRig rig;
    PcmBuffer click(rig.format, 3);
    click.setFrameLength(3);
    click.floatChannelData(0)[0] = -0.0f;
    click.floatChannelData(0)[1] = 0.0f;
    click.floatChannelData(0)[2] = -0.25f;
    rig.player.play();
    rig.player.scheduleBuffer(click, PlayerRig::at(0));
    const std::vector<float> out = rig.render(3);
    EXPECT_TRUE(std::signbit(out[0]));
    EXPECT_FALSE(std::signbit(out[1]));
    EXPECT_EQ(out[2], -0.25f);
}

TEST(AudioPlayer, CommandsGivenAroundAPauseAreTakenInOrderWhenItEnds)
{
    PlayerRig rig;
    const auto click = makeRamp(10);
    const auto other = makeRamp(10, 100.0f);
    const auto lead = makeRamp(5, 0.0f);
    rig.player.play();
    rig.render(512);
    // Queued ahead, then stopped before it sounds: the pause must not let
    // the stop overtake it or be lost, or this click would play later.
    rig.player.scheduleBuffer(*other, PlayerRig::at(700));
    rig.player.stop();
    ASSERT_TRUE(rig.device->isPaused());
    EXPECT_EQ(rig.render(1024), std::vector<float>(1024, 0.0f));
    EXPECT_EQ(rig.player.lastRenderTime(), std::nullopt);

    // What the scheduler does at start: restart behind queued silence, then
    // a click at an exact frame of the new timeline.
    rig.player.stop();
    rig.player.scheduleBuffer(*lead, std::nullopt);
    rig.player.play();
    rig.player.scheduleBuffer(*click, PlayerRig::at(3));
    const std::vector<float> out = rig.render(1024);
    std::vector<float> expected(1024, 0.0f);
    for (int j = 0; j < 5; ++j) {
        expected[j] = static_cast<float>(j);
    }
    for (int j = 0; j < 10; ++j) {
        expected[3 + j] += 1.0f + static_cast<float>(j);
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(rig.position(), FramePosition{1024})
        << "the new timeline starts with the first render after the pause";
}

TEST(AudioPlayer, ADeviceThatGoesAwayWhilePausedIsSeenAndReopened)
{
    PlayerRig rig;
    rig.player.play();
    rig.render(100);
    rig.player.stop();
    ASSERT_TRUE(rig.device->isPaused());

    rig.device->goAway();
    EXPECT_FALSE(rig.player.isRunning());
    rig.player.stop();
    EXPECT_FALSE(rig.device->isOpen()) << "the next run's stop ends the dead session";
    rig.player.play();
    EXPECT_EQ(rig.device->startCount(), 2);
    EXPECT_FALSE(rig.device->isPaused());

    const auto click = makeRamp(4);
    rig.player.scheduleBuffer(*click, PlayerRig::at(2));
    EXPECT_EQ(rig.render(8), (std::vector<float>{0, 0, 1, 2, 3, 4, 0, 0}));
}

TEST(AudioPlayer, ADeviceHandedOverLaterReplacesTheFirst)
{
    PlayerRig rig;
    const auto click = makeRamp(4);
    rig.player.play();
    rig.player.scheduleBuffer(*click, PlayerRig::at(100));
    rig.render(50);

    auto* second = new OfflineAudioDevice;
    rig.player.setDevice(std::unique_ptr<AudioDevice>(second), rig.format);
    EXPECT_FALSE(rig.player.isPlaying());
    EXPECT_FALSE(rig.player.isRunning());
    rig.player.play();
    EXPECT_TRUE(second->isRunning());
    EXPECT_EQ(second->render(200), std::vector<float>(200, 0.0f)) << "the first run's click came along";
    EXPECT_EQ(rig.player.lastRenderTime()->sampleTime, FramePosition{200});
}

} // namespace
} // namespace tavvik
