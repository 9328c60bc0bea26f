#pragma once

#include "tests/support/BeatGrid.h"
#include "tests/support/RecorderProcess.h"
#include "tests/support/RecordingAnalysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavvik {

// Records the test sink from `start` until `stop`, `duration` apart, and
// holds the clicks heard to a grid `interval` frames apart: at least
// `atLeast`, beats 0, 4, 8, ... accented unless `accented` is off, silence
// between. The stop may cut the last click short. Returns the samples. For
// the test's own thread.
inline std::vector<float> recordClicks(const std::filesystem::path& file, const std::function<void()>& start,
                                       std::chrono::milliseconds duration, const std::function<void()>& stop,
                                       std::int64_t interval, std::size_t atLeast, bool accented = true)
{
    using namespace std::chrono_literals;
    RecorderProcess recorder(file);
    EXPECT_TRUE(recorder.start(3s)) << recorder.error();
    start();
    std::this_thread::sleep_for(duration);
    stop();
    // What was rendered before the stop still has to pass the server.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(recorder.stop(2s)) << "parec did not end cleanly";
    auto samples = RecordingAnalysis::readFloat32le(recorder.output());
    const auto reading = BeatGrid(interval, ProgramClicks::make(), accented).read(samples);
    EXPECT_GE(reading.onsets.size(), atLeast) << file << ": too few clicks recorded";
    EXPECT_TRUE(reading.exact()) << file << ": " << reading.describe();
    return samples;
}

} // namespace tavvik
