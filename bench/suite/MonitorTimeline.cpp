#include "bench/suite/MonitorTimeline.h"

#include <algorithm>
#include <limits>

namespace tavvik {

namespace {
constexpr double nanosecondsPerFrame = 1e9 / MonitorRecorder::sampleRate;
}

MonitorTimeline::MonitorTimeline(std::span<const MonitorRecorder::Arrival> arrivals) : arrivals_(arrivals)
{
    double origin = std::numeric_limits<double>::infinity();
    for (const auto& arrival : arrivals) {
        // The last frame of a piece had arrived by then: it was at the monitor
        // at that moment at the latest, so frame 0 at this origin at the latest.
        origin = std::min(origin, static_cast<double>(arrival.monotonicNanoseconds) -
                                      static_cast<double>(arrival.framesEnd) * nanosecondsPerFrame);
    }
    empty_ = arrivals.empty();
    originNanoseconds_ = empty_ ? 0 : origin;
}

double MonitorTimeline::timeOf(double frame) const
{
    return originNanoseconds_ + frame * nanosecondsPerFrame;
}

double MonitorTimeline::frameAt(double monotonicNanoseconds) const
{
    return (monotonicNanoseconds - originNanoseconds_) / nanosecondsPerFrame;
}

std::uint64_t MonitorTimeline::deliveredAt(std::int64_t frame) const
{
    const auto piece =
        std::upper_bound(arrivals_.begin(), arrivals_.end(), frame,
                         [](std::int64_t f, const auto& arrival) { return f < arrival.framesEnd; });
    return piece == arrivals_.end() ? 0 : piece->monotonicNanoseconds;
}

} // namespace tavvik
