// The real program when its sound server dies under it: the window keeps
// answering, the program does not spin and prints nothing, and once a server
// is back the run plays again by itself, and a stop and a start play too.

#include "testing/harness/BeatGrid.h"
#include "testing/harness/RealtimeLatencyProbe.h"
#include "testing/harness/RecorderProcess.h"
#include "testing/harness/RecordingAnalysis.h"
#include "testing/harness/RunningProgram.h"
#include "testing/harness/SoundServer.h"
#include "testing/harness/TestEnvironment.h"
#include "testing/harness/X11DesktopDriver.h"
#include "tests/e2e/DesktopProgramTest.h"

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
// Half the test server's cycle (1024 frames, as scripts/services/soundserver.sh sets):
// a machine that wakes a real-time thread later than this can make the
// server miss a cycle, whatever the program does.
constexpr auto cycleSlack = std::chrono::microseconds(1024 * 1'000'000LL / 44100 / 2);

class ServerLossTest : public DesktopProgramTest {
protected:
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

    // Records while `play` runs and holds the clicks heard to the 120 BPM
    // grid, every run's first beat accented.
    void record(const std::string& name, std::size_t atLeast, const std::function<void()>& play)
    {
        RecorderProcess recorder(outputDir_ / ("recording-" + name + ".raw"),
                                 RecorderProcess::programTimeline());
        ASSERT_TRUE(recorder.start(3s)) << recorder.error();
        play();
        // What was rendered before the stop still has to pass the server.
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(recorder.stop(2s)) << "the recorder did not end cleanly";
        const auto reading =
            grid_.read(RecordingAnalysis::readFloat32le(recorder.output()), recorder.holes());
        EXPECT_TRUE(reading.exact()) << name << ": " << reading.describe();
        EXPECT_GE(reading.onsets.size(), atLeast) << name << ": too few clicks recorded";
    }

