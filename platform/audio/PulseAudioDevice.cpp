#include "platform/audio/PulseAudioDevice.h"

#include "platform/audio/MonotonicClock.h"
#include "platform/audio/StreamIdentity.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace tavvik {

namespace {

constexpr const char* applicationName = StreamIdentity::applicationName;
constexpr const char* streamName = StreamIdentity::mediaName;

struct ProplistDeleter {
    void operator()(pa_proplist* list) const { pa_proplist_free(list); }
};
using Proplist = std::unique_ptr<pa_proplist, ProplistDeleter>;

bool isFailed(pa_context_state_t state)
{
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

bool isFailed(pa_stream_state_t state)
{
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

std::uint32_t bytesFor(std::chrono::milliseconds duration, const pa_sample_spec& sampleFormat)
{
    return static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(duration.count()) * PA_USEC_PER_MSEC, &sampleFormat));
}

pa_usec_t fromNow(std::chrono::milliseconds duration)
{
    return pa_rtclock_now() + static_cast<pa_usec_t>(duration.count()) * PA_USEC_PER_MSEC;
}

// Timing info older than this is asked for again: the sink's clock and ours
// drift apart, and an underrun moves the read index.
constexpr std::int64_t timingInfoLifeUs = 250'000;
// The least time between two requests for timing info.
constexpr std::int64_t timingRequestSpacingUs = 20'000;

void unref(pa_operation* operation)
{
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

} // namespace

// libpulse's C callbacks, all run on the loop thread with the loop locked.
struct PulseAudioDevice::Callbacks {
    static void wake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* userdata)
    {
        eventfd_t count = 0;
        (void)eventfd_read(fd, &count);
        static_cast<PulseAudioDevice*>(userdata)->handleRequests();
    }

