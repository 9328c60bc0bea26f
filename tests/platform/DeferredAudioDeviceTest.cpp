#include "platform/audio/DeferredAudioDevice.h"

#include "testing/doubles/OfflineAudioDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

// Counts what the device pulled from it: the source reaches the device made.
class CountingSource final : public RenderSource {
public:
    void render(float* out, std::uint32_t frames) noexcept override
    {
        std::fill_n(out, frames, 0.0F);
        pulled += frames;
    }
    // A plain integer is enough: the test thread itself calls offline.render(), so counting and
    // reading happen on one thread.
    std::uint64_t pulled = 0;
};

// A factory that hands over `device` once `released` is.
DeferredAudioDevice::Factory handOver(std::unique_ptr<AudioDevice> device, std::shared_future<void> released)
{
    // A lambda that holds a unique_ptr cannot be copied; the shared_ptr around it makes the
    // factory copyable. The factory gives the device away once, and a second call would return
    // null.
    auto held = std::make_shared<std::unique_ptr<AudioDevice>>(std::move(device));
    return [held, released] {
        released.wait();
        return std::move(*held);
    };
}

TEST(DeferredAudioDevice, PassesEveryRequestToTheDeviceItMade)
{
    auto made = std::make_unique<OfflineAudioDevice>();
    // Taken before the move: ownership changes but the object stays where it is, so the reference
    // holds as long as the device lives.
    OfflineAudioDevice& offline = *made;
    std::promise<void> release;
    release.set_value();
    DeferredAudioDevice device(handOver(std::move(made), release.get_future().share()));
    CountingSource source;

    EXPECT_TRUE(device.start(AudioFormat::standard(44100.0, 1), source));
    EXPECT_EQ(offline.startCount(), 1);
    EXPECT_TRUE(device.isRunning());
    EXPECT_TRUE(device.isOpen());
    offline.render(64);
    EXPECT_EQ(source.pulled, 64U);
    device.setPaused(true);
    EXPECT_TRUE(offline.isPaused());
    offline.setOutputLatency(7ms);
    EXPECT_EQ(device.outputLatency(), 7ms);
    offline.setConnected(false);
    EXPECT_FALSE(device.isConnected());
    device.stop();
    EXPECT_FALSE(offline.isRunning());
    // start, setPaused and stop make three; setting the latency or the connection is not a
    // request.
    EXPECT_EQ(offline.requestCount(), 3);
}

TEST(DeferredAudioDevice, ARequestBeforeTheDeviceIsMadeWaitsForIt)
{
    auto made = std::make_unique<OfflineAudioDevice>();
    OfflineAudioDevice& offline = *made;
    std::promise<void> release;
    DeferredAudioDevice device(handOver(std::move(made), release.get_future().share()));
    CountingSource source;
    EXPECT_FALSE(device.isReady());

    // Released from another thread because start() blocks this one until the factory returns. The
    // release may come before or during that wait, and the result must be the same.
    std::thread loader([&release] { release.set_value(); });
    EXPECT_TRUE(device.start(AudioFormat::standard(44100.0, 1), source));
    loader.join();
    EXPECT_TRUE(device.isReady());
    EXPECT_EQ(offline.startCount(), 1);
}

TEST(DeferredAudioDevice, GoesWhileItsFactoryRunsByWaitingForIt)
{
    std::promise<void> release;
    std::thread loader;
    {
        DeferredAudioDevice device(
            handOver(std::make_unique<OfflineAudioDevice>(), release.get_future().share()));
        EXPECT_FALSE(device.isReady());
        // Started after the isReady() check, which it could otherwise upset. The promise and the
        // thread outlive the block, so the destructor at its end can wait for the release.
        loader = std::thread([&release] { release.set_value(); });
    }
    loader.join();
}

TEST(DeferredAudioDevice, AFactoryThatGivesNoDeviceLeavesOneThatNeverOpens)
{
    DeferredAudioDevice device([] { return std::unique_ptr<AudioDevice>(); });
    CountingSource source;
    EXPECT_FALSE(device.isConnected());
    EXPECT_FALSE(device.start(AudioFormat::standard(44100.0, 1), source));
    EXPECT_FALSE(device.isRunning());
    EXPECT_FALSE(device.isOpen());
    // With no device behind them, these calls must simply return.
    device.setPaused(true);
    device.stop();
    EXPECT_EQ(device.underflowCount(), 0U);
}

} // namespace
} // namespace tavvik
