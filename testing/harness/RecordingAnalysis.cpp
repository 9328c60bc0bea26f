/*
 * Turns a raw recording into samples and checks them against what was expected. readFloat32le()
 * supplies the samples, onsets() finds the click starts in them, and those frames then feed
 * gaps(), firstMismatch() and firstStraySample(). Nothing is kept between calls, and positions are
 * frame indexes from the start of the recording, except for firstMismatch(), which answers with an
 * offset into the reference.
 */
#include "testing/harness/RecordingAnalysis.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavvik {

std::vector<float> RecordingAnalysis::readFloat32le(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open recording " + path.string());
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw std::runtime_error("cannot read recording " + path.string());
    }
    // The division rounds down, which drops a partial sample: 10 bytes give 2 samples.
    std::vector<float> samples(bytes.size() / sizeof(float));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < sizeof bits; ++b) {
            // Puts the bytes together lowest first, whatever the host's byte order: 00 00 80 3F
            // becomes 0x3F800000, which is 1.0f. The cast to unsigned char keeps bytes from 0x80
            // up from being sign-extended.
            bits |= std::uint32_t{static_cast<unsigned char>(bytes[i * sizeof bits + b])} << (8 * b);
        }
        samples[i] = std::bit_cast<float>(bits);
    }
    return samples;
}

std::vector<std::int64_t> RecordingAnalysis::onsets(std::span<const float> samples, const Options& options)
{
    // At least leadingZeros, so that the subtraction below cannot go under frame 0.
    const std::size_t needed = std::max(options.minimumSilence, options.leadingZeros);
    std::vector<std::int64_t> found;
    // Counts only zeros seen in the recording: a recording that begins inside
    // a click must not report an onset for it.
    std::size_t zeroRun = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Negative zero compares equal to 0.0f and so counts as silence too.
        if (samples[i] == 0.0f) {
            ++zeroRun;
            continue;
        }
        if (zeroRun >= needed) {
            // With the default options, zeros in frames 0 to 999 and a sound at 1000 give an onset
            // at 999; after only 499 zeros the sound would belong to the click before it.
            found.push_back(static_cast<std::int64_t>(i - options.leadingZeros));
        }
        zeroRun = 0;
    }
    return found;
}

std::vector<std::int64_t> RecordingAnalysis::gaps(std::span<const std::int64_t> onsets)
{
    std::vector<std::int64_t> result;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        result.push_back(onsets[i] - onsets[i - 1]);
    }
    return result;
}

bool RecordingAnalysis::sameSample(float recorded, float expected, Comparison comparison)
{
    if (comparison == Comparison::zeroSignIgnored && recorded == 0.0f && expected == 0.0f) {
        return true;
    }
    // Comparing bits tells 0.0f from -0.0f and lets a NaN match the same NaN, neither of which ==
    // would do.
    return std::bit_cast<std::uint32_t>(recorded) == std::bit_cast<std::uint32_t>(expected);
}

std::optional<std::size_t> RecordingAnalysis::firstMismatch(std::span<const float> samples,
                                                            std::int64_t frame,
                                                            std::span<const float> reference,
                                                            Comparison comparison)
{
    if (frame < 0) {
        return 0;
    }
    const auto start = static_cast<std::size_t>(frame);
    for (std::size_t i = 0; i < reference.size(); ++i) {
        // Running off the end counts as a mismatch: with 100 samples, frame 95 and a matching
        // reference of 10, the answer is 5.
        if (start + i >= samples.size() || !sameSample(samples[start + i], reference[i], comparison)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> RecordingAnalysis::firstStraySample(std::span<const float> samples,
                                                                std::span<const std::int64_t> onsets,
                                                                std::size_t clickLength)
{
    const std::vector<std::int64_t> lengths(onsets.size(), static_cast<std::int64_t>(clickLength));
    return firstStraySample(samples, onsets, lengths);
}

std::optional<std::int64_t> RecordingAnalysis::firstStraySample(std::span<const float> samples,
                                                                std::span<const std::int64_t> onsets,
                                                                std::span<const std::int64_t> lengths)
{
    std::size_t next = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto frame = static_cast<std::int64_t>(i);
        // Windows are left behind for good, so they must come in order, and `lengths` needs an
        // entry for each onset. A window at 100 of length 50 covers frame 149 and is passed at
        // 150.
        while (next < onsets.size() && onsets[next] + lengths[next] <= frame) {
            ++next;
        }
        const bool insideClick = next < onsets.size() && onsets[next] <= frame;
        if (!insideClick && samples[i] != 0.0f) {
            return frame;
        }
    }
    return std::nullopt;
}

} // namespace tavvik
