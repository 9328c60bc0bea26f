#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/DeviceRequests.h"
#include "platform/audio/RenderGate.h"

#include <cstdint>

namespace tavvik {

// What the two sound server devices share: the requests the main thread makes
// of the backend's loop thread, the gate through which its audio thread finds
// the source, and the order in which the loop thread acts on them. Each
// backend keeps only what talks to its server.
//
// Public members: the main thread, and each returns at once (none takes the
// loop's lock or waits for the server); handleRequests and the hooks: the
// loop thread; signal: any thread; gate_: as RenderGate says.
class ServerAudioDevice : public AudioDevice {
public:
    ServerAudioDevice(const ServerAudioDevice&) = delete;
    ServerAudioDevice& operator=(const ServerAudioDevice&) = delete;

    // Opens a stream at the format's rate (mono whatever the channel count
    // says) if the server has answered; otherwise false, and a new
    // connection is begun if none is under way.
    bool start(const AudioFormat& format, RenderSource& source) final;
    void stop() final;
    bool isRunning() const final { return requests_.isRunning(); }
    bool isOpen() const final { return requests_.isOpen(); }
    void setPaused(bool paused) final;
    bool isConnected() const final { return requests_.isConnected(); }
    // Whether a connection is being made and the server has not answered yet.
    bool isConnecting() const { return requests_.isConnecting(); }

protected:
    // Rates above `maxRate` are refused at start.
    explicit ServerAudioDevice(double maxRate) : maxRate_(maxRate) {}
    ~ServerAudioDevice() override = default;

    // The backend's constructor, once its loop thread runs: connecting begins.
    // Until then (or if the loop never started) starts fail and stops do nothing.
    void beginConnecting();

    // Loop thread: acts on the latest requests. After a failure, or when the
    // server is given up on as `stalled` (its run lives on), the connection is
    // dropped and tried again later; a connection asked for is begun; then
    // the backend applies what the latest session asks.
    void handleRequests(bool stalled = false);

    // The source each start hands over to the audio thread, and what the main
    // thread asks of the loop thread.
    RenderGate gate_;
    DeviceRequests requests_{gate_};

private:
    // Any thread: wakes the loop thread to look at the requests.
    virtual void signal() = 0;
    // Loop thread, the backend's part of handleRequests, in this order.
    // The server failed or stalled: the stream and the connection go.
    virtual void loseServer() = 0;
    // Arms the next try after a lost or failed connection.
    virtual void scheduleRetry() = 0;
    // A connection is made or under way.
    virtual bool hasServerConnection() const = 0;
    virtual void connectServer() = 0;
    // A new run, a stop or a pause ends the timeline that an outage left.
    virtual void endOutage() = 0;
    virtual void applyRequest(const DeviceRequests::Request& request) = 0;

    const double maxRate_;
    // Main thread only.
    bool looping_ = false;
};

} // namespace tavvik
