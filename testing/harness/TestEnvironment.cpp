/*
 * Reads the variables and service env files that the tests depend on, and turns a missing variable
 * into a reason the test can print.
 */
#include "testing/harness/TestEnvironment.h"

#include <cstdlib>
#include <fstream>

namespace tavvik {

std::map<std::string, std::string> TestEnvironment::readEnvironmentFile(const std::filesystem::path& path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        // "A=b=c" gives A the value "b=c"; a key that comes twice keeps its last value.
        if (equals != std::string::npos && equals > 0) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

std::optional<std::string> TestEnvironment::required(const char* name, const char* what, std::string& error)
{
    const char* value = std::getenv(name);
    if (!value || !*value) {
        error = std::string(name) + " must name " + what + "; run these tests through ctest";
        return std::nullopt;
    }
    // A copy, because a later change to the environment may invalidate getenv's pointer.
    return std::string(value);
}

std::optional<TestEnvironment::Program> TestEnvironment::program(std::string& error)
{
    const auto executable = required("TAVVIK_EXECUTABLE", "the program", error);
    // Asked for only once the first is found, so that `error` keeps the reason for the first.
    const auto outputDir =
        executable ? required("TAVVIK_E2E_OUTPUT", "a folder for logs and screenshots", error) : std::nullopt;
    if (!outputDir) {
        return std::nullopt;
    }
    std::filesystem::create_directories(*outputDir);
    return Program{*executable, *outputDir};
}

} // namespace tavvik
