#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace tavvik {

// Finds the clicks in a recording of the test sink's monitor and compares them
// with the buffers the program queued. Plain functions on plain data; any thread.
//
// A click here is a buffer whose sample 0 is exactly zero and which is
// surrounded by exact silence, as both metronome clicks are: the recorder sees
// its first non-zero sample at the click's sample 1.
class RecordingAnalysis {
public:
    struct Options {
        // Zero samples that must come before a non-zero one for it to open a
        // click: the clicks have no zero between their first and last sound,
        // and at 300 BPM the silence between them is over 6000 frames.
        std::size_t minimumSilence = 500;
        // Zero samples a click starts with before its first non-zero one.
        std::size_t leadingZeros = 1;
    };

    // How samples are held to a reference. The sound server passes -0.0
    // through unchanged, so `exactBits` is the default; `zeroSignIgnored` is
    // for a path that is known to fold the sign of zero.
    enum class Comparison { exactBits, zeroSignIgnored };

    // The samples of a raw float32le mono file. A trailing partial sample, as a
    // recorder stopped by a signal may leave, is dropped. Throws
    // std::runtime_error when the file cannot be read.
    static std::vector<float> readFloat32le(const std::filesystem::path& path);

    // Frames at which clicks start, in order.
    static std::vector<std::int64_t> onsets(std::span<const float> samples, const Options& options);
    static std::vector<std::int64_t> onsets(std::span<const float> samples)
    {
        return onsets(samples, Options{});
    }

    // Distances between consecutive onsets.
    static std::vector<std::int64_t> gaps(std::span<const std::int64_t> onsets);

    // The first offset, from `frame`, at which the recording differs from
    // `reference`, or none when all of `reference` is there and equal. A
    // recording that ends early differs at its end.
    static std::optional<std::size_t> firstMismatch(std::span<const float> samples, std::int64_t frame,
                                                    std::span<const float> reference,
                                                    Comparison comparison = Comparison::exactBits);

    // The first frame that is not zero and lies outside every
    // [onset, onset + clickLength), or none: the silence around the clicks.
    static std::optional<std::int64_t> firstStraySample(std::span<const float> samples,
                                                        std::span<const std::int64_t> onsets,
                                                        std::size_t clickLength);
    // The same with a length for each onset's window; the windows in order.
    static std::optional<std::int64_t> firstStraySample(std::span<const float> samples,
                                                        std::span<const std::int64_t> onsets,
                                                        std::span<const std::int64_t> lengths);

    static bool sameSample(float recorded, float expected, Comparison comparison);
};

} // namespace tavvik
