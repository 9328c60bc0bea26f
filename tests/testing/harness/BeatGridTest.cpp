/*
 * Builds synthetic click recordings and checks what BeatGrid reads out of them. A recording starts
 * as silence, and chained steps write clicks or noise into it or cut its end off. The grid is
 * given an equal set of click sounds to compare with, and the tables state the counts it must
 * report for whole clicks, tails, dropouts, recorder holes and faults. Unless a test lays out its
 * own samples, slot n starts at frame 600 + 1000 * n, from which the expected frame numbers
 * follow. The last test looks at the program's own click sounds instead.
 */
#include "testing/harness/BeatGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavvik {
namespace {

// Leaves 900 silent frames between two clicks of 100 samples, room for late sounds and noise
// within a slot.
constexpr std::int64_t beatFrames = 1000;

// Two short clicks shaped like the program's: a zero, then sound without
// zeros, then a zero tail.
ProgramClicks testClicks()
{
    // Each click has 100 samples, of which 1 to 79 are sound. The values grow from sample to
    // sample, so a click moved by a single frame no longer matches, and the opposite signs keep
    // the accent and the plain beat apart.
    ProgramClicks clicks;
    clicks.downbeat.push_back(0.0f);
    clicks.beat.push_back(0.0f);
    for (int i = 1; i < 80; ++i) {
        clicks.downbeat.push_back(0.5f + 0.001f * static_cast<float>(i));
        clicks.beat.push_back(-0.25f - 0.001f * static_cast<float>(i));
    }
    clicks.downbeat.insert(clicks.downbeat.end(), 20, 0.0f);
    clicks.beat.insert(clicks.beat.end(), 20, 0.0f);
    return clicks;
}

// A recording: 600 frames of silence, then what each step adds at its slot.
struct Recording {
    ProgramClicks sounds = testClicks();
    // Room for slots 0 to 11. The steps below index without a bounds check, so what they write
    // must fit in here.
    std::vector<float> samples = std::vector<float>(600 + 12 * beatFrames, 0.0f);

