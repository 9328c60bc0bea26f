/*
 * Reduces a figure's runs to a median and a range, compares figures and formats the results as
 * text. A missing figure travels as an empty optional: spreadOf returns one for no runs, ratio
 * passes it on, atMost turns it into unknown, and the text functions print "n/a" or nothing.
 */
#include "bench/suite/BenchStatistics.h"

#include <algorithm>
#include <cstdio>

namespace tavvik::BenchStatistics {

namespace {

std::string formatted(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

std::optional<Spread> spreadOf(std::vector<double> values)
{
    if (values.empty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // For 1, 2, 4 and 9 the middle two are 2 and 4, so the median is 3.
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return Spread{median, values.front(), values.back(), n};
}

std::optional<double> ratio(std::optional<double> a, std::optional<double> b)
{
    // Negating b > 0, rather than testing b <= 0, also refuses NaN.
    if (!a || !b || !(*b > 0)) {
        return std::nullopt;
    }
    return *a / *b;
}

Verdict atMost(std::optional<double> value, std::optional<double> limit, bool strict)
{
    if (!value || !limit) {
        return Verdict::unknown;
    }
    const bool met = strict ? *value < *limit : *value <= *limit;
    return met ? Verdict::met : Verdict::missed;
}

const char* verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::met:
        return "met";
    case Verdict::missed:
        return "MISSED";
    case Verdict::unknown:
        break;
    }
    return "n/a";
}

std::string shown(const std::optional<Spread>& spread, int decimals)
{
    if (!spread) {
        return "n/a";
    }
    return formatted(spread->median, decimals) + " (" + formatted(spread->low, decimals) + "–" +
           formatted(spread->high, decimals) + ")";
}

std::string shownRatio(std::optional<double> value)
{
    if (!value) {
        return "";
    }
    char text[64];
    // 0.4167 prints as 0.417×; from 1000 on this format turns to an exponent, so 1234 prints as
    // 1.23e+03×.
    std::snprintf(text, sizeof text, "%.3g×", *value);
    return text;
}

} // namespace tavvik::BenchStatistics