    static void contextState(pa_context* context, void* userdata)
    {
        auto* device = static_cast<PulseAudioDevice*>(userdata);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            device->cancelTimer(device->connectDeadline_);
            device->requests_.reportConnected();
            // A run that outlived a lost server gets its stream, outside
            // libpulse's own callback.
            device->signal();
        } else if (isFailed(state)) {
            // Torn down outside libpulse's own callback.
            device->requests_.noteFailure();
            device->signal();
        }
        pa_threaded_mainloop_signal(device->mainloop_, 0);
    }

    static void streamState(pa_stream* stream, void* userdata)
    {
        auto* device = static_cast<PulseAudioDevice*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (isFailed(state)) {
            device->requests_.noteFailure();
            device->signal();
        } else if (state == PA_STREAM_READY) {
            raisePriority();
            // The first write may have come and uncorked it already.
            if (device->uncorkPending_) {
                device->armUncorkFallback();
            }
            device->applyPaused();
        }
        pa_threaded_mainloop_signal(device->mainloop_, 0);
    }

    static void underflow(pa_stream*, void* userdata)
    {
        static_cast<PulseAudioDevice*>(userdata)->underflows_.fetch_add(1, std::memory_order_relaxed);
    }

    static void timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
    {
        const auto* device = static_cast<const PulseAudioDevice*>(userdata);
        device->timedOut_ = true;
        pa_threaded_mainloop_signal(device->mainloop_, 0);
    }

    // A server that accepted the connection and never answered.
    static void connectDeadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                void* userdata)
    {
        auto* device = static_cast<PulseAudioDevice*>(userdata);
        api->time_free(event);
        device->connectDeadline_ = nullptr;
        device->requests_.noteFailure();
        device->handleRequests();
    }

    static void retry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata)
    {
        auto* device = static_cast<PulseAudioDevice*>(userdata);
        api->time_free(event);
        device->retry_ = nullptr;
        device->requests_.requestConnection();
        device->handleRequests();
    }

    // On the loop thread. Where the user may (root, or an rtprio limit), the
    // thread that feeds the stream runs ahead of ordinary work, so a desktop
    // busy on every core cannot starve the stream; the priority stays below
    // the sound server's own. Elsewhere the thread stays as it is, silently.
    static void raisePriority()
    {
        int priority = audioThreadPriority;
        if (geteuid() != 0) {
            rlimit limit{};
            if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) {
                return;
            }
            priority = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(priority)));
        }
        sched_param param{};
        param.sched_priority = priority;
        (void)sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
    }

    // The stream plays from its first write: it is uncorked once that write
    // is in, so the server never runs a cycle on an empty stream and drops
    // the start of what follows (it plays on through underruns).
    static void uncorkNow(PulseAudioDevice& device)
    {
        device.uncorkPending_ = false;
        device.firstInfoSeen_ = false;
        device.cancelUncorkFallback();
        unref(pa_stream_cork(device.stream_, 0, nullptr, nullptr));
    }

    // A server that asks for nothing after a flush still gets the stream
    // going, a little later. Whatever ends the wait first frees this timer,
    // so it only fires while the uncork is still pending.
    static void uncorkFallback(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
    {
        uncorkNow(*static_cast<PulseAudioDevice*>(userdata));
    }

    static void operationDone(pa_stream*, int, void* userdata)
    {
        pa_threaded_mainloop_signal(static_cast<const PulseAudioDevice*>(userdata)->mainloop_, 0);
    }

    // Renders straight into the server's buffer: nothing of ours allocates.
    // While paused the server may still ask once (to refill after the flush);
    // it gets silence, and the source is left alone.
    static void write(pa_stream* stream, std::size_t bytes, void* userdata)
    {
        auto* device = static_cast<PulseAudioDevice*>(userdata);
        // Pausing ends a pending uncork, so this is a run's first refill.
        const bool firstRefill = device->uncorkPending_;
        // A run's first refill leaves one minimum request unwritten (asked
        // for again after the server's first cycle), so the run starts about
        // as full as the stream runs, at the latency it reports, rather than
        // a whole buffer ahead, which would hold the first click back.
        if (firstRefill) {
            const std::size_t holdBack = bytesFor(minimumRequest, *pa_stream_get_sample_spec(stream));
            if (bytes > 2 * holdBack) {
                bytes -= holdBack;
            }
        }
        if (firstRefill && !device->paused_ && std::exchange(device->outageToBridge_, false)) {
            // When a new stream's first sample is heard only its first
            // timing info tells: silence until then, and the run takes up
            // its grid there.
            device->awaitingGrid_ = true;
        }
        std::uint64_t written = 0;
        while (bytes >= sizeof(float)) {
            void* data = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) {
                return;
            }
            const std::size_t frames = std::min<std::size_t>(size / sizeof(float), UINT32_MAX);
            if (frames == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            auto* samples = static_cast<float*>(data);
            if (device->paused_ || device->awaitingGrid_) {
                std::fill_n(samples, frames, 0.0F);
            } else {
                // Silence first where the stream is heard ahead of the grid.
                const auto silent = static_cast<std::size_t>(
                    std::min<std::int64_t>(device->silenceDue_, static_cast<std::int64_t>(frames)));
                std::fill_n(samples, silent, 0.0F);
                device->silenceDue_ -= static_cast<std::int64_t>(silent);
                if (silent < frames) {
                    device->gate_.render(samples + silent, static_cast<std::uint32_t>(frames - silent));
                    device->sourceFrames_ += static_cast<std::int64_t>(frames - silent);
                }
            }
            if (pa_stream_write(stream, samples, frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                return;
            }
            bytes -= std::min(bytes, frames * sizeof(float));
            written += frames;
        }
        if (firstRefill) {
            uncorkNow(*device);
        }
        device->publishLatency(stream, written);
    }

    static void timingUpdated(pa_stream* stream, int success, void* userdata)
    {
        auto* device = static_cast<PulseAudioDevice*>(userdata);
        if (success != 0 && stream == device->stream_) {
            (void)device->publishTimingInfo(stream);
        }
    }
};

PulseAudioDevice::PulseAudioDevice() : ServerAudioDevice(PA_RATE_MAX)
{
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mainloop_ = pa_threaded_mainloop_new();
    if (wakeFd_ < 0 || mainloop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_set_name(mainloop_, "tavvik-audio");
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    // Made before the loop thread runs, so no lock is needed.
    wakeEvent_ = api->io_new(api, wakeFd_, PA_IO_EVENT_INPUT, &Callbacks::wake, this);
    if (wakeEvent_ == nullptr || pa_threaded_mainloop_start(mainloop_) < 0) {
        if (wakeEvent_ != nullptr) {
            api->io_free(wakeEvent_);
            wakeEvent_ = nullptr;
        }
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
        return;
    }
    beginConnecting();
}

PulseAudioDevice::~PulseAudioDevice()
{
    gate_.close();
    if (mainloop_ != nullptr) {
        pa_threaded_mainloop_lock(mainloop_);
        dropStream();
        dropContext();
        cancelTimer(retry_);
        pa_threaded_mainloop_get_api(mainloop_)->io_free(wakeEvent_);
        pa_threaded_mainloop_unlock(mainloop_);
        pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

void PulseAudioDevice::signal()
{
    (void)eventfd_write(wakeFd_, 1);
}

void PulseAudioDevice::loseServer()
{
    // A run that was heard keeps counting through the outage: its next
    // stream meets the grid where the monotonic clock says it has got to.
    if (stream_ != nullptr && !paused_ && gridNs_ != 0) {
        outageToBridge_ = true;
    }
    dropStream();
    dropContext();
}

void PulseAudioDevice::endOutage()
{
    outageToBridge_ = false;
    awaitingGrid_ = false;
    gridNs_ = 0;
    silenceDue_ = 0;
}

void PulseAudioDevice::applyRequest(const DeviceRequests::Request& request)
{
    // Each run gets a stream of its own. A run outlives a lost server (only
    // a stop ends it): once a connection is back, it gets a new stream and
    // plays on from the frame it had reached, so its beats keep their grid.
    if (stream_ != nullptr && (!request.open || request.fresh)) {
        dropStream();
    }
    if (request.open && stream_ == nullptr && requests_.isConnected()) {
        if (!createStream(request.rate)) {
            requests_.markDead(request.session);
        }
    } else if (request.fresh && stream_ == nullptr) {
        requests_.markDead(request.session);
    }
    if (stream_ != nullptr) {
        applyPaused();
    }
}

void PulseAudioDevice::connectServer()
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    Proplist props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, applicationName);
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, StreamIdentity::applicationId);
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, StreamIdentity::iconName);
    context_ = pa_context_new_with_proplist(api, applicationName, props.get());
    if (context_ == nullptr) {
        requests_.reportDisconnected();
        scheduleRetry();
        return;
    }
    pa_context_set_state_callback(context_, &Callbacks::contextState, this);
    requests_.reportConnecting();
    // No autospawn: a desktop without a server stays silent rather than grow one.
    // A refused connection may already have called contextState (FAILED):
    // either way it is dealt with once, as any failure, so that it costs
    // one wait of the back-off and not two.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        requests_.noteFailure();
        signal();
        return;
    }
    connectDeadline_ =
        pa_context_rttime_new(context_, fromNow(connectTimeout), &Callbacks::connectDeadline, this);
}

