// The metronome core when the sound setup changes under a run: the stream
// moved to another output (a default change, a move as mixers make it, the
// sink in use unloaded), the only output gone and back, the server or the
// session manager restarted. The server has two null sinks and no
// placeholder sink, so with none left PipeWire's dummy driver runs the
// graph. Every monitor is recorded by the server's clock onto one timeline,
// and every click heard after a change is held to the grid, and the
// accents, of the clicks before it: a change may cost the click in flight
// and move the grid by less than one graph cycle, nothing more.

#include "core/MetronomeModel.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/DefaultAudioDevice.h"
#include "platform/audio/MonotonicClock.h"
#include "testing/harness/BeatGrid.h"
#include "testing/harness/ChildProcess.h"
#include "testing/harness/RecorderProcess.h"
#include "testing/harness/RecordingAnalysis.h"
#include "tests/e2e/EventLoopWait.h"
#include "tests/e2e/SoundServerTest.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;
using e2e::runFor;
using e2e::runUntil;

constexpr const char* mainSink = RecorderProcess::sinkName;
// The second sink of `soundserver.sh start-outputs`.
constexpr const char* otherSink = "tavvik_other";
constexpr std::int64_t sampleRate = 44100;
constexpr std::int64_t beatNs = 500'000'000; // 120 BPM
// One graph cycle (scripts/services/soundserver.sh sets 1024 frames): how far
// a click may be off its beat, with 0.1 ms for the arithmetic of laying
// several recordings on one clock.
constexpr std::int64_t cycleNs = 1024 * 1'000'000'000LL / sampleRate;
constexpr std::int64_t offBeatLimitNs = cycleNs + 100'000;
// A click sounds for 2646 frames: one begun just before a change is still
// in flight when it is made.
constexpr std::int64_t clickNs = 2646 * 1'000'000'000LL / sampleRate;
// How long the run plays before the first change, on each output in
// between, and after the last change.
constexpr std::chrono::milliseconds before{2000};
constexpr std::chrono::milliseconds between{1200};
constexpr std::chrono::milliseconds after{2500};

// A click heard on one sink, on the monotonic clock.
struct HeardClick {
    std::int64_t ns = 0;
    bool whole = false; // all of a click, not the end of one cut short
    bool downbeat = false;
    // It meets cycles the recorder missed: it was there, but tells nothing.
    bool unheard = false;
};

// What one case did to the server, for the verdict.
struct Changes {
    // When each change was made (monotonic ns).
    std::vector<std::int64_t> at;
    // When the only output came back, if it went.
    std::optional<std::int64_t> outputBackNs;
};

class OutputChangeTest;

struct Case {
    const char* name;
    // Makes the changes while the run plays; false (with a failure added)
    // if the server did not do what was asked.
    std::function<bool(OutputChangeTest&, Changes&)> change;
};

void PrintTo(const Case& change, std::ostream* out)
{
    *out << change.name;
}

