// Each sound server backend (TAVVIK_AUDIO_BACKEND picks it) when its server
// misbehaves: one that accepts and never answers, an audio thread held inside
// its callback, a server that dies while a start is under way.

#include "core/MetronomeModel.h"
#include "platform/audio/DefaultAudioDevice.h"
#include "platform/audio/PipeWireDevice.h"
#include "platform/audio/PulseAudioDevice.h"
#include "platform/runtime/qt/QtMainLoop.h"
#include "testing/harness/SoundServer.h"
#include "tests/e2e/EventLoopWait.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavvik {
namespace {

using namespace std::chrono_literals;
using e2e::runFor;
using e2e::runUntil;

const AudioFormat monoCd = AudioFormat::standard(44100.0, 1);

// A server that accepts connections (the kernel completes them on its
// listening socket) and never says a word.
class SilentServer {
public:
    explicit SilentServer(std::filesystem::path path) : path_(std::move(path))
    {
        std::filesystem::remove(path_);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path_.string();
        std::copy(text.begin(), text.end(), address.sun_path);
        listening_ = fd_ >= 0 &&
                     bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     listen(fd_, 16) == 0;
    }
    ~SilentServer()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        std::filesystem::remove(path_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool listening() const { return listening_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool listening_ = false;
};

// Renders silence; once armed, the next render holds its thread until released.
class HoldingSource final : public RenderSource {
public:
    void render(float* out, std::uint32_t frames) noexcept override
    {
        std::fill_n(out, frames, 0.0F);
        calls_.fetch_add(1, std::memory_order_relaxed);
        if (!armed_.load(std::memory_order_acquire)) {
            return;
        }
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        held_ = false;
        armed_.store(false, std::memory_order_release);
    }
    void arm() { armed_.store(true, std::memory_order_release); }
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return held_; });
    }
    bool isHeld()
    {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int calls() const { return calls_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> armed_{false};
    std::atomic<int> calls_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

class SoundServerDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        server_ = SoundServer::fromEnvironment(error);
        ASSERT_TRUE(server_) << error;
    }

    std::unique_ptr<AudioDevice> connectedDevice()
    {
        auto device = DefaultAudioDevice::make();
        EXPECT_TRUE(runUntil([&] { return device->isConnected(); }, 2s)) << "the server never answered";
        return device;
    }

    // A connected device, started, its audio thread held inside the source.
    void startHeld(std::unique_ptr<AudioDevice>& device, HoldingSource& source)
    {
        device = connectedDevice();
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(device->start(monoCd, source));
        ASSERT_TRUE(runUntil([&] { return source.calls() > 0; }, 2s)) << "the stream never pulled";
        source.arm();
        ASSERT_TRUE(source.waitUntilHeld());
    }

    static bool isConnecting(const AudioDevice& device)
    {
        if (const auto* pipeWire = dynamic_cast<const PipeWireDevice*>(&device)) {
            return pipeWire->isConnecting();
        }
        return dynamic_cast<const PulseAudioDevice&>(device).isConnecting();
    }

    QtMainLoop loop_;
    std::optional<SoundServer> server_;
};

// Start, Up, Stop and the end of the program each run as one step of the
// event loop, one after the other, while the server has still not answered:
// none of them waited for it (an answer never comes) or for a time limit (the
// connection would then no longer be under way).
TEST_F(SoundServerDeviceTest, AServerThatNeverAnswersHoldsUpNoStep)
{
    SilentServer silent(server_->directory() / "silent-server");
    ASSERT_TRUE(silent.listening()) << silent.path();
    const ScopedEnvironmentVariable pulse("PULSE_SERVER", "unix:" + silent.path().string());
    const ScopedEnvironmentVariable pipeWire("PIPEWIRE_REMOTE", silent.path().string());

    auto device = DefaultAudioDevice::make();
    const AudioDevice* seen = device.get();
    auto model = MetronomeModel::create(loop_, std::move(device));
    ASSERT_TRUE(runUntil([&] { return isConnecting(*seen); }, 2s));

    // Each step must come on the turn after the last.
    const std::vector<std::function<void()>> steps = {
        [&] { model->start(); },
        [&] { model->incrementBPM(); },
        [&] { model->stop(); },
        [&] { model.reset(); },
    };
    std::vector<bool> connectingAfter;
    const auto stepTurns = e2e::runStepPerTurn(
        steps,
        [&](std::size_t step) { connectingAfter.push_back(step + 1 < steps.size() && isConnecting(*seen)); },
        10s);

    ASSERT_EQ(stepTurns.size(), steps.size());
    for (std::size_t i = 1; i < stepTurns.size(); ++i) {
        EXPECT_LE(stepTurns[i] - stepTurns[i - 1], 2) << "step " << i << " came late";
    }
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        EXPECT_TRUE(connectingAfter[i]) << "step " << i << " waited until the connection gave up";
    }
}

// The audio thread is held inside its callback while the main thread plays
// and stops a thousand times: every call returns while it is still held.
TEST_F(SoundServerDeviceTest, AHeldAudioThreadHoldsUpNoPlayOrStop)
{
    HoldingSource source;
    std::unique_ptr<AudioDevice> device;
    ASSERT_NO_FATAL_FAILURE(startHeld(device, source));

    for (int i = 0; i < 1000; ++i) {
        device->setPaused(true);
        device->setPaused(false);
        EXPECT_TRUE(device->isRunning());
    }
    EXPECT_TRUE(source.isHeld()) << "the audio thread was let go before the plays and stops ended";
    source.release();
    const int calls = source.calls();
    EXPECT_TRUE(runUntil([&] { return source.calls() > calls; }, 2s)) << "the stream did not play on";
    device->stop();
}

// Last: it kills the fixture's server and starts it again.
// A start that the device accepts while its server is dying, before the
// audio thread has seen the death: the failure wins, not the start.
TEST_F(SoundServerDeviceTest, AStartAsTheServerDiesEndsNotRunning)
{
    // Held, the audio thread cannot take in the death (PulseAudio's loop
    // thread renders; PipeWire's loop thread waits for the data thread to
    // drop the stream).
    HoldingSource source;
    std::unique_ptr<AudioDevice> device;
    ASSERT_NO_FATAL_FAILURE(startHeld(device, source));
    std::string error;
    ASSERT_TRUE(server_->kill(error)) << error;
    runFor(200ms);
    // The device still believes in its connection: this is the race.
    const bool accepted = device->start(monoCd, source);
    source.release();
    EXPECT_TRUE(accepted) << "the death was seen before the start: no race was made";
    EXPECT_TRUE(runUntil([&] { return !device->isRunning(); }, 2s))
        << "a dead stream still counts as running";
    runFor(300ms);
    EXPECT_FALSE(device->isRunning());
    device.reset();
    ASSERT_TRUE(server_->restart(error)) << error;
}

} // namespace
} // namespace tavvik
