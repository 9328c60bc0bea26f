// The metronome core against a real sound server when things go wrong: a
// main thread that stalls, every core busy, a stop in the middle of a sound,
// a server that freezes mid-run, a server that dies while the stream is paused. Clicks are recorded from the
// null sink's monitor and held to their frames.

#include "core/MetronomeModel.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/DefaultAudioDevice.h"
#include "platform/audio/DeviceRequests.h"
#include "platform/audio/PulseAudioDevice.h"
#include "platform/runtime/qt/QtMainLoop.h"
#include "testing/harness/BeatGrid.h"
#include "testing/harness/ChildProcess.h"
#include "testing/harness/RealtimeLatencyProbe.h"
#include "testing/harness/RecorderProcess.h"
#include "testing/harness/RecordingAnalysis.h"
#include "testing/harness/SoundServer.h"
#include "testing/harness/StolenTimeMeter.h"
#include "testing/harness/TestEnvironment.h"
#include "tests/e2e/BeatCounter.h"
#include "tests/e2e/EventLoopWait.h"
#include "tests/e2e/ServerKill.h"
#include "tests/e2e/SoundServerTest.h"
#include "tests/support/TestBuffers.h"

#include <QObject>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t framesPerBeat = 22050; // 120 BPM
// How long every core is loaded during a run; a soak test would raise it.
constexpr std::chrono::seconds loadDuration{30};

using e2e::runFor;
using e2e::runUntil;

// Holds the main thread as a slow handler would: no timer, no task runs.
void stallMainThread(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

// Stops every thread of this process for `duration`, as a suspend, a
// debugger or heavy swapping does: a helper sends SIGSTOP, then SIGCONT.
bool freezeWholeProcess(std::chrono::milliseconds duration, std::string& error)
{
    const std::string pid = std::to_string(getpid());
    const std::string seconds = std::to_string(static_cast<double>(duration.count()) / 1000.0);
    return ChildProcess::run(
        {"sh", "-c", "kill -STOP \"$1\"; sleep \"$2\"; kill -CONT \"$1\"", "sh", pid, seconds}, {}, 5s,
        &error);
}

// The server's real-time data thread (the one that drives the graph), or
// none: its pid from the server's env file, the thread by its policy.
std::optional<pid_t> serverDataThread(const SoundServer& server)
{
    const auto env = TestEnvironment::readEnvironmentFile(server.directory() / "env");
    const auto pid = env.find("SOUNDSERVER_PIPEWIRE_PID");
    if (pid == env.end()) {
        return std::nullopt;
    }
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid->second + "/task", error)) {
        const auto tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        const int policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
        if (policy == SCHED_FIFO || policy == SCHED_RR) {
            return tid;
        }
    }
    return std::nullopt;
}

// A beat told while the pulse is still lit does not rise again, so beats
// told at once after a stall may count as one.
using PulseCounter = e2e::BeatCounter;

class FaultTest : public SoundServerTest {
protected:
    std::shared_ptr<MetronomeModel> makeModel()
    {
        auto device = DefaultAudioDevice::make();
        device_ = device.get();
        auto model = MetronomeModel::create(loop_, std::move(device));
        // The device connects in the background; a start before the server
        // has answered plays nothing.
        EXPECT_TRUE(runUntil([&] { return device_->isConnected(); }, 2s)) << "the server never answered";
        return model;
    }

    std::filesystem::path recordingPath(const std::string& name) const
    {
        return server_->directory() / ("recording-fault-" + name + ".raw");
    }

    // Records `model` while `scenario` runs (on the main thread, with the
    // model started), then stops it half a beat after the latest flash, so
    // that no click is cut off, and lets the server play out.
    std::vector<float> record(MetronomeModel& model, const std::string& name,
                              const std::function<void(PulseCounter&)>& scenario)
    {
        RecorderProcess recorder(recordingPath(name), RecorderProcess::programTimeline());
        if (!recorder.start(3s)) {
            ADD_FAILURE() << recorder.error();
            return {};
        }
        {
            PulseCounter pulses(model, loop_);
            model.start();
            EXPECT_TRUE(model.audioEngine().player().isRunning());
            {
                const RealtimeLatencyProbe probe;
                const StolenTimeMeter stolen;
                scenario(pulses);
                realtimeHeld_ = probe.worstLateness();
                hostTook_ = stolen.worst();
            }
            const int seen = pulses.count();
            runUntil([&] { return pulses.count() > seen; }, 1s);
            runFor(250ms);
            model.stop();
        }
        runFor(300ms);
        EXPECT_TRUE(recorder.stop(2s)) << "the recorder did not end cleanly";
        holes_ = recorder.holes();
        // The cycle after each stretch the server or the recorder missed is
        // no evidence either: when the server moves on while the stream is
        // still being asked for the cycle before, the stream reads the new
        // clock and that cycle's sound plays one cycle early, once; from
        // the next cycle on every click is back on its frame.
        for (auto& hole : holes_) {
            hole.second += serverCycle;
        }
        return RecordingAnalysis::readFloat32le(recorder.output());
    }

