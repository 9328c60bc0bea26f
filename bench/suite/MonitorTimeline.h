#pragma once

#include "bench/suite/MonitorRecorder.h"

#include <cstdint>
#include <span>

namespace tavvik {

// Maps frames of a monitor recording to CLOCK_MONOTONIC and back. The server
// hands the monitor's samples over a cycle at a time, so a frame reached the
// recorder at some moment after it was at the monitor; the earliest moment
// consistent with every arrival is taken as the frame's time: a straight line
// at the sample rate through the arrival that came soonest after its frames.
// The null sink runs on the monotonic clock, so the line does not drift.
// Plain data; any thread.
class MonitorTimeline {
public:
    explicit MonitorTimeline(std::span<const MonitorRecorder::Arrival> arrivals);

    bool empty() const { return empty_; }
    // When `frame` was at the monitor, in nanoseconds of CLOCK_MONOTONIC.
    double timeOf(double frame) const;
    // The frame at the monitor at `monotonicNanoseconds` (may lie outside the recording).
    double frameAt(double monotonicNanoseconds) const;
    // When the piece holding `frame` reached the recorder: the latest that the
    // frame can have been at the monitor. Zero past the end.
    std::uint64_t deliveredAt(std::int64_t frame) const;

private:
    std::span<const MonitorRecorder::Arrival> arrivals_;
    double originNanoseconds_ = 0;
    bool empty_ = true;
};

} // namespace tavvik
