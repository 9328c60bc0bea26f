#include "testing/harness/BeatGrid.h"

#include "core/MetronomeAudioEngine.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/PcmBuffer.h"
#include "testing/harness/RecordingAnalysis.h"

#include <algorithm>
#include <utility>

namespace tavvik {

namespace {

std::vector<float> samplesOf(const PcmBuffer& buffer)
{
    const float* data = buffer.floatChannelData(0);
    return {data, data + buffer.frameLength()};
}

} // namespace

ProgramClicks ProgramClicks::make()
{
    const auto format = AudioFormat::standard(44100.0, 1);
    return {samplesOf(*MetronomeAudioEngine::makeClickBuffer(1500, format)),
            samplesOf(*MetronomeAudioEngine::makeClickBuffer(1000, format))};
}

BeatGrid::BeatGrid(std::int64_t framesPerBeat, ProgramClicks clicks, bool accented)
    : framesPerBeat_(framesPerBeat), clicks_(std::move(clicks)), accented_(accented),
      clickFrames_(static_cast<std::int64_t>(std::max(clicks_.downbeat.size(), clicks_.beat.size())))
{}

BeatGrid::Reading BeatGrid::read(std::span<const float> samples, const Holes& holes) const
{
    Reading reading;
    reading.onsets = RecordingAnalysis::onsets(samples);
    if (reading.onsets.empty()) {
        reading.faults.push_back("no click recorded");
        return reading;
    }
    const auto unheard = [&](std::int64_t start) {
        return std::any_of(holes.begin(), holes.end(), [&](const auto& hole) {
            return hole.first < start + clickFrames_ && start < hole.second;
        });
    };
    const auto inHole = [&](std::int64_t frame) {
        return std::any_of(holes.begin(), holes.end(),
                           [&](const auto& hole) { return hole.first <= frame && frame < hole.second; });
    };
    // The grid's phase is that of the first sound heard from its start (its
    // onset and the frame after it outside the holes): one begun in or right
    // after a hole may be the rest of a click whose start was missed. The
    // grid then starts that many whole beats earlier, at the first sound's slot.
    const auto heard = std::find_if(reading.onsets.begin(), reading.onsets.end(),
                                    [&](std::int64_t onset) { return !inHole(onset) && !inHole(onset + 1); });
    const std::int64_t phase = heard == reading.onsets.end() ? reading.onsets.front() : *heard;
    const std::int64_t first =
        phase - (phase - reading.onsets.front() + framesPerBeat_ - 1) / framesPerBeat_ * framesPerBeat_;
    std::vector<std::int64_t> slotStarts;
    std::vector<std::int64_t> slotLengths;
    std::int64_t lastSlot = -1;
    std::int64_t droppedSlot = -1;
    for (std::size_t i = 0; i < reading.onsets.size(); ++i) {
        const std::int64_t onset = reading.onsets[i];
        const bool last = i + 1 == reading.onsets.size();
        const std::int64_t slot = (onset - first) / framesPerBeat_;
        const std::int64_t start = first + slot * framesPerBeat_;
        const std::int64_t late = onset - start;
        const std::span<const float> reference =
            accented_ && slot % 4 == 0 ? std::span<const float>(clicks_.downbeat) : clicks_.beat;
        const std::string where = "slot " + std::to_string(slot) + " (frame " + std::to_string(onset) + ")";
        // A slot whose click meets a hole keeps its window even when the
        // sound begins in the hole: the rest of that click, heard after the
        // hole, is not stray.
        if (unheard(start)) {
            // Whatever sounds in it is no evidence either way, and not stray.
            if (slot != lastSlot) {
                lastSlot = slot;
                slotStarts.push_back(start);
                slotLengths.push_back(framesPerBeat_);
            }
            continue;
        }
        // Other sound that begins in a hole is no evidence either.
        if (inHole(onset + 1)) {
            continue;
        }
        if (slot == lastSlot) {
            // After a dropout the same click may sound again where the
            // stream came back: its own samples to its end are not a second
            // sound.
            const bool resumes =
                slot == droppedSlot && late + 1 < static_cast<std::int64_t>(reference.size()) &&
                !RecordingAnalysis::firstMismatch(samples, onset + 1,
                                                  reference.subspan(static_cast<std::size_t>(late + 1)));
            if (!resumes) {
                reading.faults.push_back("a second sound in " + where);
                reading.faultsInDroppedSlots += slot == droppedSlot ? 1 : 0;
            }
            continue;
        }
        lastSlot = slot;
        slotStarts.push_back(start);
        slotLengths.push_back(clickFrames_);
        // An onset is the frame before the first sound. A whole click's
        // sample 0 is zero, so its onset is its start; a tail's first sound
        // is wherever the click was cut.
        if (late + 1 >= static_cast<std::int64_t>(reference.size())) {
            reading.faults.push_back("off the grid at " + where);
            continue;
        }
        const std::int64_t from = late == 0 ? 0 : late + 1;
        const auto mismatch = RecordingAnalysis::firstMismatch(
            samples, start + from, reference.subspan(static_cast<std::size_t>(from)));
        if (mismatch) {
            const std::int64_t at = from + static_cast<std::int64_t>(*mismatch);
            // Cut short: silence from the mismatch to the end of the click.
            const auto end =
                std::min<std::int64_t>(start + clickFrames_, static_cast<std::int64_t>(samples.size()));
            const bool silentAfter = std::all_of(samples.begin() + start + at, samples.begin() + end,
                                                 [](float sample) { return sample == 0.0f; });
            if (late == 0 && silentAfter && last) {
                reading.lastCutShort = true;
            } else if (samples[static_cast<std::size_t>(start + at)] == 0.0f) {
                ++reading.dropouts;
                ++reading.faultsInDroppedSlots;
                droppedSlot = slot;
                slotLengths.back() = framesPerBeat_;
                reading.faults.push_back(where + " falls silent inside its click at sample " +
                                         std::to_string(at));
            } else {
                reading.faults.push_back(where + " differs from its click at sample " + std::to_string(at));
            }
            continue;
        }
        if (late == 0) {
            ++reading.wholeClicks;
        } else {
            ++reading.tails;
            reading.latestCut = std::max(reading.latestCut, late + 1);
            reading.tailsAt.push_back(where);
        }
    }
    reading.beats = static_cast<int>(lastSlot + 1);
    for (std::int64_t slot = 0; slot <= lastSlot; ++slot) {
        reading.unheard += unheard(first + slot * framesPerBeat_) ? 1 : 0;
    }
    // Nor is anything in a hole stray: the windows, holes among them, by start.
    std::vector<std::pair<std::int64_t, std::int64_t>> windows(holes.begin(), holes.end());
    for (std::size_t i = 0; i < slotStarts.size(); ++i) {
        windows.emplace_back(slotStarts[i], slotStarts[i] + slotLengths[i]);
    }
    std::sort(windows.begin(), windows.end());
    slotStarts.clear();
    slotLengths.clear();
    for (const auto& [begin, end] : windows) {
        slotStarts.push_back(begin);
        slotLengths.push_back(end - begin);
    }
    if (const auto stray = RecordingAnalysis::firstStraySample(samples, slotStarts, slotLengths)) {
        reading.faults.push_back("sound outside the clicks at frame " + std::to_string(*stray));
    }
    return reading;
}

std::string BeatGrid::Reading::describe() const
{
    std::string text = std::to_string(beats) + " beats, " + std::to_string(wholeClicks) + " whole clicks, " +
                       std::to_string(tails) + " tails (up to " + std::to_string(latestCut) + " frames cut)" +
                       (lastCutShort ? ", the last cut short" : "") + ", " + std::to_string(unheard) +
                       " unheard, " + std::to_string(missing()) + " missing";
    for (const auto& tail : tailsAt) {
        text += "\n  a tail in " + tail;
    }
    for (const auto& fault : faults) {
        text += "\n  " + fault;
    }
    // Where every click began, and the gaps between them: enough to tell a
    // late beat from a shifted grid when the recording is gone.
    if (!onsets.empty()) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
        // on a literal prepended to a temporary string.
        text += "\n  clicks at frames";
        for (const auto onset : onsets) {
            text += ' ';
            text += std::to_string(onset);
        }
        text += "\n  gaps";
        for (const auto gap : RecordingAnalysis::gaps(onsets)) {
            text += ' ';
            text += std::to_string(gap);
        }
    }
    return text;
}

} // namespace tavvik
