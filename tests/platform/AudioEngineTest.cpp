/*
 * Checks the engine's wiring, start and stop, pausing and mixing without sound hardware: each test
 * renders frames by hand from an offline device and compares the samples. Control goes in through
 * the engine and its player nodes, whose commands wait in a queue until a render takes them.
 * Buffers are mostly ramps, so a sample's value tells which frame of which buffer it came from. A
 * player has to be started after the engine, because a fresh start leaves players stopped, and
 * scheduled frames count from the first render of the player's run. One test drives the offline
 * device directly with a counting source.
 */
#include "platform/audio/AudioEngine.h"

#include "tests/platform/PlayerRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace tavvik {
namespace {

TEST(AudioEngine, WiresEachPlayerOnce)
{
    PlayerRig rig; // attaches and connects once
    rig.engine.attach(rig.player);
    rig.engine.connect(rig.player, rig.engine.mainMixerNode(), rig.format);
    // The repeated attach and connect must leave both counts where the rig's own setup put them.
    EXPECT_EQ(rig.engine.attachedNodeCount(), 1u);
    EXPECT_EQ(rig.engine.connectionCount(), 1u);

    AudioPlayerNode other;
    rig.engine.connect(other, rig.engine.mainMixerNode(), rig.format); // attaches it first
    EXPECT_EQ(rig.engine.attachedNodeCount(), 2u);
    EXPECT_EQ(rig.engine.connectionCount(), 2u);
}

TEST(AudioEngine, StartsTheDeviceInTheConnectedFormatOnlyWhenNotRunning)
{
    PlayerRig rig;
    EXPECT_FALSE(rig.engine.isRunning());
    ASSERT_TRUE(rig.engine.start());
    EXPECT_TRUE(rig.engine.isRunning());
    EXPECT_EQ(rig.device->format(), rig.format);
    ASSERT_TRUE(rig.engine.start());
    EXPECT_EQ(rig.device->startCount(), 1) << "a running engine is not started again";

    rig.engine.stop();
    EXPECT_FALSE(rig.engine.isRunning());
    EXPECT_EQ(rig.device->render(4), std::vector<float>(4, 0.0f));
}

TEST(AudioEngine, ReportsTheDevicesOutputLatencyOnlyWhileItsSessionIsOpen)
{
    using namespace std::chrono_literals;
    PlayerRig rig;
    rig.device->setOutputLatency(30ms);
    EXPECT_EQ(rig.engine.outputLatency(), 0ns) << "before start nothing is on its way out";
    ASSERT_TRUE(rig.engine.start());
    EXPECT_EQ(rig.engine.outputLatency(), 30ms);
    // Changing the latency in mid-session shows that the engine asks the device each time rather
    // than keeping the value from start.
    rig.device->setOutputLatency(210ms);
    EXPECT_EQ(rig.engine.outputLatency(), 210ms);
    rig.engine.stop();
    EXPECT_EQ(rig.engine.outputLatency(), 0ns);
}

TEST(AudioEngine, FailedStartIsRetriedByTheNextStart)
{
    PlayerRig rig;
    rig.device->failNextStart();
    EXPECT_FALSE(rig.engine.start());
    EXPECT_FALSE(rig.engine.isRunning());
    // A player stopped while nothing renders: harmless, and the retry works.
    rig.player.stop();
    EXPECT_TRUE(rig.engine.start());
    // The device counts attempts, so the failed start and the successful one make 2.
    EXPECT_EQ(rig.device->startCount(), 2);

    const auto click = makeRamp(10);
    rig.player.play();
    rig.player.scheduleBuffer(*click, PlayerRig::at(3));
    const std::vector<float> out = rig.render(20);
    // The ramp runs from 1 to 10, so from frame 3 its last sample falls on 3 + 9 = 12.
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[12], 10.0f);
}

TEST(AudioEngine, DeviceGoneAwayIsNotRunningAndTheNextStartConnectsAfresh)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.engine.start());
    const auto click = makeRamp(10);
    rig.player.play();
    rig.render(1000);
    ASSERT_EQ(rig.position(), FramePosition{1000});

    rig.device->goAway();
    EXPECT_FALSE(rig.engine.isRunning());
    EXPECT_EQ(rig.device->render(100), std::vector<float>(100, 0.0f));
    EXPECT_EQ(rig.position(), FramePosition{1000}) << "nothing pulls from a device that went away";

    // What the scheduler does meanwhile lands in the queue of a dead session.
    rig.player.stop();
    rig.player.scheduleBuffer(*click, std::nullopt);
    rig.player.play();

    ASSERT_TRUE(rig.engine.start());
    EXPECT_EQ(rig.device->startCount(), 2);
    EXPECT_FALSE(rig.player.isPlaying()) << "a restarted engine leaves its players stopped";
    EXPECT_FALSE(rig.position());

    rig.player.play();
    rig.player.scheduleBuffer(*click, PlayerRig::at(7));
    const std::vector<float> out = rig.render(100);
    // An untimed buffer would begin at frame 0 with the ramp's first sample, 1.0, so silence here
    // proves that it did not survive the restart.
    EXPECT_EQ(out[0], 0.0f) << "the stale untimed click was discarded";
    EXPECT_EQ(out[7], 1.0f);
    // 100 rather than 1100: the 1000 frames of the lost session are not carried over.
    EXPECT_EQ(rig.player.lastRenderTime()->sampleTime, FramePosition{100})
        << "device frames count from the new session";
    EXPECT_EQ(rig.position(), FramePosition{100});
}