    // Waits, up to `limit`, until the recording so far holds `count` clicks.
    static bool recordedClicks(const RecorderProcess& recorder, std::size_t count,
                               std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (RecordingAnalysis::onsets(RecordingAnalysis::readFloat32le(recorder.output())).size() <
               count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    const BeatGrid grid_{22050, ProgramClicks::make()};
    bool serverKilled_ = false;
};

TEST_F(ServerLossTest, AServerKilledMidRunLeavesAnIdleAnsweringWindowAndARestartPlaysAgain)
{
    RunningProgram app(*desktop_, outputDir_, "server-loss");
    ASSERT_TRUE(app.launch({executable_})) << app.error();
    const QImage readOutAt120 = PanelPicture::readOut(app.panelShot("before"));

    // Playing when the server goes.
    record("before-the-loss", 2, [&] {
        ASSERT_TRUE(app.click(PanelPicture::startStopButton)) << app.error();
        std::this_thread::sleep_for(1300ms);
    });

    std::string error;
    serverKilled_ = true;
    ASSERT_TRUE(server_->kill(error)) << error;
    // Long enough for the stream to see its connection go.
    std::this_thread::sleep_for(500ms);

    // It does not spin.
    const auto cpuBefore = ProgramProcess::cpuTime(app.pid());
    std::this_thread::sleep_for(watchedFor);
    const auto cpuAfter = ProgramProcess::cpuTime(app.pid());
    ASSERT_TRUE(cpuBefore && cpuAfter) << "the program is gone after its server died";
    const double share = (*cpuAfter - *cpuBefore) / std::chrono::duration<double>(watchedFor);
    EXPECT_LT(share, mostOfACore) << "without a server the program kept " << share * 100
                                  << " % of a core busy";

    // It answers: up shows another tempo, down the one before, to the pixel.
    key("Up");
    std::this_thread::sleep_for(300ms);
    const QImage afterUp = app.panelShot("after-up");
    EXPECT_GT(PanelPicture::differingPixels(PanelPicture::readOut(afterUp), readOutAt120), 200)
        << "the read-out did not change on Up";
    key("Down");
    std::this_thread::sleep_for(300ms);
    const QImage afterDown = app.panelShot("after-down");
    EXPECT_EQ(PanelPicture::differingPixels(PanelPicture::readOut(afterDown), readOutAt120), 0)
        << "the read-out does not show 120 again after Down";
    // Still running, silently: the plate shows Stop's red.
    const QColor plate =
        afterDown.pixelColor(PanelPicture::startStopButton.x - 150, PanelPicture::startStopButton.y);
    EXPECT_GT(plate.red(), plate.green() + 40) << "the start/stop button no longer shows Stop";
    EXPECT_EQ(app.printed(), "") << "the program printed when its server died";

    // A server is back: stop, start, and the clicks come again.
    ASSERT_TRUE(server_->restart(error)) << error;
    serverKilled_ = false;
    record("after-the-restart", 4, [&] {
        key("space");
        std::this_thread::sleep_for(300ms);
        key("space");
        std::this_thread::sleep_for(2300ms);
        key("space");
    });

    key("ctrl+q");
    EXPECT_TRUE(app.endsCleanly(5s)) << app.error();
}

// Playing when the server goes, and left alone: once a server is back the
// clicks come again by themselves, whichever backend TAVVIK_AUDIO_BACKEND
// picks, and they hold one exact grid.
TEST_F(ServerLossTest, AServerRestartedMidRunPlaysAgainByItself)
{
    RunningProgram app(*desktop_, outputDir_, "server-restart");
    ASSERT_TRUE(app.launch({executable_})) << app.error();

    // Killed between the fourth click and the fifth, so that what the server
    // loses with its buffers is silence and the first beat back is a bar's
    // first, as the grid's first slot must be.
    std::string error;
    {
        RecorderProcess recorder(outputDir_ / "recording-before-the-restart.raw");
        ASSERT_TRUE(recorder.start(3s)) << recorder.error();
        ASSERT_TRUE(app.click(PanelPicture::startStopButton)) << app.error();
        ASSERT_TRUE(recordedClicks(recorder, 4, 5s)) << "the first four clicks never came";
        std::this_thread::sleep_for(150ms);
        serverKilled_ = true;
        ASSERT_TRUE(server_->kill(error)) << error;
        // Its server is gone: it cannot end cleanly.
        (void)recorder.stop(2s);
    }
    std::this_thread::sleep_for(500ms);
    std::optional<std::chrono::microseconds> realtimeHeld;
    bool heard = false;
    RecorderProcess recorder(outputDir_ / "recording-after-the-restart.raw",
                             RecorderProcess::programTimeline());
    {
        const RealtimeLatencyProbe probe;
        ASSERT_TRUE(server_->restart(error)) << error;
        serverKilled_ = false;
        ASSERT_TRUE(recorder.start(3s)) << recorder.error();
        // The device's retries have reached a second apart: the run is back
        // within the next one, and its clicks come on their own.
        heard = recordedClicks(recorder, 4, 8s);
        key("space");
        std::this_thread::sleep_for(300ms);
        realtimeHeld = probe.worstLateness();
    }
    ASSERT_TRUE(recorder.stop(2s)) << "the recorder did not end cleanly";
    EXPECT_TRUE(heard) << "no clicks by themselves after the restart";
    const auto reading = grid_.read(RecordingAnalysis::readFloat32le(recorder.output()), recorder.holes());
    const std::string figures = "the machine held a real-time thread for up to " +
                                (realtimeHeld ? std::to_string(realtimeHeld->count() / 1000) + " ms"
                                              : std::string("? (none allowed)"));
    if (realtimeHeld && *realtimeHeld >= cycleSlack) {
        // A fresh server on a machine that did not keep time may miss a
        // cycle and play the rest of a click late: every click that sounds
        // is still on its frame, and such damage lies only in the slot of
        // a click that fell silent, once.
        EXPECT_EQ(reading.faults.size(), static_cast<std::size_t>(reading.faultsInDroppedSlots))
            << "a click off its frame: " << reading.describe() << "\n  " << figures;
        EXPECT_LE(reading.missing() + reading.tails, 1) << reading.describe() << "\n  " << figures;
        EXPECT_GE(reading.wholeClicks, 3) << reading.describe() << "\n  " << figures;
    } else {
        EXPECT_TRUE(reading.exact()) << reading.describe() << "\n  " << figures;
    }
    EXPECT_GE(reading.onsets.size(), 4U) << reading.describe();
    EXPECT_EQ(app.printed(), "") << "the program printed when its server died";

    key("ctrl+q");
    EXPECT_TRUE(app.endsCleanly(5s)) << app.error();
}

} // namespace
} // namespace tavvik
