#include "platform/audio/PipeWireDevice.h"

#include "platform/audio/MonotonicClock.h"
#include "platform/audio/PipeWireStreamFormat.h"
#include "platform/audio/StreamIdentity.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pipewire/pipewire.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace tavvik {

namespace {

constexpr const char* nodeName = StreamIdentity::applicationName;

} // namespace

struct PipeWireDevice::Hooks {
    spa_hook core{};
    spa_hook stream{};
    pw_core_events coreEvents{};
    pw_stream_events streamEvents{};
};

// PipeWire's C callbacks: all on the loop thread, except process, which runs
// on the data thread.
struct PipeWireDevice::Callbacks {
    static void request(void* data, std::uint64_t /*count*/)
    {
        static_cast<PipeWireDevice*>(data)->handleRequests();
    }

    static void stallTimer(void* data, std::uint64_t /*expirations*/)
    {
        static_cast<PipeWireDevice*>(data)->checkStall();
    }

    static void retryTimer(void* data, std::uint64_t /*expirations*/)
    {
        auto* device = static_cast<PipeWireDevice*>(data);
        device->requests_.requestConnection();
        device->handleRequests();
    }

    static void coreDone(void* data, std::uint32_t id, int seq)
    {
        auto* device = static_cast<PipeWireDevice*>(data);
        if (id != PW_ID_CORE) {
            return;
        }
        if (seq == device->syncSeq_) {
            device->requests_.reportConnected();
            // Makes the stream, outside this callback.
            device->signal();
        } else if (seq == device->pingSeq_) {
            device->pingSentNs_ = 0;
        }
    }

    // The server went away (EPIPE) or refused us: the rest is torn down
    // outside PipeWire's own callback.
    static void coreError(void* data, std::uint32_t id, int /*seq*/, int /*res*/, const char* /*message*/)
    {
        if (id == PW_ID_CORE) {
            auto* device = static_cast<PipeWireDevice*>(data);
            device->requests_.noteFailure();
            device->signal();
        }
    }

    static void streamState(void* data, pw_stream_state old, pw_stream_state state, const char* /*error*/)
    {
        auto* device = static_cast<PipeWireDevice*>(data);
        const bool streaming = state == PW_STREAM_STATE_STREAMING;
        if (streaming && !device->streaming_) {
            // The graph runs the stream from now on: its cycles are what to watch.
            device->lastCycleNs_.store(monotonicNanoseconds(), std::memory_order_relaxed);
        }
        // No longer run while it plays (unlinked a while, as while the
        // session manager restarts): the run keeps counting, and the next
        // cycle meets its grid.
        if (!streaming && device->streaming_ && device->active_) {
            device->anchor_.store(Anchor::bridged, std::memory_order_release);
        }
        device->streaming_ = streaming;
        const bool lost = state == PW_STREAM_STATE_ERROR ||
                          (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED);
        if (lost) {
            device->requests_.noteFailure();
            device->signal();
            return;
        }
    }

    static void process(void* data) { static_cast<PipeWireDevice*>(data)->process(); }
};

PipeWireDevice::PipeWireDevice() : ServerAudioDevice(384000.0), hooks_(std::make_unique<Hooks>())
{
    pw_init(nullptr, nullptr);
    hooks_->coreEvents.version = PW_VERSION_CORE_EVENTS;
    hooks_->coreEvents.done = &Callbacks::coreDone;
    hooks_->coreEvents.error = &Callbacks::coreError;
    hooks_->streamEvents.version = PW_VERSION_STREAM_EVENTS;
    hooks_->streamEvents.state_changed = &Callbacks::streamState;
    hooks_->streamEvents.process = &Callbacks::process;

    loop_ = pw_thread_loop_new("tavvik-audio", nullptr);
    if (loop_ == nullptr) {
        return;
    }
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    // Both made before the loop thread runs, so no lock is needed; the
    // context (which loads PipeWire's configuration and modules) is made on
    // the loop thread, so that it does not hold up the window.
    requestEvent_ = pw_loop_add_event(loop, &Callbacks::request, this);
    stallTimer_ = pw_loop_add_timer(loop, &Callbacks::stallTimer, this);
    retryTimer_ = pw_loop_add_timer(loop, &Callbacks::retryTimer, this);
    if (requestEvent_ == nullptr || stallTimer_ == nullptr || retryTimer_ == nullptr ||
        pw_thread_loop_start(loop_) < 0) {
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
        return;
    }
    beginConnecting();
}

PipeWireDevice::~PipeWireDevice()
{
    gate_.close();
    if (loop_ == nullptr) {
        return;
    }
    pw_thread_loop_lock(loop_);
    dropStream();
    dropCore();
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    pw_loop_destroy_source(loop, requestEvent_);
    pw_loop_destroy_source(loop, stallTimer_);
    pw_loop_destroy_source(loop, retryTimer_);
    if (context_ != nullptr) {
        pw_context_destroy(context_);
    }
    pw_thread_loop_destroy(loop_);
}

