// The real program when its sound server dies under it: the window keeps
// answering, the program does not spin and prints nothing, and once a server
// is back a stop and a start play again.

#include "core/MetronomeAudioEngine.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/PcmBuffer.h"
#include "tests/e2e/DesktopDriver.h"
#include "tests/e2e/RecorderProcess.h"
#include "tests/e2e/RecordingAnalysis.h"
#include "tests/e2e/RunningProgram.h"
#include "tests/e2e/SoundServer.h"

#include <QColor>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

// How long the CPU use is watched after the death, and the share of one
// core the program may use meanwhile: an idle window with a 25 ms timer
// stays far below it, a loop retrying or polling at full speed far above.
constexpr auto watchedFor = 3s;
constexpr double mostOfACore = 0.05;

std::vector<float> samplesOf(const PcmBuffer& buffer)
{
    const float* data = buffer.floatChannelData(0);
    return {data, data + buffer.frameLength()};
}

class ServerLossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        desktop_ = DesktopDriver::fromEnvironment(error);
        ASSERT_TRUE(desktop_) << error;
        server_ = SoundServer::fromEnvironment(error);
        ASSERT_TRUE(server_) << error;
        ASSERT_TRUE(server_->exportClientEnvironment(error)) << error;
        const char* executable = std::getenv("TAVVIK_EXECUTABLE");
        ASSERT_TRUE(executable && *executable) << "TAVVIK_EXECUTABLE must name the program";
        executable_ = executable;
        const char* outputDir = std::getenv("TAVVIK_E2E_OUTPUT");
        ASSERT_TRUE(outputDir && *outputDir) << "TAVVIK_E2E_OUTPUT must name a folder for logs";
        outputDir_ = outputDir;
        const auto format = AudioFormat::standard(44100, 1);
        downbeat_ = samplesOf(*MetronomeAudioEngine::makeClickBuffer(1500, format));
    }

    // The tests after this one need the fixture's server: a test that
    // killed it and failed before bringing it back brings it back here.
    void TearDown() override
    {
        if (serverKilled_) {
            std::string error;
            EXPECT_TRUE(server_->restart(error)) << error;
        }
    }

    void key(const std::string& keys) { ASSERT_TRUE(desktop_->key(keys)) << desktop_->error(); }

    // Records while `play` runs; the onsets of the clicks heard.
    std::vector<std::int64_t> record(const std::string& name, const std::function<void()>& play)
    {
        RecorderProcess recorder(outputDir_ / ("recording-" + name + ".raw"));
        EXPECT_TRUE(recorder.start(3s)) << recorder.error();
        play();
        // What was rendered before the stop still has to pass the server.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(recorder.stop(2s)) << "parec did not end cleanly";
        const auto samples = RecordingAnalysis::readFloat32le(recorder.output());
        const auto onsets = RecordingAnalysis::onsets(samples);
        if (!onsets.empty()) {
            EXPECT_FALSE(RecordingAnalysis::firstMismatch(samples, onsets.front(), downbeat_))
                << name << ": the first beat of a run is not the accented click";
        }
        return onsets;
    }

    static void expectBeatsAt120(const std::vector<std::int64_t>& onsets, std::size_t atLeast,
                                 const std::string& name)
    {
        EXPECT_GE(onsets.size(), atLeast) << name << ": too few clicks recorded";
        const auto gaps = RecordingAnalysis::gaps(onsets);
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            EXPECT_EQ(gaps[i], 22050) << name << ": between beats " << i << " and " << i + 1;
        }
    }

    std::optional<DesktopDriver> desktop_;
    std::optional<SoundServer> server_;
    std::string executable_;
    std::filesystem::path outputDir_;
    std::vector<float> downbeat_;
    bool serverKilled_ = false;
};

TEST_F(ServerLossTest, AServerKilledMidRunLeavesAnIdleAnsweringWindowAndARestartPlaysAgain)
{
    RunningProgram app(*desktop_, outputDir_, "server-loss");
    ASSERT_TRUE(app.launch({executable_})) << app.error();
    const QImage readOutAt120 = RunningProgram::readOut(app.panelShot("before"));

    // Playing when the server goes.
    const auto before = record("before-the-loss", [&] {
        ASSERT_TRUE(app.click(RunningProgram::startStopButton)) << app.error();
        std::this_thread::sleep_for(1300ms);
    });
    expectBeatsAt120(before, 2, "before the loss");

    std::string error;
    serverKilled_ = true;
    ASSERT_TRUE(server_->kill(error)) << error;
    // Long enough for the stream to see its connection go.
    std::this_thread::sleep_for(500ms);

    // It does not spin.
    const auto cpuBefore = RunningProgram::cpuTime(app.pid());
    std::this_thread::sleep_for(watchedFor);
    const auto cpuAfter = RunningProgram::cpuTime(app.pid());
    ASSERT_TRUE(cpuBefore && cpuAfter) << "the program is gone after its server died";
    const double share = (*cpuAfter - *cpuBefore) / std::chrono::duration<double>(watchedFor);
    EXPECT_LT(share, mostOfACore) << "without a server the program kept " << share * 100
                                  << " % of a core busy";

    // It answers: up shows another tempo, down the one before, to the pixel.
    key("Up");
    std::this_thread::sleep_for(300ms);
    const QImage afterUp = app.panelShot("after-up");
    EXPECT_GT(differingPixels(RunningProgram::readOut(afterUp), readOutAt120), 200)
        << "the read-out did not change on Up";
    key("Down");
    std::this_thread::sleep_for(300ms);
    const QImage afterDown = app.panelShot("after-down");
    EXPECT_EQ(differingPixels(RunningProgram::readOut(afterDown), readOutAt120), 0)
        << "the read-out does not show 120 again after Down";
    // Still running, silently: the plate shows Stop's red.
    const QColor plate =
        afterDown.pixelColor(RunningProgram::startStopButton.x - 150, RunningProgram::startStopButton.y);
    EXPECT_GT(plate.red(), plate.green() + 40) << "the start/stop button no longer shows Stop";
    EXPECT_EQ(app.printed(), "") << "the program printed when its server died";

    // A server is back: stop, start, and the clicks come again.
    ASSERT_TRUE(server_->restart(error)) << error;
    serverKilled_ = false;
    const auto after = record("after-the-restart", [&] {
        key("space");
        std::this_thread::sleep_for(300ms);
        key("space");
        std::this_thread::sleep_for(2300ms);
        key("space");
    });
    expectBeatsAt120(after, 4, "after the restart");

    key("ctrl+q");
    const auto status = app.process().waitFor(5s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_EQ(app.printed(), "");
}

} // namespace
} // namespace tavvik
