#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavvik {

// The statistics the benchmark table is made of: a figure's runs as median
// and spread, its ratio to the peer's, and whether it meets its aim. Any
// thread; pure functions.
namespace BenchStatistics {

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
    std::size_t count = 0;
};

enum class Verdict { met, missed, unknown };

// None for no values; the median of an even count is the mean of the middle two.
std::optional<Spread> spreadOf(std::vector<double> values);

// a / b, or none when either is missing or b is not above zero.
std::optional<double> ratio(std::optional<double> a, std::optional<double> b);

// met when value ≤ limit (or < limit when strict); unknown without both.
Verdict atMost(std::optional<double> value, std::optional<double> limit, bool strict = false);

const char* verdictText(Verdict verdict);

// "1.235 (1.200–1.300)" with `decimals` after the point, or "n/a".
std::string shown(const std::optional<Spread>& spread, int decimals);

// "0.42×" to three significant figures, or "".
std::string shownRatio(std::optional<double> ratio);

} // namespace BenchStatistics

} // namespace tavvik