std::uint64_t PipeWireDevice::underflowCount() const
{
    return underflows_.load(std::memory_order_relaxed);
}

void PipeWireDevice::signal()
{
    pw_loop_signal_event(pw_thread_loop_get_loop(loop_), requestEvent_);
}

void PipeWireDevice::loseServer()
{
    // A stalled server may only be paused: its run outlives the connection,
    // and the stream made on the next one plays it on.
    runOutlivedStream_ = runOutlivedStream_ || active_;
    dropStream();
    dropCore();
}

void PipeWireDevice::applyRequest(const DeviceRequests::Request& request)
{
    const bool connected = requests_.isConnected();
    if (request.fresh) {
        if (stream_ != nullptr && streamRate_ != request.rate) {
            dropStream();
        }
        if (!connected) {
            requests_.markDead(request.session);
        }
    }
    // The stream lives as long as the connection, inactive between runs, so
    // a start only has to activate it: it is made as soon as the server
    // answers, ahead of the first start.
    if (connected && stream_ == nullptr && !createStream(request.rate) && request.open) {
        requests_.markDead(request.session);
    }
    if (stream_ != nullptr) {
        applyActive(request.open && !requests_.paused());
    }
}

void PipeWireDevice::connectServer()
{
    if (context_ == nullptr) {
        // client-rt.conf runs the data thread at real-time priority where
        // the user may have it.
        pw_properties* props =
            pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", PW_KEY_APP_NAME,
                              StreamIdentity::applicationName, PW_KEY_APP_ID, StreamIdentity::applicationId,
                              PW_KEY_APP_ICON_NAME, StreamIdentity::iconName, nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), props, 0);
    }
    core_ = context_ != nullptr ? pw_context_connect(context_, nullptr, 0) : nullptr;
    if (core_ == nullptr) {
        // No server: nothing to wait for; try again later, or at the next request.
        requests_.reportDisconnected();
        scheduleRetry();
        return;
    }
    requests_.reportConnecting();
    pw_core_add_listener(core_, &hooks_->core, &hooks_->coreEvents, this);
    // The server has answered once this round trip comes back.
    syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
}

void PipeWireDevice::dropCore()
{
    requests_.reportDisconnected();
    if (core_ == nullptr) {
        return;
    }
    spa_hook_remove(&hooks_->core);
    pw_core_disconnect(core_);
    core_ = nullptr;
}

bool PipeWireDevice::createStream(std::uint32_t rate)
{
    // The application's names on the node too, where the session manager
    // looks for them; no media role and no volume (see StreamIdentity).
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_NAME,
        StreamIdentity::mediaName, PW_KEY_NODE_NAME, nodeName, PW_KEY_NODE_DESCRIPTION, nodeName,
        PW_KEY_APP_NAME, StreamIdentity::applicationName, PW_KEY_APP_ID, StreamIdentity::applicationId,
        PW_KEY_APP_ICON_NAME, StreamIdentity::iconName, nullptr);
    stream_ = pw_stream_new(core_, nodeName, props);
    if (stream_ == nullptr) {
        return false;
    }
    streamRate_ = rate;
    dataRate_.store(rate, std::memory_order_relaxed);
    active_ = false;
    streaming_ = false;
    pw_stream_add_listener(stream_, &hooks_->stream, &hooks_->streamEvents, this);

    std::uint8_t storage[512];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, storage, sizeof storage);
    const spa_pod* params[1] = {PipeWireStreamFormat{rate}.build(builder)};

    anchor_.store(Anchor::fresh, std::memory_order_release);
    dataStream_.store(stream_, std::memory_order_release);
    // Inactive until the first play: a stopped metronome costs the graph nothing.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
    if (params[0] == nullptr ||
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        dropStream();
        return false;
    }
    return true;
}

void PipeWireDevice::dropStream()
{
    armStallTimer(false);
    active_ = false;
    if (stream_ == nullptr) {
        return;
    }
    spa_hook_remove(&hooks_->stream);
    // Destroying waits for the data thread to let go of the stream.
    pw_stream_destroy(stream_);
    dataStream_.store(nullptr, std::memory_order_release);
    stream_ = nullptr;
}

void PipeWireDevice::applyActive(bool want)
{
    if (want == active_) {
        return;
    }
    active_ = want;
    if (want) {
        // The server's clock ran on while we were inactive: a resumed run
        // starts a new timeline there, while one that lost its stream keeps
        // counting through the outage.
        anchor_.store(std::exchange(runOutlivedStream_, false) ? Anchor::bridged : Anchor::fresh,
                      std::memory_order_release);
        lastCycleNs_.store(monotonicNanoseconds(), std::memory_order_relaxed);
    } else {
        // What was rendered and not yet played must not sound after a stop.
        pw_stream_flush(stream_, false);
    }
    pw_stream_set_active(stream_, want);
    armStallTimer(want);
}

