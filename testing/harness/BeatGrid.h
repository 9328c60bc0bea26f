#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tavvik {

// The program's two clicks at 44100 Hz mono, as it queues them.
struct ProgramClicks {
    std::vector<float> downbeat; // 1500 Hz, the first beat of a bar
    std::vector<float> beat;     // 1000 Hz

    static ProgramClicks make();
};

// Holds the clicks of a recording to the beat grid that its first click
// starts: slot k begins k × framesPerBeat frames after it. When the first
// sound begins in a hole, the grid's phase is the first click heard from its
// start, and the grid begins at the first sound's slot. Each click must
// be whole at its slot, or the clean tail of one placed late (silence, then
// the click's own samples up to its end), at most one per slot, the accented
// click in slots 0, 4, 8, ... when accents are on, and nothing may sound
// outside the slots. The last click may be cut short by a stop: right up to
// a point, silence after it. Frames the recorder never heard (holes: cycles
// it missed) tell nothing: a slot whose click meets one is unheard, and is
// neither a fault nor a good click, and sound that begins in one is neither
// a click nor stray. Plain data; any thread.
class BeatGrid {
public:
    struct Reading {
        std::vector<std::int64_t> onsets;
        int beats = 0; // slots up to the last one that sounded
        int wholeClicks = 0;
        int tails = 0;              // late clicks of which only the end sounded
        std::int64_t latestCut = 0; // frames the latest tail lost
        bool lastCutShort = false;  // the last click ends early in silence
        // Clicks before the last that fell silent before their end: the
        // stream ran dry inside them. Each is also a fault.
        int dropouts = 0;
        // Faults in the slots of those clicks: the dropout itself, and what
        // else sounds in its slot once the stream is back (the rest of the
        // click, even late). Sound anywhere in such a slot is not stray.
        int faultsInDroppedSlots = 0;
        // Slots whose click meets a hole in the recording.
        int unheard = 0;
        std::vector<std::string> tailsAt;
        std::vector<std::string> faults;

        // Slots in which no good click sounded: nothing, or a wrong one.
        int missing() const { return beats - wholeClicks - tails - unheard - (lastCutShort ? 1 : 0); }
        // Every beat whole on its frame (the last may be cut short), nothing else.
        bool exact() const { return faults.empty() && tails == 0 && missing() == 0; }
        std::string describe() const;
    };

    BeatGrid(std::int64_t framesPerBeat, ProgramClicks clicks, bool accented = true);

    // [begin, end) frames of the recording that the recorder missed.
    using Holes = std::vector<std::pair<std::int64_t, std::int64_t>>;

    Reading read(std::span<const float> samples, const Holes& holes = {}) const;

    std::int64_t framesPerBeat() const { return framesPerBeat_; }

private:
    std::int64_t framesPerBeat_;
    ProgramClicks clicks_;
    bool accented_;
    std::int64_t clickFrames_;
};

} // namespace tavvik
