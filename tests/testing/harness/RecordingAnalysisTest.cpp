/*
 * Checks the sample-level analysis of recordings: finding where clicks start, comparing them with
 * the expected sound, spotting sound outside them and reading raw files. Most tests chain silence
 * and clicks into a recording, so an onset's frame is the sum of the lengths before it. Onsets
 * found in this way are then passed on to the comparison and to the search for stray samples.
 * Signs of zero matter throughout, as the click's tail holds both kinds.
 */
#include "testing/harness/RecordingAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace tavvik {
namespace {

using Analysis = RecordingAnalysis;

// A click shaped like the metronome's: a zero, sound without zeros, then a
// tail of zeros of both signs.
std::vector<float> testClick()
{
    std::vector<float> click{0.0f};
    for (int i = 1; i <= 40; ++i) {
        // The size grows from 0.01 to 0.40 while the sign changes in an uneven pattern, so no two
        // samples are equal.
        click.push_back((i % 7 < 3 ? 1.0f : -1.0f) * 0.01f * static_cast<float>(i));
    }
    // Negative zeros take indices 41 to 60 and positive ones 61 to 80, 81 samples in all.
    click.insert(click.end(), 20, -0.0f);
    click.insert(click.end(), 20, 0.0f);
    return click;
}

struct Recording {
    std::vector<float> samples;