    // Whether the machine woke a real-time thread within half a server
    // cycle throughout the last recording's scenario. The stream's cycle
    // (1024 frames, 23 ms here) is met only while it does; a virtual
    // machine whose host takes CPUs away can hold one far longer (20-57 ms
    // seen here with every core busy), and an underrun is then the
    // machine's, not the program's.
    bool machineKeptTime() const { return realtimeHeld_ && *realtimeHeld_ < cycleSlack; }

    std::string machineFigures() const
    {
        return "the machine held a real-time thread for up to " +
               (realtimeHeld_ ? std::to_string(realtimeHeld_->count() / 1000) + " ms"
                              : std::string("? (none allowed)")) +
               "; the host took a CPU for up to " + std::to_string(hostTook_.count()) + " ms; " +
               std::to_string(device_->underflowCount()) + " underruns counted";
    }

    // Whether the virtual machine's host took a CPU away for a server cycle
    // or more (a real-time thread held that long, and as much steal counted):
    // the server stood still then, and what it played after (late, early, a
    // cycle twice) is the host's doing.
    bool hostHeldTheServer() const
    {
        return realtimeHeld_ >= serverCycleDuration && hostTook_ >= serverCycleDuration;
    }

    // What a run may show when the machine did not keep time: every click
    // that sounds on its frame, faults only in the slot of a click that fell
    // silent (the server may play the rest of it late), and each counted
    // underrun costing at most one click beyond the `excused` ones (cut,
    // late or lost for a reason of the test's own).
    void expectOnlyUnderrunDamage(const BeatGrid::Reading& reading, int excused) const
    {
        if (hostHeldTheServer()) {
            GTEST_SKIP() << "what was heard is the host's: " << reading.describe() << "\n  "
                         << machineFigures();
        }
        EXPECT_EQ(reading.faults.size(), static_cast<std::size_t>(reading.faultsInDroppedSlots))
            << "a click off its frame: " << reading.describe() << "\n  " << machineFigures();
        EXPECT_LE(reading.missing() + reading.tails, static_cast<int>(device_->underflowCount()) + excused)
            << "a click lost with no underrun to explain it: " << reading.describe() << "\n  "
            << machineFigures();
    }

    // Starts stress-ng on every core for `duration`, and lets its workers
    // get going; false (with a failure added) if it could not. Each core is
    // kept 95 % busy, not 100 %: a virtual machine's host takes CPUs away
    // from a guest that uses all of them to the full (up to 100 ms at a
    // time seen here, with every CPU's steal counted), and that stops the
    // server too.
    bool loadEveryCore(ChildProcess& load, std::chrono::seconds duration)
    {
        const auto logPath = server_->directory() / "stress-ng.log";
        if (!load.start({"stress-ng", "--cpu", std::to_string(std::thread::hardware_concurrency()),
                         "--cpu-load", "95", "--timeout", std::to_string(duration.count()) + "s"},
                        {logPath, logPath})) {
            ADD_FAILURE() << load.error() << " (Debian package stress-ng)";
            return false;
        }
        std::this_thread::sleep_for(500ms);
        if (load.waitFor(0ms).has_value()) {
            ADD_FAILURE() << "stress-ng ended at once; see " << logPath;
            return false;
        }
        return true;
    }