    const std::vector<float>& clickFor(int slot, bool accented) const
    {
        // The accent falls on slots 0, 4 and 8; without accents each slot has the plain beat.
        return accented && slot % 4 == 0 ? sounds.downbeat : sounds.beat;
    }
    // The click of `slot`, `shift` frames off, from its sample `from` to `to`.
    Recording& click(int slot, std::int64_t shift = 0, std::size_t from = 0, std::size_t to = 100,
                     bool accented = true)
    {
        const auto& sound = clickFor(slot, accented);
        // A sample keeps its place in the click even when `from` is above 0: click(4, 0, 30)
        // writes sample 30 at frame 4630 and leaves 4600 to 4629 as they were. Samples replace
        // what was there, they are not mixed in.
        const std::int64_t start = 600 + slot * beatFrames + shift;
        for (std::size_t i = from; i < to; ++i) {
            samples[static_cast<std::size_t>(start) + i] = sound[i];
        }
        return *this;
    }
    Recording& clicks(int count, bool accented = true)
    {
        for (int slot = 0; slot < count; ++slot) {
            click(slot, 0, 0, 100, accented);
        }
        return *this;
    }
    Recording& noise(std::int64_t frame)
    {
        // A value that occurs in neither click, so it can't be taken for a part of one.
        samples[static_cast<std::size_t>(frame)] = 0.1f;
        return *this;
    }
    Recording& endAt(std::size_t frames)
    {
        // Belongs at the end of a chain, since the other steps count on the full length.
        samples.resize(frames);
        return *this;
    }
};

// In these cases `beats` counts the slots up to the last one that sounds, empty ones included, and
// `missing` is what remains after whole clicks, tails and a last click cut short. Clicks in slots
// 0, 1 and 3 make 4 beats, 3 whole and 1 missing.
struct GridCase {
    std::string what;
    Recording recording;
    bool accented = true;
    int beats;
    int whole;
    int tails;
    bool lastCutShort;
    int missing;
    std::size_t faults;
    // Stricter than having no faults: a missing beat or a tail also makes it false, while a last
    // click cut short does not.
    bool exact;
};

TEST(BeatGrid, HoldsEveryClickToItsSlot)
{
    // A click one frame late costs one fault, but one 500 frames late, at 4100 instead of 3600,
    // costs two. Both leave their slot without a whole click, so it counts as missing.
    const GridCase cases[] = {
        {"eight whole clicks", Recording().clicks(8), true, 8, 8, 0, false, 0, 0, true},
        {"no accents", Recording().clicks(6, false), false, 6, 6, 0, false, 0, 0, true},
        {"a plain click where the accent belongs", Recording().clicks(6, false), true, 6, 4, 0, false, 2, 2,
         false},
        {"a beat missing", Recording().click(0).click(1).click(3), true, 4, 3, 0, false, 1, 0, false},
        {"a click one frame late", Recording().clicks(3).click(3, 1), true, 4, 3, 0, false, 1, 1, false},
        {"a click off the grid", Recording().clicks(3).click(3, 500), true, 4, 3, 0, false, 1, 2, false},
        {"two sounds in one slot", Recording().clicks(3).click(2, 600), true, 3, 3, 0, false, 0, 2, false},
        {"a late click's clean tail", Recording().clicks(3).click(3, 0, 30), true, 4, 3, 1, false, 0, 0,
         false},
        {"the last click cut short by a stop", Recording().clicks(4).click(4, 0, 0, 40), true, 5, 4, 0, true,
         0, 0, true},
        {"the recording ends inside the last click", Recording().clicks(5).endAt(600 + 4 * beatFrames + 50),
         true, 5, 4, 0, true, 0, 0, true},
        {"a click cut short before the last", Recording().clicks(2).click(2, 0, 0, 40).click(3), true, 4, 3,
         0, false, 1, 1, false},
        {"sound between the clicks", Recording().clicks(4).noise(600 + 2 * beatFrames + 500), true, 4, 4, 0,
         false, 0, 1, false},
        {"nothing at all", Recording(), true, 0, 0, 0, false, 0, 1, false},
    };
    for (const auto& c : cases) {
        // The grid must be told whether to expect accents. Six plain clicks are exact without
        // them, but with them slots 0 and 4 hold the wrong sound, which gives 4 whole, 2 missing
        // and 2 faults.
        const auto reading = BeatGrid(beatFrames, testClicks(), c.accented).read(c.recording.samples);
        EXPECT_EQ(reading.beats, c.beats) << c.what;
        EXPECT_EQ(reading.wholeClicks, c.whole) << c.what;
        EXPECT_EQ(reading.tails, c.tails) << c.what;
        EXPECT_EQ(reading.lastCutShort, c.lastCutShort) << c.what;
        EXPECT_EQ(reading.missing(), c.missing) << c.what;
        // An empty recording is expected to have a fault of its own, or zero beats with zero
        // missing would pass as a good run.
        EXPECT_EQ(reading.faults.size(), c.faults) << c.what << ": " << reading.describe();
        EXPECT_EQ(reading.exact(), c.exact) << c.what << ": " << reading.describe();
    }
}

// Where the rest of a click that fell silent goes: `shift` frames later.
Recording lateRest(int slot, std::size_t from, std::int64_t shift)
{
    Recording recording;
    // lateRest(2, 40, 300) puts samples 0 to 39 at frames 2600 to 2639 and sample 40 at 2940, with
    // 300 silent frames between.
    recording.clicks(slot).click(slot, 0, 0, from).click(slot, shift, from);
    return recording;
}

TEST(BeatGrid, TellsADropoutFromAWrongClick)
{
    struct DropoutCase {
        std::string what;
        Recording recording;
        int dropouts;
        // How many of the faults lie in slots with a dropout. Noise at frame 4100 is in slot 3, so
        // with a dropout in slot 2 it raises `faults` to 2 and leaves this at 1.
        int inDroppedSlots;
        std::size_t faults;
    };
    const DropoutCase cases[] = {
        {"silence inside a click, then the rest of it",
         Recording().clicks(2).click(2, 0, 0, 40).click(2, 0, 60), 1, 1, 1},
        {"a click that falls silent for good", Recording().clicks(2).click(2, 0, 0, 40).click(3), 1, 1, 1},
        {"the rest of a click played late in its slot", lateRest(2, 40, 300).click(3), 1, 1, 1},
        {"a dropout, and sound in another slot",
         Recording().clicks(2).click(2, 0, 0, 40).click(3).noise(600 + 3 * beatFrames + 500), 1, 1, 2},
        {"the wrong click", Recording().clicks(6, false), 0, 0, 2},
        {"the last click cut short by a stop", Recording().clicks(4).click(4, 0, 0, 40), 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The same 40 samples of a click are a dropout when another click follows and a plain stop
        // when nothing does. A wrong click is no dropout either, as its sound never breaks off.
        const auto reading = BeatGrid(beatFrames, testClicks()).read(c.recording.samples);
        EXPECT_EQ(reading.dropouts, c.dropouts) << c.what << ": " << reading.describe();
        EXPECT_EQ(reading.faultsInDroppedSlots, c.inDroppedSlots) << c.what << ": " << reading.describe();
        EXPECT_EQ(reading.faults.size(), c.faults) << c.what << ": " << reading.describe();
    }
}

TEST(BeatGrid, AClickThatComesBackAfterADropoutIsNotASecondSound)
{
    // Clicks long enough to hold a silence that reads as an onset.
    ProgramClicks clicks;
    clicks.downbeat.assign(1, 0.0f);
    for (int i = 1; i < 1800; ++i) {
        clicks.downbeat.push_back(0.5f + 0.0001f * static_cast<float>(i));
    }
    // With both sounds alike, the accent plays no part in this test.
    clicks.beat = clicks.downbeat;
    constexpr std::int64_t frames = 4000;
    constexpr std::int64_t first = 1000;
    std::vector<float> samples(first + 5 * frames, 0.0f);
    const auto put = [&](int slot, std::size_t from, std::size_t to, const std::vector<float>& sound) {
        for (std::size_t i = from; i < to; ++i) {
            samples[static_cast<std::size_t>(first + slot * frames) + i] = sound[i];
        }
    };
    for (int slot = 0; slot < 4; ++slot) {
        put(slot, 0, 1800, clicks.beat);
    }
    // Slot 1 falls silent for 700 frames and then goes on where it was.
    std::fill_n(samples.begin() + first + frames + 300, 700, 0.0f);
    // Slot 2 falls silent, then something else sounds in its slot.
    std::fill_n(samples.begin() + first + 2 * frames + 300, 700, 0.0f);
    // Frame 10000 is sample 1000 of this click, where 0.6 belongs, so the sound after the silence
    // is not the click going on.
    samples[static_cast<std::size_t>(first + 2 * frames + 1000)] = 0.9f;

    const auto reading = BeatGrid(frames, clicks).read(samples);
    EXPECT_EQ(reading.dropouts, 2) << reading.describe();
    EXPECT_EQ(reading.faultsInDroppedSlots, 3) << reading.describe();
    ASSERT_EQ(reading.faults.size(), 3U) << reading.describe();
    // Two dropouts and this second sound make the three faults. Slot 1 adds no second sound,
    // because its click resumes at frame 6000 with the right sample. Frame 9999 is the silent one
    // just before the sound.
    EXPECT_EQ(reading.faults[2], "a second sound in slot 2 (frame 9999)") << reading.describe();
}

TEST(BeatGrid, ASlotTheRecorderMissedIsNeitherAFaultNorAGoodClick)
{
    struct HoleCase {
        std::string what;
        Recording recording;
        BeatGrid::Holes holes;
        // Clicks that a hole touched; they count neither as whole nor as faults.
        int unheard;
        int whole;
        std::size_t faults;
    };
    // The recorder writes silence where it missed frames.
    const auto missed = [](Recording recording, std::int64_t begin, std::int64_t end) {
        // Changes only its own copy of the recording; `end` is exclusive. The cases repeat the
        // same bounds in `holes`, since without them such a silence inside a click would read as a
        // dropout.
        std::fill(recording.samples.begin() + begin, recording.samples.begin() + end, 0.0f);
        return recording;
    };
    const std::int64_t slot2 = 600 + 2 * beatFrames;
    const std::int64_t slot3 = 600 + 3 * beatFrames;
    const HoleCase cases[] = {
        {"a hole inside a click",
         missed(Recording().clicks(6), slot2 + 30, slot2 + 60),
         {{slot2 + 30, slot2 + 60}},
         1,
         5,
         0},
        {"a hole over its start",
         missed(Recording().clicks(6), slot2 - 10, slot2 + 40),
         {{slot2 - 10, slot2 + 40}},
         1,
         5,
         0},
        {"a hole over a whole click",
         missed(Recording().clicks(6), slot3 - 50, slot3 + 150),
         {{slot3 - 50, slot3 + 150}},
         1,
         5,
         0},
        {"a hole between clicks",
         missed(Recording().clicks(6), slot2 + 300, slot2 + 600),
         {{slot2 + 300, slot2 + 600}},
         0,
         6,
         0},
        // The cycle after a missed stretch is counted into the hole though
        // it was heard: a click begun in it sounds on past its end.
        {"a click begun in a hole and heard past it",
         Recording().clicks(6),
         {{slot2 - 10, slot2 + 40}},
         1,
         5,
         0},
        {"sound begun in a hole",
         Recording().clicks(6).noise(slot2 + 500),
         {{slot2 + 400, slot2 + 600}},
         0,
         6,
         0},
        // The grid's phase is not taken from a sound begun in a hole: the
        // rest of the first click, heard past the hole, is not the grid's
        // start.
        {"the start of the first click in a hole",
         missed(Recording().clicks(6), 590, 640),
         {{590, 640}},
         1,
         5,
         0},
        // What a hole hides excuses nothing elsewhere.
        {"a click off the grid beside a hole",
         missed(Recording().clicks(4).click(4, 24), slot2, slot2 + 100),
         {{slot2, slot2 + 100}},
         1,
         3,
         2},
    };
    for (const auto& c : cases) {
        const auto reading = BeatGrid(beatFrames, testClicks()).read(c.recording.samples, c.holes);
        EXPECT_EQ(reading.unheard, c.unheard) << c.what << ": " << reading.describe();
        EXPECT_EQ(reading.wholeClicks, c.whole) << c.what << ": " << reading.describe();
        // In the last case the hole covers slot 2 only, while the click of slot 4 starts at 4624
        // instead of 4600, so both of its faults must stay.
        EXPECT_EQ(reading.faults.size(), c.faults) << c.what << ": " << reading.describe();
    }
}

TEST(BeatGrid, SaysWhereAndWhatWentWrong)
{
    // Slots 0, 1 and 3 get whole clicks and slot 2 none. Slot 1 sounds again at 1600 + 600 = 2200,
    // and slot 4 lacks its first 30 samples.
    const auto reading = BeatGrid(beatFrames, testClicks())
                             .read(Recording().clicks(2).click(1, 600).click(3).click(4, 0, 30).samples);
    // A click's frame is the silent one before its first sound: the tail is heard from 4630 and
    // reported at 4629, which makes the last gap 4629 - 3600 = 1029.
    EXPECT_EQ(reading.describe(),
              "5 beats, 3 whole clicks, 1 tails (up to 30 frames cut), 0 unheard, 1 missing\n"
              "  a tail in slot 4 (frame 4629)\n"
              "  a second sound in slot 1 (frame 2200)\n"
              "  sound outside the clicks at frame 2201\n"
              "  clicks at frames 600 1600 2200 3600 4629\n"
              "  gaps 1000 600 1400 1029");
}

TEST(BeatGrid, TheProgramsClicksAreTheAccentAndThePlainBeat)
{
    const auto clicks = ProgramClicks::make();
    ASSERT_EQ(clicks.downbeat.size(), 2646u);
    ASSERT_EQ(clicks.beat.size(), 2646u);
    // If they were equal, a grid could not tell a misplaced accent.
    EXPECT_NE(clicks.downbeat, clicks.beat);
    // The leading zero is the frame at which a click is placed, so sound in the first sample would
    // shift the reading by one.
    EXPECT_EQ(clicks.downbeat.front(), 0.0f);
    EXPECT_EQ(clicks.beat.front(), 0.0f);
}

} // namespace
} // namespace tavvik
