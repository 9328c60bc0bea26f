// Who our stream is to the sound server, read back from the server itself,
// and the volume the session manager keeps for it: a first run at full
// scale whatever music players were given, then the user's own volume kept
// from one run to the next, through either backend.

#include "platform/audio/DefaultAudioDevice.h"
#include "platform/runtime/qt/QtMainLoop.h"
#include "testing/harness/ChildProcess.h"
#include "testing/harness/SoundServer.h"
#include "tests/e2e/EventLoopWait.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tavvik {
namespace {

using namespace std::chrono_literals;
using e2e::runUntil;

const AudioFormat monoCd = AudioFormat::standard(44100.0, 1);
constexpr auto commandLimit = 10s;

class SilentSource final : public RenderSource {
public:
    void render(float* out, std::uint32_t frames) noexcept override
    {
        std::fill_n(out, frames, 0.0F);
        calls_.fetch_add(1, std::memory_order_relaxed);
    }
    int calls() const { return calls_.load(std::memory_order_relaxed); }

private:
    std::atomic<int> calls_{0};
};

// A stream of ours, open and pulled, as the program has it while it runs.
struct OpenStream {
    std::unique_ptr<AudioDevice> device = DefaultAudioDevice::make();
    SilentSource source;

    ::testing::AssertionResult open()
    {
        if (!runUntil([&] { return device->isConnected(); }, 5s)) {
            return ::testing::AssertionFailure() << "the server never answered";
        }
        if (!device->start(monoCd, source) || !runUntil([&] { return source.calls() > 0; }, 5s)) {
            return ::testing::AssertionFailure() << "the stream never pulled";
        }
        return ::testing::AssertionSuccess();
    }
    ~OpenStream() { device->stop(); }
};

// What a command printed on standard output; none if it failed.
std::optional<std::string> output(const std::filesystem::path& folder, const std::vector<std::string>& argv)
{
    const auto out = folder / "command.out";
    const auto err = folder / "command.err";
    if (!ChildProcess::run(argv, {out, err}, commandLimit)) {
        ADD_FAILURE() << argv[0] << " failed: " << ChildProcess::readOutputFile(err);
        return std::nullopt;
    }
    return ChildProcess::readOutputFile(out);
}

// The first JSON array in `text`: pw-dump may print later updates after it.
QJsonArray jsonArray(const std::optional<std::string>& text)
{
    if (!text) {
        return {};
    }
    QByteArray bytes = QByteArray::fromStdString(*text);
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::GarbageAtEnd) {
        document = QJsonDocument::fromJson(bytes.left(error.offset));
    }
    return document.array();
}

bool playedBy(const QJsonObject& properties, pid_t pid)
{
    return properties.value("application.process.id").toVariant().toString() == QString::number(pid);
}

// The sink inputs (pactl's view: the PulseAudio protocol's) of the clients
// that `pid` runs: a stream's own properties need not name the process.
std::vector<QJsonObject> sinkInputsOf(const std::filesystem::path& folder, pid_t pid)
{
    std::vector<int> clients;
    for (const QJsonValue client : jsonArray(output(folder, {"pactl", "-f", "json", "list", "clients"}))) {
        if (playedBy(client["properties"].toObject(), pid)) {
            clients.push_back(client["index"].toInt());
        }
    }
    std::vector<QJsonObject> inputs;
    for (const QJsonValue input : jsonArray(output(folder, {"pactl", "-f", "json", "list", "sink-inputs"}))) {
        const int client = input["client"].toVariant().toInt();
        if (std::find(clients.begin(), clients.end(), client) != clients.end()) {
            inputs.push_back(input.toObject());
        }
    }
    return inputs;
}

std::vector<QJsonObject> ourSinkInputs(const std::filesystem::path& folder)
{
    return sinkInputsOf(folder, getpid());
}

// The properties of our playback node as PipeWire, and so the session
// manager, has them; empty if there is none.
QJsonObject ourPipeWireNode(const std::filesystem::path& folder)
{
    const QJsonArray objects = jsonArray(output(folder, {"pw-dump"}));
    std::vector<int> clients;
    for (const QJsonValue object : objects) {
        if (object["type"].toString() == "PipeWire:Interface:Client" &&
            playedBy(object["info"]["props"].toObject(), getpid())) {
            clients.push_back(object["id"].toInt());
        }
    }
    for (const QJsonValue object : objects) {
        const QJsonObject properties = object["info"]["props"].toObject();
        const int client = properties.value("client.id").toVariant().toInt();
        if (object["type"].toString() == "PipeWire:Interface:Node" &&
            properties.value("media.class").toString() == "Stream/Output/Audio" &&
            std::find(clients.begin(), clients.end(), client) != clients.end()) {
            return properties;
        }
    }
    return {};
}

