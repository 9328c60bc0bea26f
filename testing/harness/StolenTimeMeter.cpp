/*
 * Takes each CPU's steal count when made and, at each worst() call, reads the counts again and
 * gives the largest growth in milliseconds.
 */
#include "testing/harness/StolenTimeMeter.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace tavvik {

StolenTimeMeter::StolenTimeMeter() : start_(stealTicks()) {}

std::chrono::milliseconds StolenTimeMeter::worst() const
{
    const auto now = stealTicks();
    std::int64_t worstTicks = 0;
    // The shorter list bounds the loop, so an unreadable /proc/stat, which gives an empty list,
    // yields zero.
    for (std::size_t cpu = 0; cpu < std::min(now.size(), start_.size()); ++cpu) {
        worstTicks = std::max(worstTicks, now[cpu] - start_[cpu]);
    }
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    // At 100 ticks per second, 7 stolen ticks give 7 * 1000 / 100 = 70 ms.
    return std::chrono::milliseconds(ticksPerSecond > 0 ? worstTicks * 1000 / ticksPerSecond : 0);
}

// The steal count of each "cpuN" line, in order; "cpu" alone is the sum.
std::vector<std::int64_t> StolenTimeMeter::stealTicks()
{
    std::vector<std::int64_t> ticks;
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line) && line.starts_with("cpu")) {
        if (line.size() < 4 || line[3] == ' ') {
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        std::int64_t value = 0;
        // user nice system idle iowait irq softirq steal
        fields >> name;
        for (int field = 0; field < 8 && fields >> value; ++field) {
        }
        // A line with fewer than eight numbers leaves the stream failed and counts as zero.
        ticks.push_back(fields ? value : 0);
    }
    return ticks;
}

} // namespace tavvik
