/*
 * Two tests pin down how settings reach the test programs: one parses a temporary file of
 * KEY=value lines into a map, the other looks up a required variable in the process environment.
 * Neither reports trouble by throwing: a missing file gives an empty map, and a missing variable
 * gives no value plus an error text.
 */
#include "testing/harness/TestEnvironment.h"

#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tavvik {
namespace {

TEST(TestEnvironment, AnEnvFileIsReadAsTextLineByLine)
{
    // The process id keeps test processes running at the same time from sharing a file.
    const auto path =
        std::filesystem::temp_directory_path() / ("tavvik-env-file-test-" + std::to_string(::getpid()));
    {
        // The inner scope closes the stream, which flushes the text to disk before the file is
        // read back.
        std::ofstream out(path);
        out << "DISPLAY=:99\n"
               "PULSE_SERVER=unix:/run/a=b/native\n" // a value keeps every '=' after the first
               "EMPTY=\n"
               "=no key\n"
               "no equals sign\n"
               "\n"
               "XDG_RUNTIME_DIR=$(rm -rf ~)\n" // never run
               "DISPLAY=:100";                 // the last one wins, even without a newline
    }
    const auto values = TestEnvironment::readEnvironmentFile(path);
    std::filesystem::remove(path);

    // Lines with an empty key or no equals sign leave no entry, while an empty value does.
    const std::map<std::string, std::string> expected{{"DISPLAY", ":100"},
                                                      {"PULSE_SERVER", "unix:/run/a=b/native"},
                                                      {"EMPTY", ""},
                                                      {"XDG_RUNTIME_DIR", "$(rm -rf ~)"}};
    EXPECT_EQ(values, expected);
    // Relies on the removal above, as the same path is read again.
    EXPECT_TRUE(TestEnvironment::readEnvironmentFile(path).empty()) << "a missing file reads as empty";
}

TEST(TestEnvironment, ARequiredVariableMustBeSetAndNotEmpty)
{
    constexpr const char* name = "TAVVIK_REQUIRED_VARIABLE_TEST";
    const struct {
        std::optional<std::string> value;
        bool found;
    } cases[] = {{std::nullopt, false}, {"", false}, {"/some/where", true}};
    for (const auto& c : cases) {
        const ScopedEnvironmentVariable variable(name, c.value);
        // Declared inside the loop so that a message from an earlier case can't reach the check
        // for an empty error.
        std::string error;
        const auto found = TestEnvironment::required(name, "the program", error);
        EXPECT_EQ(found.has_value(), c.found) << c.value.value_or("(unset)");
        if (c.found) {
            // Compares two optionals, so both presence and text must match.
            EXPECT_EQ(found, c.value);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error,
                      "TAVVIK_REQUIRED_VARIABLE_TEST must name the program; run these tests through ctest");
        }
    }
}

} // namespace
} // namespace tavvik