void PulseAudioDevice::dropContext()
{
    requests_.reportDisconnected();
    cancelTimer(connectDeadline_);
    if (context_ == nullptr) {
        return;
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

bool PulseAudioDevice::createStream(std::uint32_t rate)
{
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_FLOAT32LE;
    sampleFormat.rate = rate;
    sampleFormat.channels = 1;
    pa_channel_map map{};
    pa_channel_map_init_mono(&map);

    // The client's application properties carry over to the stream; no
    // media role and no volume of ours (see StreamIdentity).
    Proplist props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_NAME, streamName);
    stream_ = pa_stream_new_with_proplist(context_, streamName, &sampleFormat, &map, props.get());
    if (stream_ == nullptr) {
        return false;
    }
    pa_stream_set_state_callback(stream_, &Callbacks::streamState, this);
    pa_stream_set_write_callback(stream_, &Callbacks::write, this);
    pa_stream_set_underflow_callback(stream_, &Callbacks::underflow, this);

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = bytesFor(targetLatency, sampleFormat);
    // No prebuffering: the server plays on through an underrun and drops
    // what comes after its time, so a stream that ran dry (a frozen process,
    // a late wake-up) loses only those frames and every later beat stays on
    // its frame. With a prebuffer it would wait for the refill and play
    // everything after it late, shifting the whole beat grid.
    attr.prebuf = 0;
    attr.minreq = bytesFor(minimumRequest, sampleFormat);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // Adjust-latency makes tlength the whole latency, so the server sizes the
    // sink's buffer to match instead of adding its own on top.
    // Corked until the first write is in (see uncorkNow).
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    paused_ = false;
    uncorkPending_ = true;
    underflows_.store(0, std::memory_order_relaxed);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        dropStream();
        return false;
    }
    return true;
}

