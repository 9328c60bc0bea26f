#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/audio/RenderGate.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tavvik {

// What the main thread asks of a sound server device's loop thread, held as
// state in atomics rather than queued, so that the loop thread always acts on
// the latest ask (the last play or stop wins) and nothing can be dropped; and
// what the loop thread reports back. Every start or stop opens a new session;
// the loop thread marks the sessions that died (a lost server, a stream it
// could not make), and a device runs only while its latest session lives, so
// no start that raced a failure overwrites it. Waking the loop thread to look
// is the device's own business.
//
// Main thread: start, stop, setPaused, isRunning, isOpen; loop thread: take and the
// members after it; any thread: the rest. None locks or allocates, and only
// stop waits: for a render already under way (RenderGate::close).
class DeviceRequests {
public:
    // After a lost or failed connection the device tries again by itself,
    // first after retryFirst and then less and less often, down to once per
    // retryLongest, so a server that comes back is found without a restart
    // and a machine without one is barely woken.
    static constexpr std::chrono::milliseconds retryFirst{250};
    static constexpr std::chrono::milliseconds retryLongest{4000};

    // What the loop thread finds asked of it.
    struct Request {
        std::uint64_t session = 0;
        // The latest session is a run (a start), not a stop.
        bool open = false;
        // An open session that this is the loop thread's first look at.
        bool fresh = false;
        std::uint32_t rate = 0;
    };

    // Starts hand their source to `gate`, and stops take it back.
    explicit DeviceRequests(RenderGate& gate) : gate_(gate) {}
    DeviceRequests(const DeviceRequests&) = delete;
    DeviceRequests& operator=(const DeviceRequests&) = delete;

    // Opens a new, unpaused session at `rate` if the server has answered;
    // otherwise false, and a connection is asked for.
    bool start(std::uint32_t rate, RenderSource& source);
    // After it returns the source is not called again. Asks for a connection
    // if there is none, so that the next start finds one.
    void stop();
    // Returns whether there was a run to pause or resume (the loop thread
    // then has something to look at).
    bool setPaused(bool paused);
    bool isRunning() const;
    // From a start until the next stop, dead or not.
    bool isOpen() const { return open_; }

    bool isConnected() const { return connected_.load(std::memory_order_acquire); }
    bool isConnecting() const { return connecting_.load(std::memory_order_acquire); }
    // The latest start's rate.
    std::uint32_t rate() const { return rate_.load(std::memory_order_relaxed); }
    bool paused() const { return paused_.load(std::memory_order_acquire); }
    void requestConnection() { wantConnect_.store(true, std::memory_order_release); }

    Request take();
    // A failure seen inside a server's callback, to be dealt with outside it.
    void noteFailure() { failPending_ = true; }
    // Whether a failure was noted since the last call; if so, every session
    // asked for up to now is dead.
    bool takeFailure();
    void markDead(std::uint64_t session);
    // Whether a connection was asked for since the last call.
    bool takeConnectRequest() { return wantConnect_.exchange(false, std::memory_order_acq_rel); }
    // How long to wait before the next try; each call doubles the wait after
    // it, up to retryLongest, until a connection is made.
    std::chrono::milliseconds takeRetryDelay();
    // Also for the device's constructor, before it first wakes the loop thread.
    void reportConnecting();
    void reportConnected();
    void reportDisconnected();

private:
    RenderGate& gate_;

    // Main thread to loop thread: the latest session (number << 1 | open),
    // its rate, whether it should be paused, and whether to connect again.
    std::atomic<std::uint64_t> request_{0};
    std::atomic<std::uint32_t> rate_{44100};
    std::atomic<bool> paused_{false};
    std::atomic<bool> wantConnect_{true};
    // Loop thread to main thread.
    std::atomic<bool> connected_{false};
    std::atomic<bool> connecting_{false};
    std::atomic<std::uint64_t> deadSession_{0};
    // Main thread only.
    std::uint64_t session_ = 0;
    bool open_ = false;
    // Loop thread only.
    std::uint64_t handledSession_ = 0;
    bool failPending_ = false;
    std::chrono::milliseconds retryDelay_ = retryFirst;
};

} // namespace tavvik
