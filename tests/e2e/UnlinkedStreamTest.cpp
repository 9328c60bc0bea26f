// The PipeWire backend on a server with no session manager: nothing links
// its stream to the sink, so the graph never runs it. That is a stream
// waiting, not a lost server: a running metronome keeps its one client and
// node, still gives up a server that freezes, and plays once a session
// manager comes and links it.

#include "core/MetronomeModel.h"
#include "platform/audio/DefaultAudioDevice.h"
#include "testing/harness/BeatGrid.h"
#include "testing/harness/ChildProcess.h"
#include "testing/harness/RecorderProcess.h"
#include "testing/harness/RecordingAnalysis.h"
#include "tests/e2e/EventLoopWait.h"
#include "tests/e2e/ServerKill.h"
#include "tests/e2e/SoundServerTest.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace tavvik {
namespace {

using namespace std::chrono_literals;
using e2e::runFor;
using e2e::runUntil;

constexpr std::int64_t serverCycle = 1024; // frames, as scripts/services/soundserver.sh sets

// The ids of the server's objects of one type whose `key` property is "Tavvik".
struct Ours {
    std::set<int> clients;
    std::set<int> nodes;
};

class UnlinkedStreamTest : public SoundServerTest {
protected:
    // What pw-dump lists now; none if it failed.
    std::optional<Ours> ours()
    {
        const auto path = server_->directory() / "pw-dump.json";
        std::string error;
        if (!ChildProcess::run({"pw-dump"}, {path, server_->directory() / "pw-dump.log"}, 5s, &error)) {
            ADD_FAILURE() << "pw-dump: " << error;
            return std::nullopt;
        }
        const std::string text = ChildProcess::readOutputFile(path);
        const QJsonDocument dump = QJsonDocument::fromJson(QByteArray::fromStdString(text));
        if (!dump.isArray()) {
            ADD_FAILURE() << "pw-dump wrote no JSON array";
            return std::nullopt;
        }
        Ours found;
        for (const auto& value : dump.array()) {
            const QJsonObject object = value.toObject();
            const QString type = object.value("type").toString();
            const QJsonObject props = object.value("info").toObject().value("props").toObject();
            if (type == "PipeWire:Interface:Client" &&
                props.value("application.name").toString() == "Tavvik") {
                found.clients.insert(object.value("id").toInt());
            } else if (type == "PipeWire:Interface:Node" && props.value("node.name").toString() == "Tavvik") {
                found.nodes.insert(object.value("id").toInt());
            }
        }
        return found;
    }
};

TEST_F(UnlinkedStreamTest, AStreamNothingLinksIsKeptAndPlaysOnceLinked)
{
    if (DefaultAudioDevice::choose() != DefaultAudioDevice::Backend::pipeWire) {
        GTEST_SKIP() << "the PipeWire backend's test";
    }
    auto device = DefaultAudioDevice::make();
    const AudioDevice& connecting = *device;
    auto model = MetronomeModel::create(loop_, std::move(device));
    ASSERT_TRUE(runUntil([&] { return connecting.isConnected(); }, 2s)) << "the server never answered";
    model->start();

    // Well past the watchdog's limit, several times over: every look finds
    // the same one client and node.
    std::set<int> clients;
    std::set<int> nodes;
    int looks = 0;
    const auto deadline = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < deadline && !HasFailure()) {
        runFor(250ms);
        const auto found = ours();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->nodes.size(), 1U) << "look " << looks;
        EXPECT_EQ(found->clients.size(), 1U) << "look " << looks;
        clients.insert(found->clients.begin(), found->clients.end());
        nodes.insert(found->nodes.begin(), found->nodes.end());
        ++looks;
    }
    EXPECT_EQ(nodes.size(), 1U) << "the stream was made again while it waited";
    EXPECT_EQ(clients.size(), 1U) << "the connection was made again while the stream waited";
    EXPECT_TRUE(model->audioEngine().player().isRunning());
    ASSERT_FALSE(HasFailure());

    // A server that freezes meanwhile is still given up (no cycle could
    // show it, only its silence), and found again once it answers; the run
    // lives on through it.
    {
        e2e::ServerFreeze freeze(*server_);
        std::string error;
        ASSERT_TRUE(freeze.freezeFor(2500ms, error)) << error;
        EXPECT_TRUE(runUntil([&] { return !connecting.isConnected(); }, 2s))
            << "a frozen server was not given up while the stream waited";
        ASSERT_TRUE(runUntil([&] { return !freeze.isFrozen(); }, 5s));
        EXPECT_EQ(freeze.thawStatus(), 0) << "the server was not thawed";
    }
    EXPECT_TRUE(runUntil([&] { return connecting.isConnected(); }, 5s))
        << "the thawed server was not found again";
    EXPECT_TRUE(model->audioEngine().player().isRunning());
    runFor(500ms);
    const auto thawed = ours();
    ASSERT_TRUE(thawed);
    EXPECT_EQ(thawed->nodes.size(), 1U);
    ASSERT_FALSE(HasFailure());

    // A session manager that comes now links the stream that waits, and the
    // clicks sound, each on its frame. (WirePlumber, starting, may first
    // tell the stream that it has no sink for it yet, an error that ends
    // the stream; the one made after it is then linked.)
    std::string error;
    ASSERT_TRUE(server_->startSessionManager(error)) << error;
    RecorderProcess recorder(server_->directory() / "recording-unlinked.raw",
                             RecorderProcess::Timeline::serverClock);
    ASSERT_TRUE(recorder.start(5s)) << recorder.error();

    // The recorder may have begun inside a click: the grid starts after the
    // first silence longer than a click. The stream plays as soon as it is
    // linked, before the recorder hears it, so the first click heard may be
    // any beat of the bar: the grid starts at the first accented one, in
    // the silence before it; none while there is none.
    const ProgramClicks clicks = ProgramClicks::make();
    const auto clickFrames = static_cast<std::ptrdiff_t>(clicks.beat.size());
    const auto accentedFrom = [&](const std::vector<float>& samples) -> std::optional<std::ptrdiff_t> {
        std::ptrdiff_t from = 0;
        for (std::ptrdiff_t quiet = 0;
             from < static_cast<std::ptrdiff_t>(samples.size()) && quiet <= clickFrames; ++from) {
            quiet = samples[static_cast<std::size_t>(from)] == 0.0f ? quiet + 1 : 0;
        }
        const auto heard = RecordingAnalysis::onsets(
            std::span<const float>(samples).subspan(static_cast<std::size_t>(from)));
        const auto accent = std::find_if(heard.begin(), heard.end(), [&](std::int64_t onset) {
            return !RecordingAnalysis::firstMismatch(samples, from + onset, clicks.downbeat);
        });
        if (accent == heard.end()) {
            return std::nullopt;
        }
        return from + std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(*accent) - clickFrames);
    };
    // WirePlumber links the stream and the recorder when it is up, which on
    // a busy machine takes a while: the run goes on until four clicks from
    // the first accent are heard, so that three are whole whatever the stop
    // cuts.
    auto nextLook = std::chrono::steady_clock::now();
    bool enough = false;
    const bool heard = runUntil(
        [&] {
            if (enough || std::chrono::steady_clock::now() < nextLook) {
                return enough;
            }
            nextLook = std::chrono::steady_clock::now() + 100ms;
            const auto sofar = RecordingAnalysis::readFloat32le(recorder.output());
            const auto from = accentedFrom(sofar);
            enough = from && RecordingAnalysis::onsets(
                                 std::span<const float>(sofar).subspan(static_cast<std::size_t>(*from)))
                                     .size() >= 4;
            return enough;
        },
        20s);
    model->stop();
    runFor(300ms);
    ASSERT_TRUE(recorder.stop(2s)) << "the recorder did not end cleanly";
    EXPECT_TRUE(heard) << "fewer than four clicks from the first accent within 20 s of the session manager";

    const auto samples = RecordingAnalysis::readFloat32le(recorder.output());
    const auto accented = accentedFrom(samples);
    ASSERT_TRUE(accented) << "no accented click once linked";
    const std::ptrdiff_t from = *accented;
    BeatGrid::Holes holes;
    for (const auto& [begin, end] : recorder.holes()) {
        holes.emplace_back(begin - from, end - from + serverCycle);
    }
    const BeatGrid grid(22050, clicks);
    const auto reading =
        grid.read(std::span<const float>(samples).subspan(static_cast<std::size_t>(from)), holes);
    // Each click must be whole on its frame; a cycle the machine missed may
    // cost one.
    EXPECT_GE(reading.wholeClicks, 3) << "no clicks once linked: " << reading.describe();
    EXPECT_EQ(reading.faults.size(), static_cast<std::size_t>(reading.faultsInDroppedSlots))
        << reading.describe();
}

} // namespace
} // namespace tavvik
