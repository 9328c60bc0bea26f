#include "testing/harness/ProgramProcess.h"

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

// A tracer that is killed lets its program go on, detached; a run must not
// leave it behind (its window would stay on the next test's desktop).
TEST(ProgramProcess, DestroyedItEndsATracedProgramAsWellAsItsTracer)
{
    const auto output =
        std::filesystem::temp_directory_path() / ("tavvik-program-process-end-" + std::to_string(::getpid()));
    pid_t program = -1;
    {
        ProgramProcess traced(output, "traced");
        ASSERT_TRUE(traced.start({"sh", "-c", "sleep 30; :"}, true)) << traced.error();
        program = traced.pid();
        ASSERT_TRUE(ProgramProcess::executable(program));
    }
    // Gone, or a zombie that whoever inherited it has not reaped yet.
    EXPECT_FALSE(ProgramProcess::executable(program)) << "process " << program << " outlived the run";
    if (ProgramProcess::executable(program)) {
        ::kill(program, SIGKILL);
    }
    std::filesystem::remove_all(output);
}

} // namespace
} // namespace tavvik
