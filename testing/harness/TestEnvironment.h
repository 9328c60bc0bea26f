#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tavvik {

// What ctest hands the tests that use the private services (the sound
// server and the displays that scripts/ start): variables naming the
// program, an output folder and each service's DIR/env file. Any thread,
// while nobody changes the environment.
class TestEnvironment {
public:
    // The program a real-program test runs, and where its logs and
    // screenshots go (TAVVIK_EXECUTABLE, TAVVIK_E2E_OUTPUT).
    struct Program {
        std::filesystem::path executable;
        std::filesystem::path outputDir;
    };
    // None, with the reason in `error`, when either is not named. Makes the
    // output folder.
    static std::optional<Program> program(std::string& error);

    // The KEY=VALUE lines of a service's env file, read as text and never
    // run. Lines without a key before '=' are passed over; a value keeps
    // everything after the first '='. Empty if the file cannot be read.
    static std::map<std::string, std::string> readEnvironmentFile(const std::filesystem::path& path);

    // The value of `name`, which must be set and not empty; none, with a
    // reason that says what it should name (`what`), otherwise.
    static std::optional<std::string> required(const char* name, const char* what, std::string& error);
};

} // namespace tavvik
