// The metronome core against a real sound server: the clicks are recorded
// from the null sink's monitor and read back sample by sample.

#include "core/MetronomeModel.h"
#include "platform/audio/DefaultAudioDevice.h"
#include "platform/audio/DeviceRequests.h"
#include "platform/audio/PulseAudioDevice.h"
#include "platform/runtime/qt/QtMainLoop.h"
#include "testing/harness/BeatGrid.h"
#include "testing/harness/ProgramProcess.h"
#include "testing/harness/RealtimeLatencyProbe.h"
#include "testing/harness/RecorderProcess.h"
#include "testing/harness/RecordingAnalysis.h"
#include "testing/harness/SoundServer.h"
#include "tests/e2e/BeatCounter.h"
#include "tests/e2e/EventLoopWait.h"
#include "tests/e2e/ServerKill.h"
#include "tests/e2e/SoundServerTest.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t framesPerBeatAt120 = 22050;

using e2e::runFor;
using e2e::runUntil;

// A unix socket file that nobody listens on, as a server that died leaves.
bool makeStaleSocket(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path) {
        return false;
    }
    name.copy(address.sun_path, name.size());
    ::unlink(name.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

using e2e::BeatCounter;

// Stretches of a recording in which the sink played nothing of the stream
// while it ran: positive zeros for longer than the shortest server cycle
// (64 frames). The engine never renders those: it mixes onto -0.0, and a
// click's positive zeros last half a period of its tone at most.
BeatGrid::Holes serverSilences(std::span<const float> samples)
{
    constexpr std::int64_t shortestCycle = 64;
    BeatGrid::Holes silences;
    std::int64_t begin = -1;
    const auto size = static_cast<std::int64_t>(samples.size());
    for (std::int64_t i = 0; i <= size; ++i) {
        const bool positiveZero = i < size && samples[static_cast<std::size_t>(i)] == 0.0F &&
                                  !std::signbit(samples[static_cast<std::size_t>(i)]);
        if (positiveZero && begin < 0) {
            begin = i;
        } else if (!positiveZero && begin >= 0) {
            // Not before the stream began or after it ended.
            if (i - begin > shortestCycle && begin > 0 && i < size) {
                silences.emplace_back(begin, i);
            }
            begin = -1;
        }
    }
    return silences;
}

struct RecordedRun {
    std::vector<float> samples;
    int beatsFlashed = 0;
};

class MetronomeRecordingTest : public SoundServerTest {
protected:
    // Half the test server's cycle (1024 frames, as scripts/services/soundserver.sh
    // sets): a real-time thread woken later than this can make it miss one.
    static constexpr auto cycleSlack = std::chrono::microseconds(1024 * 1'000'000LL / 44100 / 2);

    std::shared_ptr<MetronomeModel> makeModel()
    {
        auto device = DefaultAudioDevice::make();
        // The device connects in the background; a start before the server
        // has answered plays nothing.
        const AudioDevice& connecting = *device;
        auto model = MetronomeModel::create(loop_, std::move(device));
        EXPECT_TRUE(runUntil([&] { return connecting.isConnected(); }, 2s)) << "the server never answered";
        return model;
    }

    std::filesystem::path recordingPath(const std::string& name) const
    {
        return server_->directory() / ("recording-" + name + ".raw");
    }

    // Records `model` from start() until `beats` beats have flashed, and stops
    // it half a beat later: after the last click has been rendered, before
    // the next is placed, so that no click is cut off.
    void recordRun(MetronomeModel& model, int beats, const std::string& name, RecordedRun& run)
    {
        RecorderProcess recorder(recordingPath(name));
        ASSERT_TRUE(recorder.start(3s)) << recorder.error();
        BeatCounter counter(model, loop_);
        model.start();
        ASSERT_TRUE(model.audioEngine().player().isRunning());
        const bool heard = runUntil([&] { return counter.count() >= beats; }, 2s + beats * 500ms);
        runFor(250ms);
        model.stop();
        run.beatsFlashed = counter.count();
        // What was rendered before the stop still has to pass the server.
        runFor(300ms);
        ASSERT_TRUE(recorder.stop(2s)) << "parec did not end cleanly";
        ASSERT_TRUE(heard) << "only " << run.beatsFlashed << " beats flashed";
        run.samples = RecordingAnalysis::readFloat32le(recorder.output());
    }

    // Every recorded click sits 22050 frames after the one before, matches its
    // buffer to the bit (beats 0, 4, 8, ... accented), and only silence lies
    // between. The sound server passes both signs of zero through, and the
    // engine mixes onto -0.0, which adds nothing, so even the clicks'
    // negative zeros must arrive as they are.
    void expectClicksAt120WithAccent(const RecordedRun& run)
    {
        const auto reading = BeatGrid(framesPerBeatAt120, ProgramClicks::make()).read(run.samples);
        ASSERT_EQ(reading.onsets.size(), static_cast<std::size_t>(run.beatsFlashed))
            << "clicks recorded and beats flashed differ";
        EXPECT_TRUE(reading.exact()) << reading.describe();
        EXPECT_FALSE(reading.lastCutShort) << "the stop came after the last click";
    }
};

TEST_F(MetronomeRecordingTest, At120BpmClicksAre22050FramesApartAndEveryFourthIsAccented)
{
    auto model = makeModel();
    ASSERT_EQ(model->bpm(), 120);
    ASSERT_TRUE(model->accentFirstBeat());

    RecordedRun run;
    recordRun(*model, 8, "120bpm", run);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(run.beatsFlashed, 8);
    expectClicksAt120WithAccent(run);
}

TEST_F(MetronomeRecordingTest, WithNoSoundServerTheMetronomeRunsSilentlyAndRetriesOnTheNextStart)
{
    // Nothing at the path; then a socket that a dead server left behind.
    const auto missing = server_->directory() / "no-server";
    const auto stale = server_->directory() / "stale-server";
    ASSERT_TRUE(makeStaleSocket(stale)) << stale;
    const std::string servers[] = {missing.string(), stale.string()};
    // Both backends look there, whichever the test runs with.
    std::optional<ScopedEnvironmentVariable> pulseServer;
    std::optional<ScopedEnvironmentVariable> pipeWireRemote;
    const auto pointAt = [&](const std::string& path) {
        pulseServer.reset();
        pipeWireRemote.reset();
        pulseServer.emplace("PULSE_SERVER", "unix:" + path);
        pipeWireRemote.emplace("PIPEWIRE_REMOTE", path);
    };
    pointAt(servers[0]);
    auto model = MetronomeModel::create(loop_, DefaultAudioDevice::make());
    BeatCounter counter(*model, loop_);

    std::chrono::steady_clock::duration longestStart{};
    bool runningAfterStart[2] = {};
    bool engineRunning[2] = {};
    std::string printed;
    {
        OutputCapture output;
        // The same model each time: a stop and a start must try again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0) {
                pointAt(servers[attempt]);
            }
            const auto before = std::chrono::steady_clock::now();
            model->start();
            longestStart = std::max(longestStart, std::chrono::steady_clock::now() - before);
            runningAfterStart[attempt] = model->isRunning();
            engineRunning[attempt] = model->audioEngine().player().isRunning();
            runFor(300ms);
            model->stop();
            // The connection that the stop asks for is tried before the
            // next path is set.
            runFor(100ms);
        }
        printed = output.finish();
    }

    // A refused connection fails at once; anything near the device's connect
    // limit would mean it waited for a server that cannot come.
    EXPECT_LT(longestStart, PulseAudioDevice::connectTimeout / 2);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_TRUE(runningAfterStart[attempt]) << servers[attempt];
        EXPECT_FALSE(engineRunning[attempt]) << servers[attempt];
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_FALSE(model->audioEngine().isScheduling());
    EXPECT_EQ(printed, "");
}

