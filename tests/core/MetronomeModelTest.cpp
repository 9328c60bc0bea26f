/*
 * Drives MetronomeModel on virtual time and checks its tempo limits, change signals, beat pulse
 * and rendered clicks. The fixture counts signals, and a test drains that count before a step it
 * wants to measure alone. Time moves in two ways: a rig step renders 10 ms of audio and then
 * advances the loop, so scheduled beats can sound, while advancing the loop alone renders nothing.
 * Tests that need a beat at an exact moment inject it through the access struct.
 */
#include "core/MetronomeModel.h"

#include "tests/core/MetronomeRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>

namespace tavvik {

struct MetronomeModelTestAccess {
    static void beat(MetronomeModel& model) { model.flashBeat(); }
};

namespace {

using testing::MetronomeRig;

using namespace std::chrono_literals;

class TempoModel : public ::testing::Test {
protected:
    TempoModel()
    {
        model->objectWillChange().connect([this] { ++signals; });
    }
    // Reading also resets the count, so each call reports just the signals since the one before.
    int takeSignals() { return std::exchange(signals, 0); }

    // Must stay above the model, which is built from the rig's loop and device; reverse
    // destruction then lets the loop outlive the model.
    MetronomeRig rig;
    // The device moves out of the rig here, so rig.device is usable only while the model lives.
    std::shared_ptr<MetronomeModel> model = MetronomeModel::create(rig.loop, rig.takeDevice());
    int signals = 0;
};

TEST_F(TempoModel, StartsStoppedAt120WithTheAccentOn)
{
    EXPECT_EQ(model->bpm(), 120);
    EXPECT_FALSE(model->isRunning());
    EXPECT_FALSE(model->beatPulse());
    EXPECT_TRUE(model->accentFirstBeat());
    EXPECT_FALSE(model->hasPendingPulseReset());
    EXPECT_FALSE(model->audioEngine().isScheduling());
}

struct Assignment {
    std::int64_t assigned;
    std::int64_t stored;
    int signals;
};

// Names the case by its value: printed as raw bytes, its padding would make
// the test's name differ from build to build.
void PrintTo(const Assignment& assignment, std::ostream* out)
{
    *out << assignment.assigned << " stored as " << assignment.stored;
}

class TempoAssignment : public TempoModel, public ::testing::WithParamInterface<Assignment> {};

TEST_P(TempoAssignment, IsClampedWithOneSignalPerAssignment)
{
    model->setBpm(GetParam().assigned);
    EXPECT_EQ(model->bpm(), GetParam().stored);
    EXPECT_EQ(takeSignals(), GetParam().signals);
}

// The bounds count as in range: 30 and 300 signal once, as does assigning the current 120. A value
// outside signals twice, so 1000 ends as 300 with two signals.
INSTANTIATE_TEST_SUITE_P(Values, TempoAssignment,
                         ::testing::Values(Assignment{0, 30, 2}, Assignment{-5, 30, 2},
                                           Assignment{1000, 300, 2}, Assignment{200, 200, 1},
                                           Assignment{30, 30, 1}, Assignment{300, 300, 1},
                                           Assignment{120, 120, 1}, Assignment{INT64_MIN, 30, 2},
                                           Assignment{INT64_MAX, 300, 2}));

// A nudge at a bound gives one signal, unlike an out-of-range setBpm, which gives two.
TEST_F(TempoModel, NudgesStopAtTheBoundsAndStillSignal)
{
    model->setBpm(300);
    takeSignals();
    model->incrementBPM();
    EXPECT_EQ(model->bpm(), 300);
    EXPECT_EQ(takeSignals(), 1);

    model->setBpm(30);
    takeSignals();
    model->decrementBPM();
    EXPECT_EQ(model->bpm(), 30);
    EXPECT_EQ(takeSignals(), 1);

    model->incrementBPM();
    EXPECT_EQ(model->bpm(), 31);
}

TEST_F(TempoModel, AccentIsOnePlainAssignment)
{
    model->setAccentFirstBeat(false);
    EXPECT_FALSE(model->accentFirstBeat());
    EXPECT_EQ(takeSignals(), 1);
}

TEST_F(TempoModel, StartAndStopSignalTwiceAndOnlyWhenTheyChangeSomething)
{
    model->start();
    EXPECT_TRUE(model->isRunning());
    EXPECT_EQ(takeSignals(), 2);
    EXPECT_TRUE(model->audioEngine().isScheduling());
    EXPECT_EQ(rig.device->startCount(), 1);

    model->start();
    EXPECT_EQ(takeSignals(), 0);
    EXPECT_EQ(rig.device->startCount(), 1);

    model->stop();
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(takeSignals(), 2);
    EXPECT_FALSE(model->audioEngine().isScheduling());

    model->stop();
    EXPECT_EQ(takeSignals(), 0);
}

TEST_F(TempoModel, ObserversReadTheNewValueAfterTheSignal)
{
    std::int64_t seenDuringSignal = 0;
    model->objectWillChange().connect([&] { seenDuringSignal = model->bpm(); });
    bool refreshed = false;
    // Queued before the assignment but run only by runPending, after the store, so it reads 140.
    // BeatCounter defers its reads in the same way.
    rig.loop.post([&] { refreshed = model->bpm() == 140; });
    model->setBpm(140);
    EXPECT_EQ(seenDuringSignal, 120) << "the signal comes before the store";
    rig.loop.runPending();
    EXPECT_TRUE(refreshed);
}

TEST_F(TempoModel, EachSoundingBeatLightsThePulseFor80Milliseconds)
{
    model->start();
    // The first look for a render, 2 ms in, places the first beat 50 ms past
    // the end of the period rendered.
    rig.steps(5);
    EXPECT_FALSE(model->beatPulse());
    rig.step();
    EXPECT_TRUE(model->beatPulse()) << "the beat at 52 ms";
    // Thirteen steps reach 130 ms, 2 ms short of the reset due at 132 ms; the fourteenth passes
    // it.
    rig.steps(7);
    EXPECT_TRUE(model->beatPulse()) << "at 130 ms";
    rig.step();
    EXPECT_FALSE(model->beatPulse()) << "at 140 ms, past 52 + 80";
    EXPECT_TRUE(model->isRunning());
}

TEST_F(TempoModel, ABeatWithin80MillisecondsKeepsThePulseOnUntil80AfterIt)
{
    model->start();
    MetronomeModelTestAccess::beat(*model);
    rig.loop.advance(50ms);
    MetronomeModelTestAccess::beat(*model);
    // The second beat, at 50 ms, moves the reset from 80 to 130 ms, so the pulse is still lit at
    // 129.
    rig.loop.advance(79ms);
    EXPECT_TRUE(model->beatPulse()) << "the first reset was cancelled";
    rig.loop.advance(1ms);
    EXPECT_FALSE(model->beatPulse());
}

TEST_F(TempoModel, StopClearsThePulseAtOnceAndForGood)
{
    model->start();
    MetronomeModelTestAccess::beat(*model);
    rig.loop.advance(30ms);
    takeSignals();
    model->stop();
    EXPECT_FALSE(model->beatPulse());
    EXPECT_FALSE(model->hasPendingPulseReset());
    rig.loop.advance(100ms);
    EXPECT_FALSE(model->beatPulse());
    EXPECT_EQ(takeSignals(), 2) << "the cancelled reset assigns nothing";
}

TEST_F(TempoModel, ABeatWhileStoppedIsIgnored)
{
    MetronomeModelTestAccess::beat(*model);
    EXPECT_FALSE(model->beatPulse());
    EXPECT_FALSE(model->hasPendingPulseReset());
    EXPECT_EQ(takeSignals(), 0);

    // A beat placed before stop arrives after it.
    model->start();
    rig.steps(3);
    model->stop();
    takeSignals();
    // Carries time from 30 to 130 ms, past the 52 ms at which the first beat would have flashed.
    rig.steps(10);
    EXPECT_FALSE(model->beatPulse());
    EXPECT_EQ(takeSignals(), 0);
}

TEST_F(TempoModel, ATempoChangeWhileRunningReachesTheNextBeatPlaced)
{
    model->start();
    while (rig.onsets().empty()) {
        rig.step();
    }
    model->setBpm(60);
    while (rig.onsets().size() < 3) {
        rig.step();
    }
    const auto gaps = RecordingAnalysis::gaps(rig.onsets());
    // The second beat was already placed when the tempo changed, so it keeps the 120 BPM spacing,
    // 44100 * 60 / 120 = 22050 frames; the third follows 60 BPM.
    EXPECT_EQ(gaps[0], 22050);
    EXPECT_EQ(gaps[1], 44100);
    EXPECT_TRUE(model->isRunning());
}

TEST_F(TempoModel, AnEngineThatWillNotStartLeavesTheModelRunningAndSilent)
{
    rig.device->failNextStart();
    model->start();
    EXPECT_TRUE(model->isRunning());
    rig.steps(50);
    EXPECT_FALSE(model->beatPulse());
    EXPECT_TRUE(rig.onsets().empty());

    // The failed start left the model running, and start does nothing while it runs, so a retry
    // needs a stop first.
    model->stop();
    model->start();
    rig.steps(10);
    EXPECT_EQ(rig.onsets().size(), 1U);
}

TEST_F(TempoModel, BeatsStillPendingWhenTheModelGoesDoNothing)
{
    model->start();
    rig.steps(3);
    ASSERT_EQ(model->audioEngine().beatIndex(), 1);
    const std::weak_ptr<MetronomeModel> weak = model;
    // Drops the fixture's strong reference; the expired weak pointer then shows that no queued
    // beat keeps the model alive.
    model.reset();
    EXPECT_TRUE(weak.expired());
    // The device went with the model; only the main loop goes on.
    rig.loop.advance(200ms);
    // The 200 ms ran past the beat due at 52 ms, so an empty queue means nothing is still
    // rescheduling itself.
    EXPECT_EQ(rig.loop.pendingCount(), 0U);
}

} // namespace
} // namespace tavvik