    // Pins the test server's graph (driver) thread to one CPU and, eight
    // times in a run, holds that CPU for 100 ms with a SCHED_FIFO 99 busy
    // loop: the graph misses cycles, then runs them back to back, and its
    // clock jumps on. Every click that sounds afterwards must be on its frame.
    void holdServerGraphThread(const std::string& name)
    {
        if (DefaultAudioDevice::choose() != DefaultAudioDevice::Backend::pipeWire) {
            GTEST_SKIP() << "the PipeWire backend's test";
        }
        const auto thread = serverDataThread(*server_);
        ASSERT_TRUE(thread) << "no real-time thread in the test server's pipewire";
        cpu_set_t original;
        ASSERT_EQ(sched_getaffinity(*thread, sizeof original, &original), 0);
        // The last CPU this process may use (a container may allow only some).
        cpu_set_t allowed;
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int cpu = CPU_SETSIZE - 1;
        while (cpu > 0 && !CPU_ISSET(cpu, &allowed)) {
            --cpu;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ASSERT_EQ(sched_setaffinity(*thread, sizeof one, &one), 0) << "cannot pin the server's thread";
        const auto hold = [&](std::chrono::milliseconds duration, bool& held) {
            sched_param priority{};
            priority.sched_priority = 99;
            held = sched_setaffinity(0, sizeof one, &one) == 0 &&
                   pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
            const auto end = std::chrono::steady_clock::now() + duration;
            while (held && std::chrono::steady_clock::now() < end) {
            }
        };

        auto model = makeModel();
        constexpr int holds = 8;
        bool allHeld = true;
        const auto samples = record(*model, name, [&](PulseCounter& pulses) {
            // The grid starts at the first click, so that one is left alone.
            ASSERT_TRUE(runUntil([&] { return pulses.count() >= 2; }, 3s)) << "no flashes";
            for (int i = 0; i < holds; ++i) {
                const int seen = pulses.count();
                ASSERT_TRUE(runUntil([&] { return pulses.count() > seen; }, 2s))
                    << "no flash before hold " << i;
                runFor(std::chrono::milliseconds(60 * i));
                bool held = false;
                std::thread hog(hold, 100ms, std::ref(held));
                runFor(150ms);
                hog.join();
                allHeld = allHeld && held;
            }
        });
        sched_setaffinity(*thread, sizeof original, &original);
        ASSERT_FALSE(HasFailure());
        if (!allHeld) {
            GTEST_SKIP() << "no real-time priority here to hold the server with";
        }

        const auto reading = grid_.read(samples, holes_);
        EXPECT_GE(reading.beats, holds + 3) << reading.describe();
        EXPECT_GE(device_->underflowCount(), 1U) << "the holds cost the stream nothing: they test nothing";
        expectOnlyUnderrunDamage(reading, 0);
    }

    static constexpr std::int64_t serverCycle = 1024; // frames, as scripts/services/soundserver.sh sets
    static constexpr auto serverCycleDuration = std::chrono::milliseconds(serverCycle * 1000 / 44100);
    // Half a cycle: the stream's thread must also render within it.
    static constexpr auto cycleSlack = std::chrono::microseconds(serverCycle * 1'000'000LL / 44100 / 2);

    AudioDevice* device_ = nullptr; // owned by the model's player
    const BeatGrid grid_{framesPerBeat, ProgramClicks::make()};
    std::optional<std::chrono::microseconds> realtimeHeld_;
    std::chrono::milliseconds hostTook_{};
    // What the last record() did not hear.
    BeatGrid::Holes holes_;
};

TEST_F(FaultTest, MainThreadStalledFor100MsMovesNoClickAndLosesNone)
{
    auto model = makeModel();
    constexpr int stalls = 10;
    const auto samples = record(*model, "stall-100ms", [&](PulseCounter& pulses) {
        // Stalls that start 0, 50, ... 450 ms after a flash, so that some
        // cover the moment the next beat is placed.
        for (int i = 0; i < stalls; ++i) {
            const int seen = pulses.count();
            ASSERT_TRUE(runUntil([&] { return pulses.count() > seen; }, 2s)) << "no flash after stall " << i;
            runFor(std::chrono::milliseconds(50 * i));
            stallMainThread(100ms);
        }
    });
    ASSERT_FALSE(HasFailure());

    const auto reading = grid_.read(samples, holes_);
    EXPECT_GE(reading.beats, stalls + 1);
    if (!machineKeptTime() && device_->underflowCount() > 0) {
        expectOnlyUnderrunDamage(reading, 1);
        return;
    }
    EXPECT_TRUE(reading.faults.empty()) << reading.describe();
    EXPECT_EQ(reading.wholeClicks + reading.tails + reading.unheard, reading.beats)
        << "a beat is missing: " << reading.describe();
    // Beats are placed at most 120 ms ahead from a 25 ms tick, and the
    // rendered position moves in server cycles (1024 frames here), so a
    // stall that ends a tick late can let a beat be placed a few ms after
    // its frame was rendered: it then plays from where it is, never moved.
    EXPECT_LE(reading.tails, 1) << reading.describe();
    EXPECT_LT(reading.latestCut, 2205)
        << "a late beat lost more than its first 50 ms: " << reading.describe();
    EXPECT_EQ(device_->underflowCount(), 0U) << machineFigures();
}

TEST_F(FaultTest, MainThreadStalledFor500MsStacksNoClicksAndTheGridHolds)
{
    auto model = makeModel();
    // Two stalls at different moments of the beat.
    const std::chrono::milliseconds phases[] = {0ms, 300ms};
    const auto samples = record(*model, "stall-500ms", [&](PulseCounter& pulses) {
        int beats = 0;
        for (const auto phase : phases) {
            beats += 3;
            ASSERT_TRUE(runUntil([&] { return pulses.count() >= beats; }, 4s)) << "beat " << beats;
            runFor(phase);
            stallMainThread(500ms);
        }
        beats += 3;
        ASSERT_TRUE(runUntil([&] { return pulses.count() >= beats; }, 4s)) << "beat " << beats;
    });
    ASSERT_FALSE(HasFailure());

    const auto reading = grid_.read(samples, holes_);
    // A beat that comes due while the main thread is held is placed late:
    // it plays what is left of it, mostly nothing; the others are whole.
    // Beats are 500 ms apart, so one stall can make at most one of them late.
    EXPECT_GE(reading.beats, 9);
    if (!machineKeptTime() && device_->underflowCount() > 0) {
        expectOnlyUnderrunDamage(reading, static_cast<int>(std::size(phases)));
        return;
    }
    EXPECT_TRUE(reading.faults.empty()) << reading.describe();
    EXPECT_GE(reading.wholeClicks + reading.unheard, reading.beats - static_cast<int>(std::size(phases)))
        << reading.describe();
    EXPECT_EQ(device_->underflowCount(), 0U) << machineFigures();
}

TEST_F(FaultTest, AWholeProgramFrozenBetweenClicksLeavesTheGridWhereItWas)
{
    auto model = makeModel();
    constexpr int freezes = 3;
    const auto samples = record(*model, "frozen", [&](PulseCounter& pulses) {
        for (int i = 0; i < freezes; ++i) {
            const int seen = pulses.count();
            ASSERT_TRUE(runUntil([&] { return pulses.count() > seen; }, 2s))
                << "no flash before freeze " << i;
            // The click sounds within about 100 ms of its flash; the stream
            // runs dry well after it and fills again well before the next.
            runFor(150ms);
            std::string error;
            ASSERT_TRUE(freezeWholeProcess(150ms, error)) << error;
        }
        const int seen = pulses.count();
        ASSERT_TRUE(runUntil([&] { return pulses.count() >= seen + 2; }, 3s))
            << "no flashes after the freezes";
    });
    ASSERT_FALSE(HasFailure());

    // Each freeze outlasts the stream's buffer, so the server ran out of
    // samples; what it played meanwhile was silence, and nothing later moved.
    EXPECT_GE(device_->underflowCount(), 1U) << "the freezes never ran the stream dry: they test nothing";
    const auto reading = grid_.read(samples, holes_);
    EXPECT_TRUE(reading.faults.empty()) << reading.describe();
    EXPECT_GE(reading.beats, freezes + 3);
    EXPECT_EQ(reading.wholeClicks + reading.unheard, reading.beats) << reading.describe();
}

// The gaps between clicks that are not a beat, as " onset:gap", or " none".
std::string gridMoves(const BeatGrid::Reading& reading)
{
    std::string moves;
    const auto gaps = RecordingAnalysis::gaps(reading.onsets);
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        if (gaps[i] != framesPerBeat) {
            moves += " " + std::to_string(reading.onsets[i + 1]) + ":" + std::to_string(gaps[i]);
        }
    }
    return moves.empty() ? " none" : moves;
}

