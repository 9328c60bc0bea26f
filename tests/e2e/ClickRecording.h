#pragma once

#include "testing/harness/BeatGrid.h"
#include "testing/harness/RecorderProcess.h"
#include "testing/harness/RecordingAnalysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tavvik {

// Records the test sink from `start` until `stop`, `duration` apart, on the
// program's timeline (RecorderProcess::programTimeline), and holds the
// clicks heard to a grid `interval` frames apart: at least `atLeast`, beats
// 0, 4, 8, ... accented unless `accented` is off, silence between. The stop
// may cut the last click short; what the recorder missed is no evidence. A
// recording that fails is kept beside `file` with its holes and the grid's
// reading, named by the time, so that a repeated run does not overwrite it.
// Returns the samples. For the test's own thread.
inline std::vector<float> recordClicks(const std::filesystem::path& file, const std::function<void()>& start,
                                       std::chrono::milliseconds duration, const std::function<void()>& stop,
                                       std::int64_t interval, std::size_t atLeast, bool accented = true)
{
    using namespace std::chrono_literals;
    RecorderProcess recorder(file, RecorderProcess::programTimeline());
    EXPECT_TRUE(recorder.start(3s)) << recorder.error();
    start();
    std::this_thread::sleep_for(duration);
    stop();
    // What was rendered before the stop still has to pass the server.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(recorder.stop(2s)) << "the recorder did not end cleanly";
    auto samples = RecordingAnalysis::readFloat32le(recorder.output());
    const auto holes = recorder.holes();
    const auto reading = BeatGrid(interval, ProgramClicks::make(), accented).read(samples, holes);
    const bool enough = reading.onsets.size() >= atLeast;
    std::string kept;
    if (!enough || !reading.exact()) {
        const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        auto copy = file;
        copy.replace_filename(file.stem().string() + ".failed-" + std::to_string(stamp) +
                              file.extension().string());
        std::error_code error;
        std::filesystem::copy_file(file, copy, error);
        std::ofstream keptHoles(copy.string() + ".holes");
        for (const auto& [begin, end] : holes) {
            keptHoles << begin << ' ' << end << '\n';
        }
        std::ofstream(copy.string() + ".txt")
            << "grid of " << interval << " frames, " << (accented ? "accented" : "plain") << ", at least "
            << atLeast << " clicks\n"
            << reading.describe() << "\n";
        kept = "\n  kept as " + copy.string() + (error ? " (copy failed: " + error.message() + ")" : "");
    }
    EXPECT_TRUE(enough) << file << ": too few clicks recorded" << kept;
    EXPECT_TRUE(reading.exact()) << file << ": " << reading.describe() << kept;
    return samples;
}

} // namespace tavvik