    Recording& silence(std::size_t frames)
    {
        samples.insert(samples.end(), frames, 0.0f);
        return *this;
    }
    Recording& add(const std::vector<float>& sound)
    {
        samples.insert(samples.end(), sound.begin(), sound.end());
        return *this;
    }
};

TEST(RecordingAnalysis, ClicksAfterLeadingSilenceAreFoundAtTheirZeroSample)
{
    const auto click = testClick();
    Recording recording;
    // Taking the click's length off the silence puts the second click at 1000 + 3000 = 4000.
    recording.silence(1000).add(click).silence(3000 - click.size()).add(click).silence(600);

    const auto onsets = Analysis::onsets(recording.samples);

    ASSERT_EQ(onsets, (std::vector<std::int64_t>{1000, 4000}));
    EXPECT_EQ(Analysis::gaps(onsets), (std::vector<std::int64_t>{3000}));
    for (const auto onset : onsets) {
        EXPECT_EQ(Analysis::firstMismatch(recording.samples, onset, click), std::nullopt) << onset;
    }
    EXPECT_EQ(Analysis::firstStraySample(recording.samples, onsets, click.size()), std::nullopt);
}

TEST(RecordingAnalysis, SoundWithoutEnoughSilenceBeforeItIsNoOnset)
{
    const auto click = testClick();
    // Starts inside a click, then a second click only 499 zeros after its sound.
    Recording recording;
    recording.add({0.3f, -0.2f}).silence(600).add(click);
    // Drops the click's 40 tail zeros, so that the silence after its sound is counted from here.
    const std::size_t soundEnd = recording.samples.size() - 40;
    recording.samples.resize(soundEnd);
    // These 498 zeros and the next click's own leading zero make 499.
    recording.silence(498).add(click).silence(600);

    const auto onsets = Analysis::onsets(recording.samples);

    // The first click starts after 2 + 600 frames. The two samples at the very start have no
    // silence before them and are no onset.
    ASSERT_EQ(onsets, (std::vector<std::int64_t>{602}));
    // The sound that opens the recording lies outside every click.
    EXPECT_EQ(Analysis::firstStraySample(recording.samples, onsets, click.size()), 0);
}

TEST(RecordingAnalysis, ComparisonHoldsToTheBitsAndFindsTheFirstDifference)
{
    const auto click = testClick();
    const std::size_t firstNegativeZero = 41;
    ASSERT_TRUE(std::signbit(click[firstNegativeZero]));

    // `offset` is the click sample replaced by `recorded`, and `mismatch` the expected result,
    // also counted from the click's start.
    struct Case {
        const char* name;
        std::size_t offset;
        float recorded;
        Analysis::Comparison comparison;
        std::optional<std::size_t> mismatch;
    };
    const Case cases[] = {
        {"-0.0 recorded as +0.0, exact", firstNegativeZero, 0.0f, Analysis::Comparison::exactBits,
         firstNegativeZero},
        {"-0.0 recorded as +0.0, sign ignored", firstNegativeZero, 0.0f,
         Analysis::Comparison::zeroSignIgnored, std::nullopt},
        {"+0.0 recorded as -0.0, exact", 0, -0.0f, Analysis::Comparison::exactBits, 0},
        {"one ulp off", 17, std::nextafter(click[17], 1.0f), Analysis::Comparison::zeroSignIgnored, 17},
        {"sound where the tail is silent", 70, 1e-30f, Analysis::Comparison::zeroSignIgnored, 70},
    };
    for (const auto& c : cases) {
        Recording recording;
        recording.silence(500).add(click).silence(10);
        // The click starts at frame 500, after the silence.
        recording.samples[500 + c.offset] = c.recorded;
        EXPECT_EQ(Analysis::firstMismatch(recording.samples, 500, click, c.comparison), c.mismatch) << c.name;
    }
}

TEST(RecordingAnalysis, ARecordingThatEndsInsideAClickDiffersAtItsEnd)
{
    const auto click = testClick();
    Recording recording;
    recording.silence(500).add(click);
    recording.samples.resize(500 + 30);

    // Only 30 samples of the click are left, so index 30 is the first without a counterpart.
    EXPECT_EQ(Analysis::firstMismatch(recording.samples, 500, click), 30u);
    // A start before the recording differs at once instead of being read out of range.
    EXPECT_EQ(Analysis::firstMismatch(recording.samples, -1, click), 0u);
}

TEST(RecordingAnalysis, StraySoundBetweenClicksIsFound)
{
    const auto click = testClick();
    Recording recording;
    recording.silence(800).add(click).silence(900).add(click).silence(100);
    const auto onsets = Analysis::onsets(recording.samples);
    ASSERT_EQ(onsets.size(), 2u);

    // Ten frames past the first click: after its length, but still too close
    // to the click's sound to look like an onset of its own.
    const std::int64_t stray = onsets[0] + static_cast<std::int64_t>(click.size()) + 10;
    // However faint, a sample that isn't zero is sound.
    recording.samples[static_cast<std::size_t>(stray)] = -1e-20f;

    // The second click keeps its onset, as 890 zeros still lie between the stray sample and its
    // sound.
    EXPECT_EQ(Analysis::onsets(recording.samples), onsets);
    EXPECT_EQ(Analysis::firstStraySample(recording.samples, onsets, click.size()), stray);
}

TEST(RecordingAnalysis, RawFloatFilesAreReadLittleEndianWithTheirZeroSigns)
{
    const auto path =
        std::filesystem::temp_directory_path() / ("tavvik-analysis-" + std::to_string(::getpid()) + ".raw");
    {
        // The inner scope closes the file, so all bytes are written before it is read.
        std::ofstream out(path, std::ios::binary);
        // 1.0f, -0.0f, the smallest subnormal, then half a sample cut off.
        const unsigned char bytes[] = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00,
                                       0x80, 0x01, 0x00, 0x00, 0x00, 0x12, 0x34};
        out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }

    const auto samples = Analysis::readFloat32le(path);
    std::filesystem::remove(path);

    // 14 bytes hold three samples of four; the two left over are dropped without an error.
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0], 1.0f);
    // -0.0f equals 0.0f, so the sign needs a check of its own.
    EXPECT_TRUE(samples[1] == 0.0f && std::signbit(samples[1]));
    EXPECT_EQ(samples[2], std::numeric_limits<float>::denorm_min());
    // The file is gone by now: one that can't be opened must throw, not pass for an empty
    // recording.
    EXPECT_THROW(Analysis::readFloat32le(path), std::runtime_error);
}

} // namespace
} // namespace tavvik