void PipeWireDevice::armStallTimer(bool armed)
{
    pingSentNs_ = 0;
    timespec period{};
    if (armed) {
        period.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(stallCheckPeriod).count();
        lastStallCheck_ = monotonicNanoseconds();
    }
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), stallTimer_, &period, &period, false);
}

void PipeWireDevice::scheduleRetry()
{
    const std::chrono::milliseconds delay = requests_.takeRetryDelay();
    timespec once{};
    once.tv_sec = delay.count() / 1000;
    once.tv_nsec = (delay.count() % 1000) * 1'000'000;
    timespec never{};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), retryTimer_, &once, &never, false);
}

void PipeWireDevice::checkStall()
{
    if (!active_ || stream_ == nullptr) {
        return;
    }
    const std::int64_t now = monotonicNanoseconds();
    const std::int64_t sinceCheck = now - lastStallCheck_;
    lastStallCheck_ = now;
    // If this check itself came late, this process was held (frozen,
    // swapped out) rather than the server: start the watch again.
    if (sinceCheck > 2 * std::chrono::nanoseconds(stallCheckPeriod).count()) {
        lastCycleNs_.store(now, std::memory_order_relaxed);
        pingSentNs_ = 0;
        return;
    }
    const std::int64_t limit = std::chrono::nanoseconds(stallLimit).count();
    bool stalled = false;
    if (streaming_) {
        stalled = now - lastCycleNs_.load(std::memory_order_relaxed) > limit;
    } else if (pingSentNs_ == 0) {
        // Connected but not linked yet (no session manager, or one that has
        // not got to us): no cycle comes, and none is missed. Only the
        // server's answer to a round trip shows that it still lives.
        pingSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
        pingSentNs_ = now;
    } else {
        stalled = now - pingSentNs_ > limit;
    }
    // The watchdog gave the server up; unlike a failure, the run lives on.
    if (stalled) {
        handleRequests(/*stalled=*/true);
    }
}

