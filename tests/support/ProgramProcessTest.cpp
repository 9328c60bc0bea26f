#include "tests/support/ProgramProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace tavvik {
namespace {

// A tracer forks children of its own before the program's, as strace does to
// check what ptrace can do; the one that runs the program is the program.
TEST(ProgramProcess, ATracedProgramIsTheChildThatRunsAnotherExecutable)
{
    const auto output = std::filesystem::temp_directory_path() /
                        ("tavvik-program-process-test-" + std::to_string(::getpid()));
    {
        ProgramProcess traced(output, "traced");
        // The subshell stays the shell (its sleep is not its last command);
        // the second child runs sleep.
        ASSERT_TRUE(traced.start({"sh", "-c", "(sleep 1; :) & sleep 10; :"}, true)) << traced.error();
        const auto running = ProgramProcess::executable(traced.pid());
        ASSERT_TRUE(running) << "process " << traced.pid() << " is gone";
        EXPECT_EQ(*running, std::filesystem::canonical("/bin/sleep"));
        ::kill(traced.pid(), SIGKILL);
    }
    std::filesystem::remove_all(output);
}

} // namespace
} // namespace tavvik
