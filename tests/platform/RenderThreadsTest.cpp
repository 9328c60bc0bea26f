#include "tests/platform/PlayerRig.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace tavvik {
namespace {

// A second thread renders as the audio thread would while the main thread
// restarts the player and places a click on each new timeline, thousands of
// times. Every click must sound at its exact frame (or, if it arrived late,
// exactly its tail), and nothing else may sound.
TEST(RenderThreads, ClicksLandOnExactFramesWhileTheMainThreadRestartsThePlayer)
{
    constexpr int restarts = 2000;
    constexpr std::uint32_t cycle = 61; // odd, so cycles and clicks never line up
    constexpr std::uint32_t clickLength = 150;

    PlayerRig rig;
    const auto click = makeRamp(clickLength);

    // The main thread hands out cycles one at a time, so the renderer is at
    // most one cycle ahead of what the main thread has seen and the output
    // stays small; the hand-off itself is all the two threads share besides
    // the player.
    std::atomic<std::int64_t> allowedCycles{0};
    std::atomic<std::int64_t> renderedCycles{0};
    std::atomic<bool> done{false};
    std::vector<float> output;
    std::thread renderer([&] {
        std::array<float, cycle> part{};
        while (!done.load(std::memory_order_acquire)) {
            if (renderedCycles.load(std::memory_order_relaxed) >=
                allowedCycles.load(std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            // Between a stop and the next play the device is paused and
            // renders silence that is no device frame; only this thread
            // renders, so the pulled count tells such cycles apart.
            const std::int64_t pulledBefore = rig.device->framesPulled();
            rig.device->render(part.data(), cycle);
            if (rig.device->framesPulled() != pulledBefore) {
                output.insert(output.end(), part.begin(), part.end());
            }
            renderedCycles.fetch_add(1, std::memory_order_release);
        }
    });

    // Spins until the player reports a position that satisfies `enough`,
    // granting the next cycle once the last one has been rendered. Returns
    // the device time and the position read from it.
    struct Reading {
        std::int64_t nodeTime;
        std::int64_t position;
    };
    // The rendered count is read before the position: a cycle granted only
    // when every earlier one had finished before that read means the
    // position seen was not enough, so no second cycle is ever outstanding
    // when this returns.
    auto waitForPosition = [&](auto enough) {
        for (;;) {
            const std::int64_t rendered = renderedCycles.load(std::memory_order_acquire);
            if (const auto nodeTime = rig.player.lastRenderTime()) {
                const auto playerTime = rig.player.playerTimeForNodeTime(*nodeTime);
                if (playerTime && enough(playerTime->sampleTime.frame())) {
                    return Reading{nodeTime->sampleTime.frame(), playerTime->sampleTime.frame()};
                }
            }
            if (rendered == allowedCycles.load(std::memory_order_relaxed)) {
                allowedCycles.fetch_add(1, std::memory_order_release);
            }
            std::this_thread::yield();
        }
    };

    struct Placed {
        std::int64_t deviceFrame; // where sample 0 belongs in the output
        bool onTime;
    };
    std::vector<Placed> placed;
    for (int i = 0; i < restarts; ++i) {
        rig.player.stop();
        rig.player.play();
        const Reading reading = waitForPosition([](std::int64_t) { return true; });
        const std::int64_t now = reading.position;
        const std::int64_t timelineStart = reading.nodeTime - now;
        // A position read on the main thread is always a whole number of
        // cycles of the new timeline.
        ASSERT_EQ(now % cycle, 0);

        // Some clicks well ahead, some already late by up to 100 frames.
        const std::int64_t offset = (i % 3 == 0) ? -static_cast<std::int64_t>(i % 100) : 3 * cycle + i % 50;
        const std::int64_t frame = now + offset;
        rig.player.scheduleBuffer(*click, PlayerRig::at(frame));
        // The renderer can get at most this far past `now` before it takes
        // the click, so a click at least that far ahead must sound whole.
        // Cycles rendered while paused advanced no device frame.
        const std::int64_t cyclesDone = renderedCycles.load(std::memory_order_acquire);
        const std::int64_t reachable =
            rig.device->framesPulled() + (allowedCycles.load() - cyclesDone) * cycle;
        const std::int64_t slack = reachable - reading.nodeTime;
        placed.push_back({timelineStart + frame, offset >= slack});
        waitForPosition([&](std::int64_t position) { return position >= frame + clickLength; });
    }
    done.store(true, std::memory_order_release);
    renderer.join();

    // Every sample that sounds belongs to a placed click at its exact frame.
    std::set<std::int64_t> origins;
    for (const Placed& p : placed) {
        origins.insert(p.deviceFrame);
    }
    for (std::size_t d = 0; d < output.size(); ++d) {
        if (output[d] == 0.0f) {
            continue;
        }
        const auto origin = static_cast<std::int64_t>(d) - static_cast<std::int64_t>(output[d] - 1.0f);
        ASSERT_TRUE(origins.count(origin)) << "stray sample " << output[d] << " at device frame " << d;
    }
    // Every click sounds: wholly if on time, else as an unbroken tail.
    int onTimeClicks = 0;
    for (const Placed& p : placed) {
        const auto at = [&](std::int64_t j) {
            return output.at(static_cast<std::size_t>(p.deviceFrame + j));
        };
        ASSERT_EQ(at(clickLength - 1), static_cast<float>(clickLength)) << "click at " << p.deviceFrame;
        std::int64_t first = clickLength - 1;
        while (first > 0 && p.deviceFrame + first - 1 >= 0 && at(first - 1) == static_cast<float>(first)) {
            --first;
        }
        if (p.onTime) {
            ++onTimeClicks;
            EXPECT_EQ(first, 0) << "on-time click at " << p.deviceFrame << " lost its start";
        }
    }
    EXPECT_GT(onTimeClicks, restarts / 2);
}

} // namespace
} // namespace tavvik
