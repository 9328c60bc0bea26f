/*
 * Takes one variable through pairs of states, before and inside a guard, and reads the environment
 * back after each step. Unset, empty and filled values all occur, on both sides.
 */
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavvik {
namespace {

constexpr const char* name = "TAVVIK_SCOPED_VARIABLE_TEST";

std::optional<std::string> current()
{
    const char* value = std::getenv(name);
    // Keeps unset apart from empty, which the cases with "" depend on.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

struct GuardCase {
    std::optional<std::string> before;
    std::optional<std::string> inside;
};

TEST(ScopedEnvironmentVariable, HoldsItsValueForTheScopeAndPutsBackWhatWasThere)
{
    const GuardCase cases[] = {
        {std::nullopt, "set"},        {"old", "new"}, {"old", std::nullopt},
        {std::nullopt, std::nullopt}, {"old", ""},    {"", "new"},
    };
    for (const auto& c : cases) {
        if (c.before) {
            ::setenv(name, c.before->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
        {
            const ScopedEnvironmentVariable guard(name, c.inside);
            EXPECT_EQ(current(), c.inside);
            {
                // Nested guards unwind in order.
                const ScopedEnvironmentVariable inner(name, "inner");
                EXPECT_EQ(current(), "inner");
            }
            // The inner guard saved c.inside, not c.before. For {"old", "new"} the variable runs
            // old, new, inner, new, old.
            EXPECT_EQ(current(), c.inside);
        }
        EXPECT_EQ(current(), c.before) << "before: " << c.before.value_or("(unset)");
    }
    ::unsetenv(name);
}

} // namespace
} // namespace tavvik
