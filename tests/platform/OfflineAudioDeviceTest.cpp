/*
 * Checks the test double that other audio tests rely on, so that its states match what they
 * assume. The test thread drives it by calling render(), which pulls the source or, while paused,
 * returns silence. Paused, running and open are separate states, and the tests walk through the
 * calls that change one but not another.
 */
#include "testing/doubles/OfflineAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tavvik {
namespace {

// A source that counts how often the device pulls it.
class PullCounter final : public RenderSource {
public:
    void render(float* out, std::uint32_t frames) noexcept override
    {
        // Not zero, so that a buffer filled by the source can be told from the silence of a pause.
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
    EXPECT_EQ(source.pulls, 1);

    device.setPaused(true);
    device.stop();
    ASSERT_TRUE(device.start(AudioFormat::standard(44100.0, 1), source));
    EXPECT_FALSE(device.isPaused()) << "each start opens the device unpaused";
    EXPECT_EQ(device.render(4), std::vector<float>(4, 0.5f));
    // Six requests up to the second pause, counting the ignored one before the first start and the
    // repeated one, then the stop and the second start.
    EXPECT_EQ(device.requestCount(), 8) << "every start, stop and pause asked, ignored or not";
}

TEST(OfflineAudioDevice, StaysOpenOnceGoneAwayUntilStopped)
{
    OfflineAudioDevice device;
    PullCounter source;
    EXPECT_FALSE(device.isOpen());
    ASSERT_TRUE(device.start(AudioFormat::standard(44100.0, 1), source));
    // The run ends but the device stays open, so its user still has to call stop().
    device.goAway();
    EXPECT_FALSE(device.isRunning());
    EXPECT_TRUE(device.isOpen());
    device.stop();
    EXPECT_FALSE(device.isOpen());
    device.failNextStart();
    EXPECT_FALSE(device.start(AudioFormat::standard(44100.0, 1), source));
    EXPECT_FALSE(device.isOpen()) << "a failed start opens nothing";
}

} // namespace
} // namespace tavvik
