#include "tests/platform/AllocationCounter.h"
#include "tests/platform/PlayerRig.h"

#include <gtest/gtest.h>

#include <array>

namespace tavvik {
namespace {

// Kept where the optimiser cannot see it, so the allocation below is real.
int* volatile escaped = nullptr;

TEST(RenderAllocation, CounterSeesAnAllocation)
{
    std::size_t allocations = 0;
    std::size_t deallocations = 0;
    {
        AllocationCounter counter;
        escaped = new int(1);
        delete escaped;
        allocations = counter.allocations();
        deallocations = counter.deallocations();
    }
    EXPECT_EQ(allocations, 1u);
    EXPECT_EQ(deallocations, 1u);
}

// Rendering, including taking schedule, stop and play commands, stays off the
// heap: the audio thread must never allocate or free.
TEST(RenderAllocation, RenderingAndApplyingCommandsNeitherAllocatesNorFrees)
{
    PlayerRig rig;
    const auto click = makeRamp(2646);
    std::array<float, 512> out{};
    std::size_t allocations = 0;
    std::size_t deallocations = 0;
    auto renderCounted = [&] {
        AllocationCounter counter;
        rig.device->render(out.data(), static_cast<std::uint32_t>(out.size()));
        allocations += counter.allocations();
        deallocations += counter.deallocations();
    };

    rig.player.stop();
    rig.player.scheduleBuffer(*click, std::nullopt);
    rig.player.play();
    renderCounted();
    for (std::int64_t beat = 0; beat < 200; ++beat) {
        // More overlapping buffers than voices, late ones, and restarts.
        for (int k = 0; k < 20; ++k) {
            rig.player.scheduleBuffer(*click, PlayerRig::at(beat * 300 + k * 7 - 100));
        }
        rig.player.scheduleBuffer(*click, std::nullopt);
        if (beat % 50 == 49) {
            rig.player.stop();
            rig.player.play();
        }
        renderCounted();
        renderCounted();
    }
    EXPECT_TRUE(rig.position().has_value());
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(deallocations, 0u);
}

} // namespace
} // namespace tavvik