void PulseAudioDevice::dropStream()
{
    uncorkPending_ = false;
    cancelUncorkFallback();
    if (stream_ == nullptr) {
        return;
    }
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED) {
        pa_stream_disconnect(stream_);
    }
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseAudioDevice::applyPaused()
{
    const bool paused = requests_.paused();
    if (paused == paused_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return;
    }
    // Set first: a write callback that the flush brings already sees it.
    paused_ = paused;
    // Pausing drops what is buffered, so nothing sounds after a stop.
    // Resuming drops the silence written while corked, so the server asks
    // for a full buffer at once and the first render is not held back by a
    // cycle of silence; the uncork follows that first write.
    unref(pa_stream_flush(stream_, nullptr, nullptr));
    if (paused) {
        uncorkPending_ = false;
        cancelUncorkFallback();
        unref(pa_stream_cork(stream_, 1, nullptr, nullptr));
    } else {
        uncorkAfterFirstWrite();
    }
}

void PulseAudioDevice::uncorkAfterFirstWrite()
{
    uncorkPending_ = true;
    armUncorkFallback();
}

void PulseAudioDevice::armUncorkFallback()
{
    cancelUncorkFallback();
    uncorkFallback_ =
        pa_context_rttime_new(context_, fromNow(uncorkFallbackDelay), &Callbacks::uncorkFallback, this);
}

void PulseAudioDevice::cancelUncorkFallback()
{
    cancelTimer(uncorkFallback_);
}

void PulseAudioDevice::scheduleRetry()
{
    cancelTimer(retry_);
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, static_cast<pa_usec_t>(requests_.takeRetryDelay().count()) * PA_USEC_PER_MSEC);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    retry_ = api->time_new(api, &at, &Callbacks::retry, this);
}

void PulseAudioDevice::cancelTimer(pa_time_event*& event)
{
    if (event != nullptr) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(event);
        event = nullptr;
    }
}

std::optional<std::chrono::microseconds> PulseAudioDevice::latency() const
{
    if (mainloop_ == nullptr || !isRunning()) {
        return std::nullopt;
    }
    pa_usec_t usec = 0;
    int negative = 0;
    int result = -1;
    pa_threaded_mainloop_lock(mainloop_);
    if (stream_ == nullptr || context_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        pa_threaded_mainloop_unlock(mainloop_);
        return std::nullopt;
    }
    timedOut_ = false;
    pa_time_event* deadline = pa_context_rttime_new(context_, fromNow(timingTimeout), &Callbacks::timeout,
                                                    const_cast<PulseAudioDevice*>(this));
    pa_operation* update =
        pa_stream_update_timing_info(stream_, &Callbacks::operationDone, const_cast<PulseAudioDevice*>(this));
    if (deadline != nullptr && update != nullptr) {
        // A dead server cancels the operation, so this ends then too.
        while (pa_operation_get_state(update) == PA_OPERATION_RUNNING && !timedOut_) {
            pa_threaded_mainloop_wait(mainloop_);
        }
        if (pa_operation_get_state(update) == PA_OPERATION_DONE && stream_ != nullptr) {
            result = pa_stream_get_latency(stream_, &usec, &negative);
        }
    }
    if (update != nullptr) {
        pa_operation_cancel(update);
        pa_operation_unref(update);
    }
    if (deadline != nullptr) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(deadline);
    }
    pa_threaded_mainloop_unlock(mainloop_);
    if (result < 0) {
        return std::nullopt;
    }
    const auto value = std::chrono::microseconds(static_cast<std::int64_t>(usec));
    return negative != 0 ? -value : value;
}

