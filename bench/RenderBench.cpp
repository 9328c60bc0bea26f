#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/PcmBuffer.h"
#include "testing/doubles/OfflineAudioDevice.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

namespace {

using namespace tavvik;

constexpr double rate = 44100.0;
constexpr std::uint32_t period = 512;       // 11.6 ms at 44100 Hz
constexpr std::uint32_t clickLength = 2646; // one 60 ms click
constexpr int periodsPerRun = 5;            // 5 × 512 frames fit in one click
constexpr std::int64_t secondClickOffset = 40;

// Render periods through the player and the offline device with `clicks`
// overlapping clicks sounding throughout. Each iteration restarts the player,
// queues the clicks at frame 0 (and 40) and renders five periods, so every
// period mixes the same number of voices; the commands' cost is included, as
// the audio thread pays it too. "period" is the time per 512-frame period and
// "budget" its share of the period's 11.6 ms of real time (a fraction: "u"
// means millionths).
void renderPeriod(benchmark::State& state)
{
    const auto clicks = static_cast<int>(state.range(0));
    const AudioFormat format = AudioFormat::standard(rate, 1);
    PcmBuffer click(format, clickLength);
    click.setFrameLength(clickLength);
    for (std::uint32_t j = 0; j < clickLength; ++j) {
        click.floatChannelData(0)[j] = (j % 22 < 11 ? 0.25f : -0.25f);
    }

    AudioPlayer player;
    auto device = std::make_unique<OfflineAudioDevice>();
    OfflineAudioDevice& offline = *device;
    player.setDevice(std::move(device), format);
    player.play();
    if (!player.isPlaying()) {
        state.SkipWithError("offline device did not start");
        return;
    }

    std::array<float, period> out{};
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        player.stop();
        player.play();
        for (int k = 0; k < clicks; ++k) {
            player.scheduleBuffer(click, AudioTime{FramePosition{k * secondClickOffset}, rate});
        }
        for (int p = 0; p < periodsPerRun; ++p) {
            offline.render(out.data(), period);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    const double periods = static_cast<double>(state.iterations()) * periodsPerRun;
    state.counters["period"] =
        benchmark::Counter(periods, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["budget"] = elapsed.count() / (periods * period / rate);
}

} // namespace

BENCHMARK(renderPeriod)->ArgName("clicks")->Arg(0)->Arg(1)->Arg(2);

BENCHMARK_MAIN();
