#pragma once

#include "core/MetronomeModel.h"
#include "platform/audio/PulseAudioDevice.h"
#include "testing/harness/ChildProcess.h"
#include "testing/harness/SoundServer.h"
#include "tests/e2e/EventLoopWait.h"
#include "tests/support/OutputCapture.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

namespace tavvik::e2e {

// What a model did when its sound server was killed under it.
struct ServerKill {
    bool killed = false;
    std::string error; // why the kill failed
    // The engine saw its stream go, within the device's connect limit.
    bool engineStopped = false;
    // Everything the process printed meanwhile.
    std::string printed;
};

// Kills `server` as a crash would, with the process's output captured,
// waits for `model`'s engine to notice, then runs the event loop for
// `after` more. Main thread only.
inline ServerKill killServerUnder(const SoundServer& server, MetronomeModel& model,
                                  std::chrono::milliseconds after)
{
    ServerKill kill;
    OutputCapture output;
    kill.killed = server.kill(kill.error);
    kill.engineStopped =
        runUntil([&] { return !model.audioEngine().player().isRunning(); }, PulseAudioDevice::connectTimeout);
    runFor(after);
    kill.printed = output.finish();
    return kill;
}

// Stops the server's processes (SIGSTOP), as a wedged server: it sends no
// error, it only falls silent. freezeFor() returns at once; a helper process
// thaws the server after the given time. Whatever happens in between, the
// server is thawed by the time this is destroyed, so later tests find it
// running. Main thread only.
class ServerFreeze {
public:
    explicit ServerFreeze(const SoundServer& server) : directory_(server.directory().string())
    {
        const char* script = std::getenv("TAVVIK_SOUNDSERVER_SCRIPT");
        script_ = script != nullptr ? script : "";
    }
    ~ServerFreeze()
    {
        if (thawer_.isRunning()) {
            thawer_.stop(SIGKILL, std::chrono::seconds{1});
        }
        std::string ignored;
        runScript("thaw", ignored);
    }
    ServerFreeze(const ServerFreeze&) = delete;
    ServerFreeze& operator=(const ServerFreeze&) = delete;

    bool freezeFor(std::chrono::milliseconds duration, std::string& error)
    {
        if (!runScript("freeze", error)) {
            return false;
        }
        const std::string seconds = std::to_string(static_cast<double>(duration.count()) / 1000.0);
        const std::string log = directory_ + "/script.log";
        if (!thawer_.start({"sh", "-c", "sleep \"$1\" && exec bash \"$2\" thaw \"$3\"", "sh", seconds,
                            script_, directory_},
                           {log, log})) {
            error = thawer_.error();
            return false;
        }
        return true;
    }

    // Whether the server is still frozen: the helper has not thawed it yet.
    bool isFrozen()
    {
        if (!thawer_.isRunning()) {
            return false;
        }
        if (const auto status = thawer_.waitFor(std::chrono::milliseconds{0})) {
            thawStatus_ = *status;
            return false;
        }
        return true;
    }
    // The helper's wait status once it has ended: 0 if it thawed the server.
    std::optional<int> thawStatus() const { return thawStatus_; }

private:
    bool runScript(const char* command, std::string& error) const
    {
        if (script_.empty()) {
            error = "TAVVIK_SOUNDSERVER_SCRIPT names no server script";
            return false;
        }
        const std::string log = directory_ + "/script.log";
        return ChildProcess::run({"bash", script_, command, directory_}, {log, log}, std::chrono::seconds{10},
                                 &error);
    }

    std::string directory_;
    std::string script_;
    ChildProcess thawer_;
    std::optional<int> thawStatus_;
};

} // namespace tavvik::e2e