// How a server goes away under a run and comes back: the run stopped before
// the kill (and started again after the restart) or playing on through it;
// killed and restarted once or more in a row; away briefly or long enough for
// the device's retries to reach their longest wait.
struct ServerRestart {
    const char* name;
    bool stoppedAtKill;
    int kills;
    std::chrono::milliseconds away;
};

const ServerRestart serverRestarts[] = {
    {"a restart mid-run", false, 1, 500ms},
    {"two restarts in a row", false, 2, 500ms},
    {"a restart while stopped, then a start", true, 1, 500ms},
    {"a server away for a while", false, 1, 6s},
};

// It and the test after it come last: they kill and restart the fixture's
// server. A run outlives its server: once one is back, the clicks come again by
// themselves, on one exact grid, and while none answers the process neither
// spins nor prints.
TEST_F(MetronomeRecordingTest, AServerRestartedUnderARunPlaysAgainOnTheGrid)
{
    // One click throughout, so the grid holds whichever beat comes back first.
    const BeatGrid grid(framesPerBeatAt120, ProgramClicks::make(), false);
    for (const ServerRestart& restart : serverRestarts) {
        SCOPED_TRACE(restart.name);
        auto model = makeModel();
        model->setAccentFirstBeat(false);
        BeatCounter counter(*model, loop_);
        model->start();
        ASSERT_TRUE(runUntil([&] { return counter.count() >= 2; }, 4s)) << "no beats before the kill";
        if (restart.stoppedAtKill) {
            model->stop();
        }
        std::string error;
        for (int kill = 0; kill < restart.kills; ++kill) {
            if (!restart.stoppedAtKill) {
                // Between two clicks, so that what the server loses with its
                // buffers, and what comes back first, is silence.
                const int seen = counter.count();
                ASSERT_TRUE(runUntil([&] { return counter.count() > seen; }, 10s))
                    << "no beat before kill " << kill + 1;
                runFor(150ms);
            }
            const auto cpuBefore = ProgramProcess::cpuTime(getpid());
            const auto killed = e2e::killServerUnder(*server_, *model, restart.away);
            const auto cpuAfter = ProgramProcess::cpuTime(getpid());
            ASSERT_TRUE(killed.killed) << killed.error;
            EXPECT_TRUE(killed.engineStopped);
            EXPECT_EQ(model->isRunning(), !restart.stoppedAtKill);
            EXPECT_EQ(killed.printed, "");
            if (restart.away >= 3s) {
                ASSERT_TRUE(cpuBefore && cpuAfter);
                const double share = (*cpuAfter - *cpuBefore) / std::chrono::duration<double>(restart.away);
                EXPECT_LT(share, 0.05)
                    << "without a server the process kept " << share * 100 << " % of a core busy";
            }
            ASSERT_TRUE(server_->restart(error)) << error;
        }

        RecorderProcess recorder(
            recordingPath(std::string("restart-") + std::to_string(&restart - serverRestarts)));
        ASSERT_TRUE(recorder.start(3s)) << recorder.error();
        const int before = counter.count();
        const auto lateBefore = model->audioEngine().lateBeatCount();
        std::optional<RealtimeLatencyProbe> probe(std::in_place);
        if (restart.stoppedAtKill) {
            model->start();
        }
        // The device's retries reach their longest wait while a server is
        // away: the run comes back within one of them.
        const bool heard = runUntil([&] { return counter.count() >= before + 4; },
                                    DeviceRequests::retryLongest + PulseAudioDevice::connectTimeout + 2s);
        runFor(250ms);
        model->stop();
        runFor(300ms);
        ASSERT_TRUE(recorder.stop(2s)) << "parec did not end cleanly";
        const auto held = probe->worstLateness();
        probe.reset();
        ASSERT_TRUE(heard) << "only " << counter.count() - before << " beats after the restart";
        // Exact but for what the machine, not the run, may cost it, each
        // only with its evidence. A beat that the engine counts as placed
        // late (its main thread held past the look-ahead) sounds as the tail
        // of its click, on its frame, or not at all when later still. While
        // the machine held even real-time threads past half a server cycle,
        // the server may leave the stream out of a cycle: those frames are
        // its own silence and tell nothing.
        const bool keptTime = held && *held < cycleSlack;
        const auto samples = RecordingAnalysis::readFloat32le(recorder.output());
        const auto reading = grid.read(samples, keptTime ? BeatGrid::Holes{} : serverSilences(samples));
        const auto lateBeats = model->audioEngine().lateBeatCount() - lateBefore;
        const std::string figures = "; the machine held a real-time thread for up to " +
                                    (held ? std::to_string(held->count() / 1000) + " ms" : std::string("?")) +
                                    ", " + std::to_string(lateBeats) + " beats placed late";
        EXPECT_TRUE(reading.faults.empty()) << reading.describe() << figures;
        EXPECT_LE(static_cast<std::uint64_t>(reading.missing() + reading.tails), lateBeats)
            << "a click cut short or lost with no beat placed late: " << reading.describe() << figures;
        EXPECT_GE(reading.onsets.size(), 4U) << reading.describe();
        EXPECT_FALSE(reading.lastCutShort) << "the stop came after the last click";
    }
}

TEST_F(MetronomeRecordingTest, WhenTheServerDiesMidRunTheEngineStopsQuietlyAndARestartPlaysAgain)
{
    auto model = makeModel();
    {
        BeatCounter counter(*model, loop_);
        model->start();
        ASSERT_TRUE(runUntil([&] { return counter.count() >= 2; }, 4s)) << "no beats before the kill";
    }

    // The loop goes on as if nothing happened: timers tick, nothing prints.
    const auto kill = e2e::killServerUnder(*server_, *model, 1s);
    ASSERT_TRUE(kill.killed) << kill.error;
    EXPECT_TRUE(kill.engineStopped);
    EXPECT_TRUE(model->isRunning());
    EXPECT_EQ(kill.printed, "");

    std::string error;

    ASSERT_TRUE(server_->restart(error)) << error;
    model->stop();
    RecordedRun run;
    recordRun(*model, 5, "after-restart", run);
    if (HasFatalFailure()) {
        return;
    }
    expectClicksAt120WithAccent(run);
}

} // namespace
} // namespace tavvik