// Every core busy moves no click. Whether it also costs no sample depends on
// the machine more than the program (see machineKeptTime), and a beat is
// placed in time only while the main loop runs within the look-ahead. So the
// run claims no underrun and every click whole only when the machine kept
// time; otherwise it still holds every click that sounds to its frame.
TEST_F(FaultTest, EveryCoreLoadedMovesNoClick)
{
    ChildProcess load;
    ASSERT_TRUE(loadEveryCore(load, loadDuration + 2s));

    // How late the main loop ran under the load: the longest gap between the
    // ticks of a 25 ms timer.
    auto lastTick = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration worstGap{};
    const auto watch = loop_.startRepeatingTimer(25ms, 0ms, [&] {
        const auto now = std::chrono::steady_clock::now();
        worstGap = std::max(worstGap, now - lastTick);
        lastTick = now;
    });
    auto model = makeModel();
    const auto samples = record(*model, "loaded", [&](PulseCounter&) { runFor(loadDuration); });
    load.stop(SIGTERM, 5s);
    ASSERT_FALSE(HasFailure());
    const auto reading = grid_.read(samples, holes_);

    const auto mainLoopLate = std::chrono::duration_cast<std::chrono::milliseconds>(worstGap - 25ms);
    // Beats are placed up to 120 ms ahead from a 25 ms tick.
    constexpr auto placementSlack = 120ms - 25ms;
    const std::string figures =
        machineFigures() + "; the main loop ran up to " + std::to_string(mainLoopLate.count()) +
        " ms late; " + std::to_string(holes_.size()) +
        " cycles the recorder missed; gaps off the beat (onset:gap):" + gridMoves(reading);
    RecordProperty("realtime_held_us", realtimeHeld_ ? static_cast<int>(realtimeHeld_->count()) : -1);
    RecordProperty("main_loop_late_ms", static_cast<int>(mainLoopLate.count()));
    RecordProperty("underflows", static_cast<int>(device_->underflowCount()));
    std::printf("%s\n", figures.c_str());

    EXPECT_GE(reading.beats, static_cast<int>(loadDuration.count()) * 2) << reading.describe();
    if (machineKeptTime() && mainLoopLate < placementSlack) {
        EXPECT_TRUE(reading.faults.empty()) << reading.describe() << "\n  " << figures;
        EXPECT_EQ(reading.wholeClicks + reading.unheard, reading.beats)
            << reading.describe() << "\n  " << figures;
        EXPECT_EQ(device_->underflowCount(), 0U) << "the server ran out of samples\n  " << figures;
        return;
    }
    // A main loop held beyond the look-ahead places beats late (cut, or
    // silent if later than the click): any number of them.
    expectOnlyUnderrunDamage(reading, mainLoopLate < placementSlack ? 0 : reading.beats);
}

