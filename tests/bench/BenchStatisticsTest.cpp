/*
 * Checks how measured runs are reduced to a median with its range, how two figures become a ratio,
 * and how a figure is judged against an aim. A missing figure is carried through instead of
 * turning into a number: no runs give no spread, a missing side gives no ratio, and the verdict is
 * unknown.
 */
#include "bench/suite/BenchStatistics.h"

#include <gtest/gtest.h>

namespace tavvik {
namespace {

using namespace BenchStatistics;

TEST(BenchStatistics, MedianAndSpreadOfTheRuns)
{
    struct Case {
        std::vector<double> values;
        double median;
        double low;
        double high;
    };
    const Case cases[] = {
        {{3.0}, 3.0, 3.0, 3.0},
        {{5.0, 1.0, 3.0}, 3.0, 1.0, 5.0},
        // An even count: the mean of the middle two, after sorting.
        {{4.0, 1.0, 2.0, 10.0}, 3.0, 1.0, 10.0},
    };
    for (const Case& c : cases) {
        const auto spread = spreadOf(c.values);
        // ASSERT, not EXPECT, because the lines below dereference the optional.
        ASSERT_TRUE(spread.has_value());
        EXPECT_DOUBLE_EQ(spread->median, c.median);
        EXPECT_DOUBLE_EQ(spread->low, c.low);
        EXPECT_DOUBLE_EQ(spread->high, c.high);
        EXPECT_EQ(spread->count, c.values.size());
    }
    EXPECT_FALSE(spreadOf({}).has_value());
    EXPECT_EQ(shown(spreadOf({}), 2), "n/a");
    // Unsorted, the middle value would be 1.00; sorting first gives 0.50.
    EXPECT_EQ(shown(spreadOf({0.25, 1.0, 0.5}), 2), "0.50 (0.25–1.00)");
}

TEST(BenchStatistics, RatioNeedsBothFiguresAndAPeerAboveZero)
{
    EXPECT_DOUBLE_EQ(ratio(1.5, 3.0).value(), 0.5);
    EXPECT_FALSE(ratio(1.0, 0.0).has_value());
    EXPECT_FALSE(ratio(std::nullopt, 2.0).has_value());
    EXPECT_FALSE(ratio(1.0, std::nullopt).has_value());
    EXPECT_EQ(shownRatio(ratio(2.0, 3.0)), "0.667×");
    EXPECT_EQ(shownRatio(std::nullopt), "");
}

TEST(BenchStatistics, VerdictAtTheAimAndWithoutAFigure)
{
    EXPECT_EQ(atMost(0.5, 0.5), Verdict::met);
    EXPECT_EQ(atMost(0.5001, 0.5), Verdict::missed);
    // With true as the third argument the aim itself no longer passes: 1000 against 1000 misses,
    // 999 meets it.
    EXPECT_EQ(atMost(1000.0, 1000.0, true), Verdict::missed);
    EXPECT_EQ(atMost(999.0, 1000.0, true), Verdict::met);
    // A figure that was not measured, or a peer that did not run, decides nothing.
    EXPECT_EQ(atMost(std::nullopt, 1.0), Verdict::unknown);
    EXPECT_EQ(atMost(1.0, std::nullopt), Verdict::unknown);
    EXPECT_STREQ(verdictText(Verdict::unknown), "n/a");
    EXPECT_STREQ(verdictText(Verdict::missed), "MISSED");
}

} // namespace
} // namespace tavvik