bool onPipeWire()
{
    const char* script = std::getenv("TAVVIK_SOUNDSERVER_SCRIPT");
    return script && std::filesystem::path(script).filename() == "soundserver.sh";
}

// Beside the fixture's server in the build tree, named after the test.
std::filesystem::path outputFolder(const SoundServer& server, const std::string& name)
{
    const auto folder = server.directory().parent_path() / ("e2e-" + name);
    std::filesystem::create_directories(folder);
    return folder;
}

// The properties the desktop keys its mixer and its saved volume by: one
// program, named as its desktop entry, and no role shared with players.
TEST(StreamIdentityTest, TheServerSeesTavvikByItsDesktopEntryAndNoRole)
{
    std::string error;
    const auto server = SoundServer::fromEnvironment(error);
    ASSERT_TRUE(server) << error;
    const auto folder = outputFolder(*server, "stream-identity");
    QtMainLoop loop;
    OpenStream stream;
    ASSERT_TRUE(stream.open());

    struct View {
        std::string name;
        QJsonObject properties;
        // PipeWire spells the icon's key with a hyphen; the PulseAudio
        // protocol with an underscore.
        const char* iconKey;
    };
    std::vector<View> views;
    ASSERT_TRUE(runUntil([&] { return ourSinkInputs(folder).size() == 1; }, 5s))
        << "no sink input of ours, or more than one";
    views.push_back(
        {"sink input", ourSinkInputs(folder).front()["properties"].toObject(), "application.icon_name"});
    if (onPipeWire()) {
        views.push_back({"PipeWire node", ourPipeWireNode(folder), "application.icon-name"});
    }
    for (const auto& [view, properties, iconKey] : views) {
        SCOPED_TRACE(view);
        const std::pair<const char*, const char*> expected[] = {
            {"application.name", "Tavvik"},
            {"application.id", "io.github.tavvik.Tavvik"},
            {iconKey, "io.github.tavvik.Tavvik"},
            {"media.name", "Metronome"},
        };
        for (const auto& [key, value] : expected) {
            EXPECT_EQ(properties.value(key).toString().toStdString(), value) << key;
        }
        EXPECT_FALSE(properties.contains("media.role"))
            << properties.value("media.role").toString().toStdString();
    }
}