TEST(AudioEngine, FullCommandQueueDropsWithoutWaitingAndRestartClearsIt)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.engine.start());
    rig.device->goAway();
    const auto click = makeRamp(10);
    rig.player.play();
    // Nothing renders after the device has gone, so nothing drains the queue and four times its
    // capacity must overflow it. The buffers are timed from frame 0 upwards, so any left over
    // after the restart would sound within the 100 frames checked below.
    for (std::size_t i = 0; i < 4 * AudioPlayerNode::commandCapacity; ++i) {
        rig.player.scheduleBuffer(*click, PlayerRig::at(static_cast<std::int64_t>(i)));
    }

    ASSERT_TRUE(rig.engine.start());
    rig.player.play();
    rig.player.scheduleBuffer(*click, PlayerRig::at(50));
    const std::vector<float> out = rig.render(100);
    std::vector<float> expected(100, 0.0f);
    for (int j = 0; j < 10; ++j) {
        expected[50 + j] = 1.0f + static_cast<float>(j);
    }
    EXPECT_EQ(out, expected);
}

TEST(AudioEngine, MixesEveryConnectedPlayerIntoAClearedOutput)
{
    PlayerRig rig;
    AudioPlayerNode second;
    rig.engine.attach(second);
    rig.engine.connect(second, rig.engine.mainMixerNode(), rig.format);
    ASSERT_TRUE(rig.engine.start());

    const auto a = makeRamp(10);
    const auto b = makeRamp(10, 100.0f);
    rig.player.play();
    second.play();
    rig.player.scheduleBuffer(*a, PlayerRig::at(0));
    second.scheduleBuffer(*b, PlayerRig::at(5));

    std::vector<float> out(20, -7.0f); // whatever the device's buffer held
    rig.device->render(out.data(), 20);
    EXPECT_EQ(out[0], 1.0f);
    // Frame 5 holds the sixth sample of the first ramp, 6, plus the first of the second, 100.
    EXPECT_EQ(out[5], 6.0f + 100.0f);
    // The first ramp ended at frame 9, so this is the last sample of the second alone, at 5 + 9.
    EXPECT_EQ(out[14], 109.0f);
    // Past both buffers the output has to be zero, not the -7 it was filled with.
    EXPECT_EQ(out[15], 0.0f);
}

TEST(AudioEngine, LoneBufferReachesTheDeviceBitForBitSignedZerosIncluded)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.engine.start());
    PcmBuffer click(rig.format, 3);
    click.setFrameLength(3);
    // Adding -0.0 to a cleared 0.0 gives +0.0, so the sign survives only if a lone buffer is not
    // summed onto zeros. The checks use signbit because -0.0 and 0.0 compare equal.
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

TEST(AudioEngine, ConnectionMadeWhileRunningTakesEffectFromTheNextStart)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.engine.start());
    AudioPlayerNode late;
    rig.engine.connect(late, rig.engine.mainMixerNode(), rig.format);
    const auto click = makeRamp(4);
    late.play();
    late.scheduleBuffer(*click, PlayerRig::at(0));
    EXPECT_EQ(rig.render(8), std::vector<float>(8, 0.0f));

    // The stop is needed because start does nothing on a running engine, and the late connection
    // would stay silent.
    rig.engine.stop();
    ASSERT_TRUE(rig.engine.start());
    // The player is started and given its click again, as the restart dropped its earlier run. Had
    // the first click survived too, the samples would be doubled.
    late.play();
    late.scheduleBuffer(*click, PlayerRig::at(0));
    EXPECT_EQ(rig.render(8), (std::vector<float>{1, 2, 3, 4, 0, 0, 0, 0}));
}

// A source that counts how often the device pulls it.
class PullCounter final : public RenderSource {
public:
    void render(float* out, std::uint32_t frames) noexcept override
    {
        // A value other than zero tells pulled frames from the silence the device makes itself.
        std::fill_n(out, frames, 0.5f);
        ++pulls;
    }
    int pulls = 0;
};