class OutputChangeTest : public SoundServerTest, public ::testing::WithParamInterface<Case> {
public:
    // Runs pactl; its standard output, or none (with a failure added).
    std::optional<std::string> pactl(const std::vector<std::string>& arguments)
    {
        const auto out = server_->directory() / "pactl.out";
        const auto err = server_->directory() / "pactl.err";
        std::vector<std::string> argv{"pactl"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string error;
        if (!ChildProcess::run(argv, {out, err}, 5s, &error)) {
            ADD_FAILURE() << "pactl " << arguments.front() << ": " << error << " "
                          << ChildProcess::readOutputFile(err);
            return std::nullopt;
        }
        return ChildProcess::readOutputFile(out);
    }

    // The first column of the line of `pactl list short WHAT` whose field
    // `column` is `value`, or none.
    std::optional<std::string> findShort(const std::string& what, std::size_t column,
                                         const std::string& value)
    {
        const auto listing = pactl({"list", "short", what});
        if (!listing) {
            return std::nullopt;
        }
        std::istringstream lines(*listing);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            std::string field;
            while (std::getline(split, field, '\t')) {
                fields.push_back(field);
            }
            if (fields.size() > column && fields[column] == value) {
                return fields[0];
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> sinkIndex(const std::string& sink) { return findShort("sinks", 1, sink); }

    // Our stream (the only sink input) is played into `sink`.
    bool streamOn(const std::string& sink)
    {
        const auto index = sinkIndex(sink);
        return index && findShort("sink-inputs", 1, *index).has_value();
    }

    // The session manager has made the main sink the default.
    bool awaitDefault()
    {
        return runUntil(
            [&] {
                const auto sink = pactl({"get-default-sink"});
                return sink && sink->substr(0, sink->find('\n')) == mainSink;
            },
            3s);
    }

    bool awaitStreamOn(const std::string& sink)
    {
        if (runUntil([&] { return streamOn(sink); }, 3s)) {
            return true;
        }
        ADD_FAILURE() << "the stream never reached " << sink << "; sinks:\n"
                      << pactl({"list", "short", "sinks"}).value_or("") << "sink inputs:\n"
                      << pactl({"list", "short", "sink-inputs"}).value_or("");
        return false;
    }

    // The PipeWire node id of the first entry of `pactl -f json list WHAT`
    // whose `key` is `value` (an empty key: the first entry), or none.
    std::optional<std::string> nodeOf(const std::string& what, const QString& key, const QString& value)
    {
        const auto listing = pactl({"-f", "json", "list", what});
        if (!listing) {
            return std::nullopt;
        }
        for (const QJsonValue entry : QJsonDocument::fromJson(QByteArray::fromStdString(*listing)).array()) {
            if (key.isEmpty() || entry[key].toString() == value) {
                const QString id = entry["properties"]["object.id"].toString();
                if (!id.isEmpty()) {
                    return id.toStdString();
                }
            }
        }
        ADD_FAILURE() << "no " << what << (key.isEmpty() ? "" : " named " + value.toStdString());
        return std::nullopt;
    }

    // Moves our stream to `sink` as a mixer does: it names the sink as the
    // stream's target in the session manager's metadata, which WirePlumber
    // follows. pactl's move-sink-input is meant to write just that, but
    // pipewire-pulse now and then writes nothing (about one move in four
    // here, the stream's node id one an earlier stream had), and nothing
    // again when asked again. A move that did not happen is asked for again,
    // up to three times in all, as a user would; each request may be the one
    // that moves it, so each counts as a change.
    bool moveStream(const std::string& sink, Changes& changes)
    {
        const auto stream = nodeOf("sink-inputs", {}, {});
        const auto target = nodeOf("sinks", "name", QString::fromStdString(sink));
        for (int attempt = 0; stream && target && attempt < 3; ++attempt) {
            mark(changes);
            std::string error;
            if (!ChildProcess::run(
                    {"pw-metadata", *stream, "target.node", *target},
                    {server_->directory() / "pw-metadata.out", server_->directory() / "pw-metadata.err"}, 5s,
                    &error)) {
                ADD_FAILURE() << "pw-metadata: " << error;
                return false;
            }
            if (runUntil([&] { return streamOn(sink); }, 1s)) {
                return true;
            }
        }
        return awaitStreamOn(sink);
    }

    bool loadSink(const std::string& sink)
    {
        return pactl({"load-module", "module-null-sink", "sink_name=" + sink, "rate=44100", "channels=1",
                      "format=float32le"})
            .has_value();
    }

    bool unloadSink(const std::string& sink)
    {
        const auto module =
            findShort("modules", 2, "sink_name=" + sink + " rate=44100 channels=1 format=float32le");
        if (!module) {
            ADD_FAILURE() << "no module for " << sink;
            return false;
        }
        return pactl({"unload-module", *module}).has_value() &&
               runUntil([&] { return !sinkIndex(sink).has_value(); }, 3s);
    }

    // Both sinks there, the main one the default, as every case begins.
    bool restoreOutputs()
    {
        for (const char* sink : {mainSink, otherSink}) {
            if (!sinkIndex(sink) && !loadSink(sink)) {
                return false;
            }
        }
        return pactl({"set-default-sink", mainSink}).has_value();
    }

    // Starts a recorder on each sink there is; each stays on its sink.
    bool recordOutputs()
    {
        for (const char* sink : {mainSink, otherSink}) {
            if (!sinkIndex(sink)) {
                continue;
            }
            const auto path = server_->directory() /
                              ("recording-output-" + std::to_string(recorders_.size()) + "-" + sink + ".raw");
            recorders_.push_back(
                std::make_unique<RecorderProcess>(path, RecorderProcess::Timeline::serverClock, sink));
            if (!recorders_.back()->start(3s)) {
                ADD_FAILURE() << recorders_.back()->error();
                return false;
            }
        }
        return true;
    }

    // Plays on, on whatever output the stream has.
    static void play(std::chrono::milliseconds duration) { runFor(duration); }

    static void mark(Changes& changes) { changes.at.push_back(monotonicNanoseconds()); }

    bool restartServer()
    {
        std::string error;
        if (!server_->restart(error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return true;
    }

    bool restartSessionManager()
    {
        std::string error;
        if (!server_->restartSessionManager(error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return true;
    }

protected:
    // Every click the recorders heard, in order; one heard by two
    // recordings of one sink counts once.
    std::vector<HeardClick> heardClicks()
    {
        const ProgramClicks clicks = ProgramClicks::make();
        std::vector<HeardClick> heard;
        for (const auto& recorder : recorders_) {
            const auto start = recorder->startNs();
            if (!start) {
                continue;
            }
            const auto samples = RecordingAnalysis::readFloat32le(recorder->output());
            const auto holes = recorder->holes();
            const auto clickFrames = static_cast<std::int64_t>(clicks.beat.size());
            for (const std::int64_t onset : RecordingAnalysis::onsets(samples)) {
                HeardClick click;
                click.unheard = std::any_of(holes.begin(), holes.end(), [&](const auto& hole) {
                    return hole.first < onset + clickFrames && onset < hole.second;
                });
                click.ns = *start + onset * 1'000'000'000 / sampleRate;
                click.downbeat = !RecordingAnalysis::firstMismatch(samples, onset, clicks.downbeat);
                click.whole =
                    click.downbeat || !RecordingAnalysis::firstMismatch(samples, onset, clicks.beat);
                heard.push_back(click);
            }
        }
        std::sort(heard.begin(), heard.end(), [](const auto& a, const auto& b) { return a.ns < b.ns; });
        const auto same = [](const HeardClick& a, const HeardClick& b) { return b.ns - a.ns < 2'000'000; };
        heard.erase(std::unique(heard.begin(), heard.end(), same), heard.end());
        return heard;
    }

    std::vector<std::unique_ptr<RecorderProcess>> recorders_;
};

std::string milliseconds(std::int64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", static_cast<double>(ns) / 1e6);
    return text;
}

TEST_P(OutputChangeTest, TheBeatsAfterKeepTheGridOfThoseBefore)
{
    ASSERT_TRUE(restoreOutputs());
    ASSERT_TRUE(awaitDefault());
    auto device = DefaultAudioDevice::make();
    const AudioDevice* output = device.get();
    auto model = MetronomeModel::create(loop_, std::move(device));
    model->setAccentFirstBeat(true);
    ASSERT_TRUE(runUntil([&] { return output->isConnected(); }, 3s)) << "the server never answered";
    ASSERT_TRUE(recordOutputs());

    Changes changes;
    model->start();
    ASSERT_TRUE(awaitStreamOn(mainSink));
    play(before);
    const bool changed = GetParam().change(*this, changes);
    play(after);
    model->stop();
    play(300ms);
    for (const auto& recorder : recorders_) {
        recorder->stop(2s);
    }
    ASSERT_TRUE(changed);
    ASSERT_FALSE(changes.at.empty());

    const std::vector<HeardClick> heard = heardClicks();
    ASSERT_FALSE(heard.empty()) << "nothing was heard";
    // The grid is the first accented beat's (beat 0), as heard before the
    // first change.
    const auto firstDownbeat = std::find_if(heard.begin(), heard.end(),
                                            [](const auto& click) { return click.whole && click.downbeat; });
    ASSERT_TRUE(firstDownbeat != heard.end() && firstDownbeat->ns < changes.at.front())
        << "no accented beat heard before the change";
    const HeardClick& first = *firstDownbeat;
    std::vector<std::string> faults;
    std::string offsets;
    int heardAfter = 0;
    std::int64_t worst = 0;
    std::optional<std::int64_t> firstBack;
    // Changes made before the click ended; the first click after each change
    // may be the one it caught in flight (cut short, or sounding off its
    // beat).
    std::size_t changesBefore = 0;
    std::size_t excusedFor = 0;
    std::size_t recordedFor = 0;
    for (const HeardClick& click : heard) {
        // The stop at the end may cut the last click.
        if (&click == &heard.back() && !click.whole) {
            break;
        }
        const std::int64_t since = click.ns - first.ns;
        const std::int64_t beat = (since >= 0 ? since + beatNs / 2 : since - beatNs / 2) / beatNs;
        const std::int64_t offset = since - beat * beatNs;
        while (changesBefore < changes.at.size() && click.ns + clickNs > changes.at[changesBefore]) {
            ++changesBefore;
        }
        if (click.unheard) {
            heardAfter += changesBefore > 0 ? 1 : 0;
            continue;
        }
        std::string fault;
        if (!click.whole) {
            fault = "a click cut short at beat " + std::to_string(beat);
        } else if (std::abs(offset) > offBeatLimitNs) {
            fault = "beat " + std::to_string(beat) + " " + milliseconds(offset) + " ms off the grid";
        } else if (click.downbeat != ((beat % 4 + 4) % 4 == 0)) {
            fault = "beat " + std::to_string(beat) + " has the wrong accent";
        }
        if (!fault.empty() && changesBefore > excusedFor) {
            excusedFor = changesBefore;
            std::printf("%s: in flight: %s\n", GetParam().name, fault.c_str());
            continue;
        }
        if (!fault.empty()) {
            faults.push_back(fault);
        }
        if (!click.whole) {
            continue;
        }
        // No later click may be excused for a change already past.
        excusedFor = changesBefore;
        if (changesBefore > recordedFor) {
            // The first whole click heard after each change, for the record.
            offsets += (offsets.empty() ? "" : " ") + milliseconds(offset);
            recordedFor = changesBefore;
        }
        if (changesBefore > 0) {
            ++heardAfter;
            worst = std::max(worst, std::abs(offset));
        }
        if (changes.outputBackNs && !firstBack && click.ns > *changes.outputBackNs) {
            firstBack = click.ns;
        }
    }
    std::printf("%s: first click after each change %s ms; worst %s ms\n", GetParam().name, offsets.c_str(),
                milliseconds(worst).c_str());

    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    // The run plays on: about every beat of the last stretch is heard.
    EXPECT_GE(heardAfter, static_cast<int>(after / 500ms) - 1) << "the run fell silent after the change";
    if (changes.outputBackNs) {
        ASSERT_TRUE(firstBack) << "nothing was heard once the output was back";
        // Playing again within a second, the first beat then due.
        EXPECT_LE(*firstBack - *changes.outputBackNs, 1'000'000'000 + beatNs)
            << "silent for " << milliseconds(*firstBack - *changes.outputBackNs)
            << " ms after the output came back";
    }
}

const Case cases[] = {
    {"OnlyOutputGoneAndBack",
     [](OutputChangeTest& test, Changes& changes) {
         // Unplugged headphones on a desktop with one output: the dummy
         // driver runs the stream meanwhile. The change begins with the
         // first unload.
         OutputChangeTest::mark(changes);
         if (!test.unloadSink(otherSink) || !test.unloadSink(mainSink)) {
             return false;
         }
         OutputChangeTest::play(3s);
         OutputChangeTest::mark(changes);
         if (!test.loadSink(mainSink)) {
             return false;
         }
         changes.outputBackNs = monotonicNanoseconds();
         return test.recordOutputs();
     }},
    {"DefaultOutputChangedOutAndBackThreeTimes",
     [](OutputChangeTest& test, Changes& changes) {
         for (int round = 0; round < 3; ++round) {
             for (const char* sink : {otherSink, mainSink}) {
                 OutputChangeTest::mark(changes);
                 if (!test.pactl({"set-default-sink", sink}) || !test.awaitStreamOn(sink)) {
                     return false;
                 }
                 OutputChangeTest::play(between);
             }
         }
         return true;
     }},
    {"StreamMovedOutAndBack",
     [](OutputChangeTest& test, Changes& changes) {
         for (const char* sink : {otherSink, mainSink}) {
             if (!test.moveStream(sink, changes)) {
                 return false;
             }
             OutputChangeTest::play(between);
         }
         return true;
     }},
    {"OutputInUseUnloaded",
     [](OutputChangeTest& test, Changes& changes) {
         OutputChangeTest::mark(changes);
         return test.unloadSink(mainSink) && test.awaitStreamOn(otherSink);
     }},
    {"ServerRestarted",
     [](OutputChangeTest& test, Changes& changes) {
         OutputChangeTest::mark(changes);
         return test.restartServer() && test.recordOutputs();
     }},
    {"SessionManagerRestarted",
     [](OutputChangeTest& test, Changes& changes) {
         OutputChangeTest::mark(changes);
         return test.restartSessionManager() && test.recordOutputs();
     }},
};

INSTANTIATE_TEST_SUITE_P(Outputs, OutputChangeTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace tavvik
