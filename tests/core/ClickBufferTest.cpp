/*
 * Pins down the metronome's generated sounds sample by sample: a square wave under an envelope
 * that rises for 1 ms and falls until 50 ms, then silence up to 60 ms. Exact values at chosen
 * samples come first, then the length, the envelope and the sign are each checked over whole
 * ranges. Sample numbers throughout are times multiplied by the 44100 Hz rate, so 1 ms is 44.1
 * samples, 50 ms is 2205 and 60 ms is 2646.
 */
#include "core/MetronomeAudioEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

const AudioFormat format = AudioFormat::standard(44100.0, 1);

struct SampleCase {
    double frequency;
    std::uint32_t index;
    float value;
};

class ClickSample : public testing::TestWithParam<SampleCase> {};

TEST_P(ClickSample, HasItsValueToEightDigits)
{
    const auto [frequency, index, value] = GetParam();
    const auto click = MetronomeAudioEngine::makeClickBuffer(frequency, format);
    const float sample = click->floatChannelData(0)[index];
    // Eight significant digits pin a float down to within a few units in the last place.
    EXPECT_FLOAT_EQ(sample, value) << frequency << " Hz, sample " << index;
}

// The rise is linear to 0.25, so sample 22 is 0.25 × 22 / 44.1 = 0.1247. Samples 44 and 45 lie on
// either side of the peak at 44.1, and 2205 is the last one that sounds, at 0.0001.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ClickSample,
    testing::Values(SampleCase{1000, 0, 0.0F}, SampleCase{1000, 1, 0.0056689344F},
                    SampleCase{1000, 22, 0.12471655F}, SampleCase{1000, 23, -0.13038549F},
                    SampleCase{1000, 44, -0.2494331F}, SampleCase{1000, 45, 0.24918666F},
                    SampleCase{1000, 1000, -0.0078491122F}, SampleCase{1000, 2205, 0.000099999997F},
                    SampleCase{1500, 0, 0.0F}, SampleCase{1500, 1, 0.0056689344F},
                    SampleCase{1500, 15, -0.085034013F}, SampleCase{1500, 30, 0.17006803F},
                    SampleCase{1500, 44, 0.2494331F}, SampleCase{1500, 45, -0.24918666F},
                    SampleCase{1500, 2205, -0.000099999997F}));

TEST(ClickBuffer, BothClicksAndTheSilenceAre2646FramesLong)
{
    for (const auto& buffer : {MetronomeAudioEngine::makeClickBuffer(1500, format),
                               MetronomeAudioEngine::makeClickBuffer(1000, format),
                               MetronomeAudioEngine::makeSilenceBuffer(60ms, format)}) {
        EXPECT_EQ(buffer->frameCapacity(), 2646U);
        EXPECT_EQ(buffer->frameLength(), 2646U);
    }
}

TEST(ClickBuffer, RisesForAMillisecondThenFallsAndEndsAt50Milliseconds)
{
    const auto click = MetronomeAudioEngine::makeClickBuffer(1000, format);
    const float* samples = click->floatChannelData(0);
    for (std::uint32_t i = 2; i <= 44; ++i) {
        EXPECT_GT(std::abs(samples[i]), std::abs(samples[i - 1])) << "rise at " << i;
    }
    // Starts at 46 because the peak falls between samples 44 and 45, so that pair belongs to
    // neither slope.
    for (std::uint32_t i = 46; i <= 2205; ++i) {
        EXPECT_LT(std::abs(samples[i]), std::abs(samples[i - 1])) << "fall at " << i;
    }
    EXPECT_NE(samples[2205], 0.0F);
    for (std::uint32_t i = 2206; i < 2646; ++i) {
        ASSERT_EQ(samples[i], 0.0F) << i;
    }
}

TEST(ClickBuffer, IsASquareWaveWithTheSignOfTheSine)
{
    // 1000 Hz: runs of 22 or 23 samples; the silent tail keeps the sign as −0.0.
    const auto click = MetronomeAudioEngine::makeClickBuffer(1000, format);
    const float* samples = click->floatChannelData(0);
    for (std::uint32_t i = 1; i < 2646; ++i) {
        // Every 441 samples are ten whole periods, where the sine is only a rounding residue. Its
        // sign can change if these factors are regrouped.
        const double sine = std::sin(1000.0 * 6.283185307179586 * (static_cast<double>(i) / 44100.0));
        ASSERT_EQ(std::signbit(samples[i]), sine < 0.0) << i;
    }
    EXPECT_TRUE(std::signbit(samples[23]) && !std::signbit(samples[22]) && !std::signbit(samples[45]));

    const auto accent = MetronomeAudioEngine::makeClickBuffer(1500, format);
    const float* accented = accent->floatChannelData(0);
    // Half a period at 1500 Hz is 14.7 samples, so the sign flips at the first whole sample after
    // 14.7, 29.4, 44.1 and so on.
    for (const std::uint32_t change : {15U, 30U, 45U, 59U, 74U, 89U}) {
        EXPECT_NE(std::signbit(accented[change]), std::signbit(accented[change - 1])) << change;
    }
}

TEST(ClickBuffer, SilenceIsAllZero)
{
    const auto silence = MetronomeAudioEngine::makeSilenceBuffer(60ms, format);
    const float* samples = silence->floatChannelData(0);
    for (std::uint32_t i = 0; i < silence->frameLength(); ++i) {
        ASSERT_EQ(samples[i], 0.0F) << i;
        // The comparison above accepts −0.0 as equal to zero; this one insists on +0.0.
        ASSERT_FALSE(std::signbit(samples[i])) << i;
    }
}

TEST(ClickBuffer, AFrameCountThatFitsNoBufferGivesAnEmptyOne)
{
    // Negative, not a number, infinite, and finite but far too large: 1e12 s would be 4.41e16
    // frames.
    for (const double duration : {-1.0, std::nan(""), HUGE_VAL, 1e12}) {
        const auto silence =
            MetronomeAudioEngine::makeSilenceBuffer(std::chrono::duration<double>(duration), format);
        EXPECT_EQ(silence->frameLength(), 0U) << duration;
    }
    const auto click = MetronomeAudioEngine::makeClickBuffer(1000, AudioFormat::standard(0.0, 1));
    EXPECT_EQ(click->frameLength(), 0U);
}

} // namespace
} // namespace tavvik
