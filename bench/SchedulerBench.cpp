// The main thread's share of the metronome's work: one scheduler tick,
// with and without a beat to place, against the render that goes with it.
#include "core/MetronomeAudioEngine.h"
#include "testing/doubles/OfflineAudioDevice.h"
#include "testing/doubles/VirtualMainLoop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace tavvik;

constexpr Nanoseconds tickDuration = MetronomeAudioEngine::schedulerInterval;
// A tick's worth of frames, rounded down.
constexpr auto tickFrames = static_cast<std::uint32_t>(std::chrono::duration<double>(tickDuration).count() *
                                                       MetronomeAudioEngine::sampleRate);
static_assert(tickFrames == 1102);

struct Rig {
    explicit Rig(std::int64_t bpm)
    {
        auto owned = std::make_unique<OfflineAudioDevice>();
        device = owned.get();
        scheduler = std::make_unique<MetronomeAudioEngine>(loop, std::move(owned));
        scheduler->start([bpm] { return bpm; }, [] { return true; }, [this] { ++beats; });
    }
    void tick(bool withPass)
    {
        device->render(out.data(), tickFrames);
        if (withPass) {
            loop.advance(tickDuration);
        }
    }

    VirtualMainLoop loop;
    OfflineAudioDevice* device = nullptr;
    std::unique_ptr<MetronomeAudioEngine> scheduler;
    std::vector<float> out = std::vector<float>(tickFrames);
    std::int64_t beats = 0;
};

// Render only: the baseline to subtract.
void renderOnly(benchmark::State& state)
{
    Rig rig(300);
    for (auto _ : state) {
        rig.tick(false);
    }
}
BENCHMARK(renderOnly);

// A tick per iteration: the pass, the beat tasks it starts and the beats it
// tells, at 300 BPM (a beat every eighth tick) and at 30 BPM (one in 80).
void tickAndPass(benchmark::State& state)
{
    Rig rig(state.range(0));
    for (auto _ : state) {
        rig.tick(true);
    }
    state.counters["beats"] = benchmark::Counter(static_cast<double>(rig.beats));
}
BENCHMARK(tickAndPass)->Arg(300)->Arg(30);

} // namespace

BENCHMARK_MAIN();