void PulseAudioDevice::followGrid(std::int64_t heardNs, std::uint32_t rate)
{
    if (std::exchange(awaitingGrid_, false) && gridNs_ != 0) {
        // The frames the run would have played since the last stream's
        // timing info, by the monotonic clock, fell in the outage; a stream
        // that is heard sooner than that starts with silence.
        const long double due = static_cast<long double>(heardNs - gridNs_) * rate / 1e9L -
                                static_cast<long double>(sourceFrames_ - gridFrame_);
        const auto frames = static_cast<std::int64_t>(due < 0 ? due - 0.5L : due + 0.5L);
        if (frames < 0) {
            silenceDue_ -= frames;
        }
        for (std::int64_t left = frames; left > 0;) {
            const auto piece = static_cast<std::uint32_t>(std::min<std::int64_t>(left, UINT32_MAX));
            gate_.skip(piece);
            left -= piece;
        }
        sourceFrames_ += std::max<std::int64_t>(frames, 0);
    }
    gridFrame_ = sourceFrames_;
    gridNs_ = heardNs + silenceDue_ * 1'000'000'000 / rate;
}

void PulseAudioDevice::publishLatency(pa_stream* stream, std::uint64_t written)
{
    if (publishTimingInfo(stream)) {
        return;
    }
    // Until fresh info comes, the estimate moves on by what was just written,
    // so that it stays paired with the render; a stream that ran dry (a
    // paused or frozen server) plays what was written at least its last
    // known latency from now.
    const std::int64_t heard = nextFrameHeardNs_.load(std::memory_order_relaxed);
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    if (heard != 0 && spec != nullptr && spec->rate != 0) {
        const std::int64_t now = monotonicNanoseconds();
        const auto writtenNs = static_cast<std::int64_t>(written * 1'000'000'000ULL / spec->rate);
        nextFrameHeardNs_.store(std::max(heard + writtenNs, now + lastLatencyNs_), std::memory_order_release);
    }
    const std::int64_t nowUs = monotonicNanoseconds() / 1000;
    if (nowUs - timingRequestedUs_ < timingRequestSpacingUs) {
        return;
    }
    timingRequestedUs_ = nowUs;
    unref(pa_stream_update_timing_info(stream, &Callbacks::timingUpdated, this));
}

bool PulseAudioDevice::publishTimingInfo(pa_stream* stream)
{
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    // A flush or a seek leaves the indexes unknown until the next info; a
    // corked stream's read index stands still.
    if (info == nullptr || spec == nullptr || spec->rate == 0 || info->playing == 0 ||
        info->write_index_corrupt != 0 || info->read_index_corrupt != 0) {
        return false;
    }
    const auto ageUs = static_cast<std::int64_t>(pa_timeval_age(&info->timestamp));
    if (ageUs > timingInfoLifeUs) {
        return false;
    }
    // When the info was taken the sample at the read index went to the sink,
    // to be heard the sink's latency later; the next sample written follows
    // everything queued between the two indexes.
    const auto frameBytes = static_cast<std::int64_t>(pa_frame_size(spec));
    const std::int64_t queuedFrames = (info->write_index - info->read_index) / frameBytes;
    const std::int64_t fromNowNs = (static_cast<std::int64_t>(info->sink_usec) - ageUs) * 1000 +
                                   queuedFrames * 1'000'000'000 / static_cast<std::int64_t>(spec->rate);
    lastLatencyNs_ = std::max<std::int64_t>(fromNowNs, 0);
    lastSinkLatencyNs_ = static_cast<std::int64_t>(info->sink_usec) * 1000;
    const std::int64_t heard = monotonicNanoseconds() + fromNowNs;
    nextFrameHeardNs_.store(heard, std::memory_order_release);
    // The same info serves several writes; only a new one tells anything.
    const bool fresh =
        info->timestamp.tv_sec != lastInfoStamp_.tv_sec || info->timestamp.tv_usec != lastInfoStamp_.tv_usec;
    lastInfoStamp_ = info->timestamp;
    if (fresh && !paused_ && !uncorkPending_ && std::exchange(firstInfoSeen_, true)) {
        followGrid(heard, spec->rate);
    }
    return true;
}

std::chrono::nanoseconds PulseAudioDevice::outputLatency() const
{
    // Past means heard already: the stream ran dry since its last write.
    return untilHeard(nextFrameHeardNs_.load(std::memory_order_acquire));
}

} // namespace tavvik