// Skips silence from `at`, then counts the frames of the ramp from `base`
// that follow unbroken.
std::int64_t rampPlayedFrom(const std::vector<float>& samples, std::size_t& at, float base)
{
    while (at < samples.size() && samples[at] == 0.0f) {
        ++at;
    }
    std::int64_t played = 0;
    while (at < samples.size() && samples[at] == base + static_cast<float>(played)) {
        ++played;
        ++at;
    }
    return played;
}

// The server's graph thread held off its CPU for 100 ms at a time, as a host
// that takes a CPU away does (seen here for 45-79 ms under load): the thread
// is pinned to one CPU, where a SCHED_FIFO 99 busy loop runs. The graph's
// clock jumps on, cycles go missing, and the stream may be asked twice in
// one cycle; the clicks must stay on the clock's frames. Native PipeWire
// only: pipewire-pulse reads a pulse stream once per cycle it gets, whatever
// the clock, so there a held server moves every later frame itself.
TEST_F(FaultTest, AServerGraphThreadHeldMovesNoClick)
{
    holdServerGraphThread("server-held");
}

// The same with every core busy beside it, as a loaded desktop is: the graph's
// catch-up runs and our late calls then come in every order.
TEST_F(FaultTest, AServerGraphThreadHeldUnderLoadMovesNoClick)
{
    ChildProcess load;
    ASSERT_TRUE(loadEveryCore(load, 30s));
    holdServerGraphThread("server-held-loaded");
    load.stop(SIGTERM, 5s);
}

