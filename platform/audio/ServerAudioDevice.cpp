/*
 * Carries main-thread calls over to the backend's loop thread: each is recorded in the shared
 * requests first and signalled second, and handleRequests later acts on it through the backend's
 * hooks.
 */
#include "platform/audio/ServerAudioDevice.h"

namespace tavvik {

void ServerAudioDevice::beginConnecting()
{
    looping_ = true;
    requests_.reportConnecting();
    signal();
}

bool ServerAudioDevice::start(const AudioFormat& format, RenderSource& source)
{
    // Negating the range also refuses a NaN rate, which fails both comparisons.
    if (!looping_ || !(format.sampleRate >= 1.0 && format.sampleRate <= maxRate_)) {
        return false;
    }
    const bool started = requests_.start(static_cast<std::uint32_t>(format.sampleRate), source);
    signal();
    return started;
}

void ServerAudioDevice::stop()
{
    if (!looping_) {
        return;
    }
    requests_.stop();
    signal();
}

void ServerAudioDevice::setPaused(bool paused)
{
    if (requests_.setPaused(paused)) {
        signal();
    }
}

void ServerAudioDevice::handleRequests(bool stalled)
{
    // takeFailure() stands first so that it is called even when `stalled` is set.
    if (requests_.takeFailure() || stalled) {
        loseServer();
        scheduleRetry();
    }
    if (!hasServerConnection() && requests_.takeConnectRequest()) {
        connectServer();
    }
    const DeviceRequests::Request request = requests_.take();
    if (request.fresh || !request.open || requests_.paused()) {
        endOutage();
    }
    applyRequest(request);
}

} // namespace tavvik