TEST(OfflineAudioDevice, WhilePausedRendersSilenceWithoutPullingTheSource)
{
    OfflineAudioDevice device;
    PullCounter source;
    device.setPaused(true);
    EXPECT_EQ(device.pauseCount(), 0) << "a device that is not open ignores it";

    ASSERT_TRUE(device.start(AudioFormat::standard(44100.0, 1), source));
    device.setPaused(true);
    device.setPaused(true);
    EXPECT_TRUE(device.isRunning()) << "paused is not stopped";
    EXPECT_EQ(device.render(4), std::vector<float>(4, 0.0f));
    EXPECT_EQ(source.pulls, 0);
    EXPECT_EQ(device.pauseCount(), 1) << "pausing twice is one pause";

    device.setPaused(false);
    EXPECT_EQ(device.render(4), std::vector<float>(4, 0.5f));
    // Only the unpaused render reached the source; the paused one before it left the count at 0.
    EXPECT_EQ(source.pulls, 1);

    // Stopping while paused checks that the pause does not carry over into the next session.
    device.setPaused(true);
    device.stop();
    ASSERT_TRUE(device.start(AudioFormat::standard(44100.0, 1), source));
    EXPECT_FALSE(device.isPaused()) << "each start opens the device unpaused";
    EXPECT_EQ(device.render(4), std::vector<float>(4, 0.5f));
}

TEST(AudioEngine, PausesTheDeviceWhileNoPlayerPlaysAndStaysRunning)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.engine.start());
    EXPECT_TRUE(rig.device->isPaused()) << "nothing plays right after start";
    EXPECT_TRUE(rig.engine.isRunning());

    rig.player.play();
    EXPECT_FALSE(rig.device->isPaused());
    rig.render(512);
    EXPECT_EQ(rig.position(), FramePosition{512});

    rig.player.stop();
    EXPECT_TRUE(rig.device->isPaused());
    EXPECT_TRUE(rig.engine.isRunning()) << "a paused engine is quiet, not stopped";
    // The engine's pause right after start was the first, and this stop caused the second.
    EXPECT_EQ(rig.device->pauseCount(), 2);
    // A second stop, and a player that was never connected, change nothing.
    rig.player.stop();
    AudioPlayerNode stray;
    rig.engine.attach(stray);
    stray.play();
    EXPECT_TRUE(rig.device->isPaused());
    EXPECT_EQ(rig.device->pauseCount(), 2);

    // Every connected player has to stop before the device pauses.
    AudioPlayerNode second;
    rig.engine.connect(second, rig.engine.mainMixerNode(), rig.format);
    // A connection made while running counts only from the next start, so the engine is restarted
    // before the second player can keep the device awake.
    rig.engine.stop();
    ASSERT_TRUE(rig.engine.start());
    rig.player.play();
    second.play();
    rig.player.stop();
    EXPECT_FALSE(rig.device->isPaused());
    second.stop();
    EXPECT_TRUE(rig.device->isPaused());
}

TEST(AudioEngine, CommandsGivenAroundAPauseAreTakenInOrderWhenItEnds)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.engine.start());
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
    // A paused device pulls nothing, so the commands given so far stay queued through these 1024
    // frames.
    EXPECT_EQ(rig.render(1024), std::vector<float>(1024, 0.0f));
    EXPECT_EQ(rig.player.lastRenderTime(), std::nullopt);

    // What the scheduler does at start: restart behind queued silence, then
    // a click at an exact frame of the new timeline.
    rig.player.stop();
    // Queued before play and without a time, the lead-in starts at frame 0 of the new run.
    rig.player.scheduleBuffer(*lead, std::nullopt);
    rig.player.play();
    rig.player.scheduleBuffer(*click, PlayerRig::at(3));
    const std::vector<float> out = rig.render(1024);
    std::vector<float> expected(1024, 0.0f);
    for (int j = 0; j < 5; ++j) {
        expected[j] = static_cast<float>(j);
    }
    for (int j = 0; j < 10; ++j) {
        // The click overlaps the end of the lead-in, so it is added: frame 3 holds 3 + 1 = 4,
        // frame 4 holds 4 + 2 = 6, and frame 5 just the click's 3.
        expected[3 + j] += 1.0f + static_cast<float>(j);
    }
    EXPECT_EQ(out, expected);
    // Neither the 512 frames of the first run nor the 1024 silent ones of the pause are counted.
    EXPECT_EQ(rig.position(), FramePosition{1024})
        << "the new timeline starts with the first render after the pause";
}

TEST(AudioEngine, ADeviceThatGoesAwayWhilePausedIsSeenAndReopened)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.engine.start());
    rig.player.play();
    rig.render(100);
    rig.player.stop();
    ASSERT_TRUE(rig.device->isPaused());

    // No render is under way during a pause, so the loss has to show through isRunning alone.
    rig.device->goAway();
    EXPECT_FALSE(rig.engine.isRunning());
    ASSERT_TRUE(rig.engine.start());
    EXPECT_EQ(rig.device->startCount(), 2);
    EXPECT_TRUE(rig.device->isPaused()) << "the new session waits for a player too";

    const auto click = makeRamp(4);
    rig.player.play();
    rig.player.scheduleBuffer(*click, PlayerRig::at(2));
    // The click sits at frames 2 to 5 of the new session, unmoved by the 100 frames rendered in
    // the old one.
    EXPECT_EQ(rig.render(8), (std::vector<float>{0, 0, 1, 2, 3, 4, 0, 0}));
}

} // namespace
} // namespace tavvik