TEST_F(FaultTest, StopDropsWhatTheServerHasNotPlayedYet)
{
    // Two runs of a second-long ramp, each stopped after about 250 ms.
    const float bases[] = {1.0f, 50001.0f};
    const auto first = makeRamp(44100, bases[0]);
    const auto second = makeRamp(44100, bases[1]);
    const PcmBuffer* ramps[] = {first.get(), second.get()};
    std::int64_t renderedAtStop[2] = {};

    RecorderProcess recorder(recordingPath("stop-flush"));
    ASSERT_TRUE(recorder.start(3s)) << recorder.error();
    {
        AudioPlayer player;
        auto device = DefaultAudioDevice::make();
        const AudioDevice& connecting = *device;
        player.setDevice(std::move(device), AudioFormat::standard(44100, 1));
        ASSERT_TRUE(runUntil([&] { return connecting.isConnected(); }, 2s)) << "the server never answered";
        const auto position = [&]() -> std::int64_t {
            const auto nodeTime = player.lastRenderTime();
            const auto playerTime = nodeTime ? player.playerTimeForNodeTime(*nodeTime) : std::nullopt;
            return playerTime ? playerTime->sampleTime.frame() : 0;
        };
        for (int run = 0; run < 2; ++run) {
            player.play();
            ASSERT_TRUE(player.isPlaying()) << "run " << run << ": the device did not open";
            player.scheduleBuffer(*ramps[run], AudioTime{FramePosition{0}, 44100});
            ASSERT_TRUE(runUntil([&] { return position() >= 11025; }, 3s));
            renderedAtStop[run] = position();
            player.stop();
            EXPECT_TRUE(player.isRunning()) << "a stopped player pauses its device";
            runFor(300ms);
        }
    }
    ASSERT_TRUE(recorder.stop(2s));
    const auto samples = RecordingAnalysis::readFloat32le(recorder.output());

    // Each ramp from its start, unbroken, up to where it was stopped; only
    // silence between and after.
    std::size_t at = 0;
    for (int run = 0; run < 2; ++run) {
        const std::int64_t played = rampPlayedFrom(samples, at, bases[run]);
        EXPECT_GT(played, 0) << "run " << run;
        // What was rendered and not yet played at the stop must not sound,
        // not even when the stream plays again. A PulseAudio stream keeps
        // 50 ms in the server; PipeWire's graph takes each cycle in the cycle
        // it is rendered, so there nothing rendered waits to be dropped.
        if (DefaultAudioDevice::choose() == DefaultAudioDevice::Backend::pulseAudio) {
            EXPECT_LT(played, renderedAtStop[run])
                << "run " << run << ": what was buffered at the stop sounded";
        } else {
            EXPECT_LE(played, renderedAtStop[run]) << "run " << run << ": more than was rendered sounded";
        }
    }
    while (at < samples.size() && samples[at] == 0.0f) {
        ++at;
    }
    EXPECT_EQ(at, samples.size()) << "stray sound at frame " << at << ": " << samples[at];
}

// From the first stretch of silence on: a recording begun while the model
// runs may open inside a click. Between clicks at 120 BPM lie 440 ms of it.
std::span<const float> fromFirstSilence(const std::vector<float>& samples)
{
    constexpr std::size_t stretch = 2205; // 50 ms
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        zeros = samples[i] == 0.0f ? zeros + 1 : 0;
        if (zeros == stretch) {
            return std::span<const float>(samples).subspan(i + 1 - stretch);
        }
    }
    return {};
}