// As PipeWire's own audio-src example does it: dequeue a buffer, fill it,
// queue it.
void PipeWireDevice::process()
{
    pw_stream* stream = dataStream_.load(std::memory_order_acquire);
    if (stream == nullptr) {
        return;
    }
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (buffer == nullptr) {
        underflows_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    spa_data& data = buffer->buffer->datas[0];
    if (data.data == nullptr || data.chunk == nullptr) {
        pw_stream_queue_buffer(stream, buffer);
        return;
    }

    const std::uint64_t frames = PipeWireStreamFormat::framesFor(*buffer);
    pw_time time{};
    const bool timed = pw_stream_get_time_n(stream, &time, sizeof time) == 0 && time.rate.denom != 0;
    const std::int64_t heardNs = timed ? cycleHeardNs(time) : 0;
    const std::uint64_t silent = timed ? followClock(time, heardNs, frames) : 0;
    auto* samples = static_cast<float*>(data.data);
    std::fill_n(samples, silent, 0.0F);
    if (silent < frames) {
        gate_.render(samples + silent, static_cast<std::uint32_t>(frames - silent));
    }
    renderedEnd_ += static_cast<std::int64_t>(frames - silent);
    data.chunk->offset = 0;
    data.chunk->stride = sizeof(float);
    data.chunk->size = static_cast<std::uint32_t>(frames * sizeof(float));

    pw_stream_queue_buffer(stream, buffer);
    lastCycleNs_.store(monotonicNanoseconds(), std::memory_order_relaxed);
    publishLatency(heardNs, frames);
}

std::uint64_t PipeWireDevice::followClock(const pw_time& time, std::int64_t heardNs,
                                          std::uint64_t frames) noexcept
{
    // Where the server's clock says this cycle starts, in our frames. A cycle
    // the server missed moves it on by more than we rendered; skipping those
    // frames keeps every later sample on its frame (counting only rendered
    // frames would shift every later click by the missed cycles). After a
    // held server the stream can also be asked twice in one cycle, and only
    // the second buffer plays: we are then ahead of the clock, and this cycle
    // starts with that much silence, so the frames of the lost buffer stay
    // lost instead of every later click sounding a cycle early.
    const std::uint32_t rate = dataRate_.load(std::memory_order_relaxed);
    const std::int64_t position = PipeWireStreamFormat{rate}.framesAt(time);
    const Anchor anchor = anchor_.exchange(Anchor::kept, std::memory_order_acq_rel);
    const bool newClock = time.rate.denom != clockDenom_ || clockJumped(time, position, frames);
    // Taken whole at a new clock: no rounding to pass over there, and what
    // is left would add up over many moves.
    std::uint64_t least = frames;
    if (anchor == Anchor::fresh) {
        clockBase_ = position - renderedEnd_;
    } else if (anchor == Anchor::bridged || newClock) {
        least = 1;
        // Another driver's clock counts from elsewhere: where this cycle
        // belongs on our timeline is how long after the end of the last
        // cycle it is heard, by the monotonic clock. Frames that fell in
        // between are skipped below; a path that is heard sooner starts
        // with silence.
        std::int64_t elapsed = 0;
        if (heardNs != 0 && endHeardNs_ != 0) {
            elapsed = static_cast<std::int64_t>(
                static_cast<long double>(heardNs - endHeardNs_) * rate / 1e9L + 0.5L);
        }
        clockBase_ = position - renderedEnd_ - elapsed;
    }
    clockDenom_ = time.rate.denom;
    lastPosition_ = position;
    lastCycleStartNs_ = time.now;
    lastCycleFrames_ = frames;
    const std::int64_t gap = position - clockBase_ - renderedEnd_;
    // Half a cycle or more: a missed cycle, not a resampler's rounding.
    if (gap > 0 && static_cast<std::uint64_t>(gap) * 2 >= least) {
        underflows_.fetch_add(1, std::memory_order_relaxed);
        std::int64_t left = gap;
        while (left > 0) {
            const auto piece = static_cast<std::uint32_t>(std::min<std::int64_t>(left, UINT32_MAX));
            gate_.skip(piece);
            left -= piece;
        }
        renderedEnd_ += gap;
    } else if (gap < 0 && static_cast<std::uint64_t>(-gap) * 2 >= least) {
        underflows_.fetch_add(1, std::memory_order_relaxed);
        return std::min(static_cast<std::uint64_t>(-gap), frames);
    }
    return 0;
}

bool PipeWireDevice::clockJumped(const pw_time& time, std::int64_t position,
                                 std::uint64_t frames) const noexcept
{
    // A clock that takes up exactly where it left off is the same one, held
    // or stopped a while (its time may have run on meanwhile, or been
    // resynchronised after a hold): the frames count on from there.
    if (lastCycleStartNs_ <= 0 || time.now <= 0 ||
        position == lastPosition_ + static_cast<std::int64_t>(lastCycleFrames_)) {
        return false;
    }
    // One driver's position and time move on together, missed cycles
    // included; half a cycle apart is another driver, or one started anew
    // (less would catch a graph's first, uneven cycles). Two drivers on one
    // time base may differ by less: what is left unseen stays below half a
    // cycle, and going back to the first driver undoes it.
    const long double expected =
        static_cast<long double>(lastPosition_) + static_cast<long double>(time.now - lastCycleStartNs_) *
                                                      dataRate_.load(std::memory_order_relaxed) / 1e9L;
    const long double off = static_cast<long double>(position) - expected;
    const long double limit = static_cast<long double>(frames) / 2;
    return off >= limit || -off >= limit;
}

std::int64_t PipeWireDevice::cycleHeardNs(const pw_time& time) const noexcept
{
    const std::uint32_t rate = dataRate_.load(std::memory_order_relaxed);
    if (time.rate.denom == 0 || time.now <= 0 || rate == 0) {
        return 0;
    }
    // The cycle's first frame reaches the device the graph's delay after the
    // cycle began (the delay counts in the graph's clock), behind what the
    // stream still holds (in our frames).
    const long double tickNs = static_cast<long double>(time.rate.num) * 1e9L / time.rate.denom;
    const long double frameNs = 1e9L / rate;
    return static_cast<std::int64_t>(static_cast<long double>(time.now) +
                                     static_cast<long double>(std::max<std::int64_t>(time.delay, 0)) *
                                         tickNs +
                                     static_cast<long double>(time.queued + time.buffered) * frameNs);
}

void PipeWireDevice::publishLatency(std::int64_t heardNs, std::uint64_t frames) noexcept
{
    const std::uint32_t rate = dataRate_.load(std::memory_order_relaxed);
    if (heardNs == 0 || rate == 0) {
        return;
    }
    // The frame after the cycle follows the cycle's frames later.
    endHeardNs_ = heardNs + static_cast<std::int64_t>(static_cast<long double>(frames) * 1e9L / rate);
    nextFrameHeardNs_.store(endHeardNs_, std::memory_order_release);
}

std::chrono::nanoseconds PipeWireDevice::outputLatency() const
{
    // Past means heard already: the stream ran dry since its last cycle.
    return untilHeard(nextFrameHeardNs_.load(std::memory_order_acquire));
}

} // namespace tavvik