// A private PipeWire server with its own session manager state, so that
// what this test saves never reaches another test's server.
class PrivateServer {
public:
    explicit PrivateServer(std::filesystem::path directory) : directory_(std::move(directory))
    {
        const auto script = std::filesystem::path(std::getenv("TAVVIK_SOUNDSERVER_SCRIPT"));
        script_ = script.parent_path() / "soundserver.sh";
        const std::string log = (directory_.parent_path() / "private-server.log").string();
        std::filesystem::create_directories(directory_);
        started_ = ChildProcess::run({"bash", script_.string(), "start", directory_.string()}, {log, log},
                                     30s, &error_);
        if (started_) {
            const ScopedEnvironmentVariable env("TAVVIK_SOUNDSERVER_ENV", (directory_ / "env").string());
            started_ = SoundServer::fromEnvironment(error_).has_value();
        }
    }
    ~PrivateServer() { ChildProcess::run({"bash", script_.string(), "stop", directory_.string()}, {}, 30s); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path directory_;
    std::filesystem::path script_;
    bool started_ = false;
    std::string error_;
};

// A pacat stream with the role music players have, playing silence.
class MusicStream {
public:
    bool start(const std::string& name)
    {
        return process_.start({"pacat", "--playback", "--raw", "--format=s16le", "--channels=1",
                               "--property=media.role=Music", "--property=application.name=" + name,
                               "--client-name=" + name, "/dev/zero"},
                              {});
    }
    ~MusicStream() { process_.stop(SIGTERM, 2s); }
    pid_t pid() const { return process_.pid(); }

private:
    ChildProcess process_;
};

std::optional<int> sinkInputOf(const std::filesystem::path& folder, pid_t pid)
{
    const auto inputs = sinkInputsOf(folder, pid);
    return inputs.size() == 1 ? std::optional<int>(inputs.front()["index"].toInt()) : std::nullopt;
}

struct Level {
    int percent = -1;
    bool muted = true;
};

std::optional<Level> levelOf(const QJsonObject& input)
{
    const QJsonObject volume = input["volume"].toObject();
    if (volume.isEmpty()) {
        return std::nullopt;
    }
    const QString percent = volume.begin()->toObject()["value_percent"].toString();
    return Level{percent.chopped(1).toInt(), input["mute"].toBool()};
}

std::optional<Level> ourLevel(const std::filesystem::path& folder)
{
    const auto inputs = ourSinkInputs(folder);
    return inputs.size() == 1 ? levelOf(inputs.front()) : std::nullopt;
}

// Wireplumber restores a saved volume into every new stream. Music players
// muted and turned down first leave ours at full scale and unmuted; a
// volume the user gives ours is kept into the next run, through either
// backend, and nothing turns it back.
TEST(StreamIdentityTest, TheUsersVolumeForTavvikIsKeptAndNoPlayersIsTaken)
{
    if (!onPipeWire()) {
        GTEST_SKIP() << "the PulseAudio daemon here runs no stream-restore module";
    }
    std::string error;
    const auto fixture = SoundServer::fromEnvironment(error);
    ASSERT_TRUE(fixture) << error;
    std::filesystem::remove_all(fixture->directory().parent_path() / "e2e-saved-volume");
    const auto folder = outputFolder(*fixture, "saved-volume");
    {
        PrivateServer server(folder / "soundserver");
        ASSERT_TRUE(server.started()) << server.error();
        QtMainLoop loop;

        // A muted player and a quiet one, as the user left them.
        MusicStream muted;
        MusicStream quiet;
        ASSERT_TRUE(muted.start("muted-player"));
        ASSERT_TRUE(quiet.start("quiet-player"));
        std::optional<int> mutedInput;
        std::optional<int> quietInput;
        ASSERT_TRUE(runUntil(
            [&] {
                mutedInput = sinkInputOf(folder, muted.pid());
                quietInput = sinkInputOf(folder, quiet.pid());
                return mutedInput && quietInput;
            },
            5s));
        ASSERT_TRUE(output(folder, {"pactl", "set-sink-input-mute", std::to_string(*mutedInput), "1"}));
        ASSERT_TRUE(output(folder, {"pactl", "set-sink-input-volume", std::to_string(*quietInput), "10%"}));
        // The session manager does restore by role: a new player comes up
        // as the quiet one was left, else this test would prove nothing.
        MusicStream next;
        ASSERT_TRUE(next.start("next-player"));
        ASSERT_TRUE(runUntil(
            [&] {
                const auto inputs = sinkInputsOf(folder, next.pid());
                const auto level = inputs.size() == 1 ? levelOf(inputs.front()) : std::nullopt;
                return level && level->percent == 10;
            },
            5s))
            << "the session manager restored no role's volume";

        {
            OpenStream first;
            ASSERT_TRUE(first.open());
            std::optional<Level> level;
            ASSERT_TRUE(runUntil([&] { return (level = ourLevel(folder)).has_value(); }, 5s));
            EXPECT_EQ(level->percent, 100);
            EXPECT_FALSE(level->muted);

            const auto inputs = ourSinkInputs(folder);
            ASSERT_EQ(inputs.size(), 1u);
            ASSERT_TRUE(output(folder, {"pactl", "set-sink-input-volume",
                                        std::to_string(inputs.front()["index"].toInt()), "30%"}));
            ASSERT_TRUE(runUntil([&] { return (level = ourLevel(folder)) && level->percent == 30; }, 5s));
            // Nothing of ours turns it back while it runs.
            e2e::runFor(500ms);
            level = ourLevel(folder);
            ASSERT_TRUE(level);
            EXPECT_EQ(level->percent, 30);
        }

        // The next runs, through this backend and the other, keep it.
        const std::string backend =
            std::getenv("TAVVIK_AUDIO_BACKEND") ? std::getenv("TAVVIK_AUDIO_BACKEND") : "";
        for (const std::string& run :
             {backend, std::string(backend == "pipewire" ? "pulseaudio" : "pipewire")}) {
            SCOPED_TRACE("next run on " + run);
            const ScopedEnvironmentVariable chosen("TAVVIK_AUDIO_BACKEND", run);
            OpenStream again;
            ASSERT_TRUE(again.open());
            std::optional<Level> level;
            ASSERT_TRUE(runUntil([&] { return (level = ourLevel(folder)).has_value(); }, 5s));
            // The restore may land just after the stream appears.
            runUntil([&] { return (level = ourLevel(folder)) && level->percent == 30; }, 2s);
            EXPECT_EQ(level->percent, 30);
            EXPECT_FALSE(level->muted);
        }
    }
    ASSERT_TRUE(fixture->exportClientEnvironment(error)) << error;
}

} // namespace
} // namespace tavvik