// A sound server that is stopped (SIGSTOP) for two seconds while the model
// runs, and then goes on. Meanwhile tempo nudges run one per turn of the event
// loop, each on the turn after the last, and all before the thaw: no step
// waits for the server. What comes after differs by backend. The PipeWire
// device's watchdog sees a stream with no cycle for a second as a lost
// server: it drops it and connects again, and once the server answers, a Stop
// and Start play (as after a crash). The PulseAudio device has no such
// watch: its stream simply goes on where it stopped once the server does.
TEST_F(FaultTest, AServerFrozenMidRunHoldsUpNoStepAndItsClicksComeBack)
{
    constexpr auto frozenFor = 2s;
    const bool pipeWire = DefaultAudioDevice::choose() == DefaultAudioDevice::Backend::pipeWire;
    auto model = makeModel();
    ASSERT_FALSE(HasFailure());
    // Every click the same, so that a recording begun mid-run reads on a grid.
    model->setAccentFirstBeat(false);
    PulseCounter pulses(*model, loop_);
    model->start();
    ASSERT_TRUE(runUntil([&] { return pulses.count() >= 2; }, 4s)) << "no beats before the freeze";

    e2e::ServerFreeze freeze(*server_);
    std::string error;
    ASSERT_TRUE(freeze.freezeFor(frozenFor, error)) << error;

    // Counts turns of the loop; each step must come on the turn after the last.
    int turns = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++turns; });
    std::vector<int> stepTurns;
    std::vector<std::int64_t> renderedAt;
    int stepsAfterTheLoss = 0;
    bool lostWhileFrozen = false;
    bool frozen = true;
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        frozen = freeze.isFrozen();
        if (!frozen) {
            return;
        }
        stepTurns.push_back(turns);
        const auto rendered = model->audioEngine().player().lastRenderTime();
        renderedAt.push_back(rendered ? rendered->sampleTime.frame() : -1);
        // A nudge down and up again: the tempo of the beats placed after
        // the thaw stays 120.
        model->decrementBPM();
        model->incrementBPM();
        if (!device_->isConnected()) {
            lostWhileFrozen = true;
            ++stepsAfterTheLoss;
        }
    });
    counter.start(0);
    stepper.start(0);
    const bool thawed = runUntil([&] { return !frozen; }, frozenFor + 5s);
    stepper.stop();
    counter.stop();
    ASSERT_TRUE(thawed) << "the server was never thawed";
    ASSERT_EQ(freeze.thawStatus(), std::optional<int>(0)) << "the thaw failed; see script.log";

    ASSERT_GE(stepTurns.size(), 2U);
    int widest = 0;
    for (std::size_t i = 1; i < stepTurns.size(); ++i) {
        widest = std::max(widest, stepTurns[i] - stepTurns[i - 1]);
    }
    EXPECT_LE(widest, 2) << "a step came late, of " << stepTurns.size();
    // Over the first half of the steps, about a second, a running server
    // would have had 44100 frames rendered. (Right at the thaw a server may
    // catch up by most of a second at once, before the helper ends.)
    EXPECT_LT(renderedAt[renderedAt.size() / 2] - renderedAt.front(), framesPerBeat)
        << "the stream went on rendering: the server was not frozen";
    EXPECT_TRUE(model->isRunning()) << "the model stopped by itself";
    EXPECT_TRUE(model->audioEngine().player().isRunning()) << "the run was given up with the server";

    if (pipeWire) {
        EXPECT_TRUE(lostWhileFrozen) << "the watchdog never gave the frozen server up";
        // Steps went on after the device gave up: dropping the stream and
        // connecting again to a server that does not answer held up nothing.
        EXPECT_GT(stepsAfterTheLoss, 1);
        ASSERT_TRUE(runUntil([&] { return device_->isConnected(); }, DeviceRequests::retryLongest + 2s))
            << "the server back was never found";
    } else {
        EXPECT_FALSE(lostWhileFrozen) << "the connection was given up, though its server only paused";
    }
    // Clicks again, by themselves, within a bounded time.
    const int afterTheThaw = pulses.count();
    ASSERT_TRUE(runUntil([&] { return pulses.count() >= afterTheThaw + 2; }, 4s))
        << "no clicks after the thaw";

    // The recorder is a client of the frozen server too; begun after the
    // thaw, it hears what the stream plays from then on.
    RecorderProcess recorder(recordingPath("after-freeze"));
    ASSERT_TRUE(recorder.start(3s)) << recorder.error();
    const auto lateBefore = model->audioEngine().lateBeatCount();
    // Waits on what the recorder heard, not on the beat callbacks: those
    // follow the device's output latency, which a server just thawed can
    // only estimate for a while, so clicks told as heard need not be in the
    // recording yet.
    auto lastLook = std::chrono::steady_clock::now();
    bool fiveHeard = false;
    const auto heardClicks = [&] {
        if (!fiveHeard && std::chrono::steady_clock::now() - lastLook >= 50ms) {
            lastLook = std::chrono::steady_clock::now();
            fiveHeard =
                RecordingAnalysis::onsets(RecordingAnalysis::readFloat32le(recorder.output())).size() >= 5;
        }
        return fiveHeard;
    };
    ASSERT_TRUE(runUntil(heardClicks, 6s))
        << "the clicks stopped again: "
        << RecordingAnalysis::onsets(RecordingAnalysis::readFloat32le(recorder.output())).size() << " heard, "
        << std::filesystem::file_size(recorder.output()) << " bytes";
    runFor(250ms);
    model->stop();
    runFor(300ms);
    ASSERT_TRUE(recorder.stop(2s)) << "parec did not end cleanly";
    const auto samples = RecordingAnalysis::readFloat32le(recorder.output());
    const BeatGrid plainGrid{framesPerBeat, ProgramClicks::make(), false};
    const auto reading = plainGrid.read(fromFirstSilence(samples));
    EXPECT_TRUE(reading.faults.empty()) << reading.describe();
    EXPECT_GE(reading.beats, 4);
    // A beat the main loop placed after its first frame was rendered (a
    // slow build catching up after the thaw, or a loaded machine) sounds as
    // the tail of its click, on its frame, or not at all: only such beats
    // may be cut or lost.
    const auto lateBeats = model->audioEngine().lateBeatCount() - lateBefore;
    EXPECT_LE(static_cast<std::uint64_t>(reading.missing() + reading.tails), lateBeats)
        << "a click cut short or lost with no beat placed late: " << reading.describe();
}

