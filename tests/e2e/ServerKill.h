#pragma once

#include "core/MetronomeModel.h"
#include "platform/audio/PulseAudioDevice.h"
#include "tests/e2e/EventLoopWait.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/SoundServer.h"

#include <chrono>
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
        runUntil([&] { return !model.audioEngine().engine().isRunning(); }, PulseAudioDevice::connectTimeout);
    runFor(after);
    kill.printed = output.finish();
    return kill;
}

} // namespace tavvik::e2e
