/*
 * Passes starts and stops from one thread to another through a single atomic word holding a
 * session number and an open bit. start() and stop() publish it, take() decodes it, and markDead()
 * answers with the highest dead session, which isRunning() compares with the latest. Pausing and
 * connection requests travel in flags beside it.
 */
#include "platform/audio/DeviceRequests.h"

#include <algorithm>

namespace tavvik {

bool DeviceRequests::start(std::uint32_t rate, RenderSource& source)
{
    if (!isConnected()) {
        requestConnection();
        return false;
    }
    // Open before the session is published: the loop thread may act on it
    // at once, and the first cycle must already pull the source.
    gate_.open(source);
    rate_.store(rate, std::memory_order_relaxed);
    paused_.store(false, std::memory_order_relaxed);
    ++session_;
    open_ = true;
    // Release makes the rate and pause stores above visible to a take() that reads this word.
    // Session 3 is sent as 7, which take() splits into 3 and open.
    request_.store(session_ << 1 | 1U, std::memory_order_release);
    return true;
}

void DeviceRequests::stop()
{
    gate_.close();
    if (open_) {
        open_ = false;
        ++session_;
        request_.store(session_ << 1, std::memory_order_release);
    }
    // A stop after a loss is the moment to get a connection ready for the
    // next start.
    if (!isConnected()) {
        requestConnection();
    }
}

bool DeviceRequests::setPaused(bool paused)
{
    if (!open_) {
        return false;
    }
    paused_.store(paused, std::memory_order_release);
    if (!isConnected()) {
        requestConnection();
    }
    return true;
}

bool DeviceRequests::isRunning() const
{
    return open_ && deadSession_.load(std::memory_order_acquire) < session_;
}

DeviceRequests::Request DeviceRequests::take()
{
    const std::uint64_t request = request_.load(std::memory_order_acquire);
    Request taken;
    taken.session = request >> 1;
    taken.open = (request & 1U) != 0;
    // A pause or another wake-up within a run finds the same number again and is not fresh.
    taken.fresh = taken.open && taken.session != handledSession_;
    taken.rate = rate();
    if (taken.fresh) {
        handledSession_ = taken.session;
    }
    return taken;
}

bool DeviceRequests::takeFailure()
{
    if (!failPending_) {
        return false;
    }
    failPending_ = false;
    const std::uint64_t requested = request_.load(std::memory_order_acquire) >> 1;
    // Includes a start not taken yet: with 4 handled and 5 requested, 5 dies too.
    markDead(std::max(requested, handledSession_));
    return true;
}

void DeviceRequests::markDead(std::uint64_t session)
{
    // The mark only rises, so a late report about an older session cannot revive a newer one.
    if (session > deadSession_.load(std::memory_order_relaxed)) {
        deadSession_.store(session, std::memory_order_release);
    }
}

std::chrono::milliseconds DeviceRequests::takeRetryDelay()
{
    const std::chrono::milliseconds delay = retryDelay_;
    // Waits run 250, 500, 1000, 2000, then 4000 ms until reportConnected() resets them.
    retryDelay_ = std::min(retryDelay_ * 2, retryLongest);
    return delay;
}

void DeviceRequests::reportConnecting()
{
    connected_.store(false, std::memory_order_release);
    connecting_.store(true, std::memory_order_release);
}

void DeviceRequests::reportConnected()
{
    retryDelay_ = retryFirst;
    connecting_.store(false, std::memory_order_release);
    connected_.store(true, std::memory_order_release);
}

void DeviceRequests::reportDisconnected()
{
    connected_.store(false, std::memory_order_release);
    connecting_.store(false, std::memory_order_release);
}

} // namespace tavvik