// Stop, Start and the end of the model while the server is frozen with the
// stream live: each runs as one step of the event loop, one after the other,
// and all while the server is still frozen, so none waited for it.
TEST_F(FaultTest, StopStartAndTheEndWhileTheServerIsFrozenHoldUpNoStep)
{
    auto model = makeModel();
    ASSERT_FALSE(HasFailure());
    {
        PulseCounter pulses(*model, loop_);
        model->start();
        ASSERT_TRUE(runUntil([&] { return pulses.count() >= 2; }, 4s)) << "no beats before the freeze";
    }

    e2e::ServerFreeze freeze(*server_);
    std::string error;
    ASSERT_TRUE(freeze.freezeFor(2s, error)) << error;
    const std::vector<std::function<void()>> steps = {
        [&] { model->stop(); },
        [&] { model->start(); },
        [&] { model->stop(); },
        [&] { model.reset(); },
    };
    std::vector<bool> frozenAfter;
    const auto stepTurns = e2e::runStepPerTurn(
        steps, [&](std::size_t) { frozenAfter.push_back(freeze.isFrozen()); }, 10s);

    ASSERT_EQ(stepTurns.size(), steps.size());
    for (std::size_t i = 1; i < stepTurns.size(); ++i) {
        EXPECT_LE(stepTurns[i] - stepTurns[i - 1], 2) << "step " << i << " came late";
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_TRUE(frozenAfter[i]) << "step " << i << " waited until the server was thawed";
    }
    EXPECT_TRUE(runUntil([&] { return !freeze.isFrozen(); }, 5s)) << "the server was never thawed";
    EXPECT_EQ(freeze.thawStatus(), std::optional<int>(0)) << "the thaw failed; see script.log";
}

// Last: it kills and restarts the fixture's server.
TEST_F(FaultTest, AServerThatDiesWhileTheStreamIsPausedIsSeenAndARestartPlays)
{
    auto model = makeModel();
    {
        PulseCounter pulses(*model, loop_);
        model->start();
        ASSERT_TRUE(runUntil([&] { return pulses.count() >= 2; }, 4s)) << "no beats before the stop";
    }
    model->stop();
    ASSERT_FALSE(model->audioEngine().player().isPlaying());
    ASSERT_TRUE(model->audioEngine().player().isRunning()) << "a stopped player pauses its device";

    const auto kill = e2e::killServerUnder(*server_, *model, 500ms);
    ASSERT_TRUE(kill.killed) << kill.error;
    EXPECT_TRUE(kill.engineStopped) << "a paused stream still notices its server die";
    EXPECT_EQ(kill.printed, "");

    std::string error;

    ASSERT_TRUE(server_->restart(error)) << error;
    // The device finds the server again by itself.
    ASSERT_TRUE(runUntil([&] { return device_->isConnected(); }, 6s)) << "the server back was never found";
    const auto samples = record(*model, "after-paused-death", [&](PulseCounter& pulses) {
        ASSERT_TRUE(runUntil([&] { return pulses.count() >= 4; }, 4s)) << "no beats after the restart";
    });
    ASSERT_FALSE(HasFailure());
    const auto reading = grid_.read(samples, holes_);
    EXPECT_GE(reading.beats, 4);
    if (!machineKeptTime() && device_->underflowCount() > 0) {
        expectOnlyUnderrunDamage(reading, 0);
        return;
    }
    EXPECT_TRUE(reading.faults.empty()) << reading.describe() << "\n  " << machineFigures();
    EXPECT_EQ(reading.wholeClicks + reading.unheard, reading.beats)
        << reading.describe() << "\n  " << machineFigures();
}

} // namespace
} // namespace tavvik
