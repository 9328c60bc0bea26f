#include "core/MetronomeAudioEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace tavvik {

namespace {

constexpr double clickDuration = 0.06;
constexpr double clickRiseEnd = 0.001;
constexpr double clickFallEnd = 0.05;
// Written out rather than computed: 0.05 − 0.001 is not exactly 0.049 in binary.
constexpr double clickFallSpan = 0.049;
constexpr double clickPeak = 0.25;
// The fall reaches 0.25 × 0.0004 = 0.0001 at 50 ms.
constexpr double clickFallRatio = 0.0004;
constexpr double twoPi = 6.283185307179586;
constexpr double downbeatFrequency = 1500.0;
constexpr double beatFrequency = 1000.0;

constexpr FrameCount toFrames(std::chrono::duration<double> duration)
{
    // Rounded, not truncated: 0.06 × 44100 is a hair below 2646 in binary.
    return FrameCount{static_cast<std::int64_t>(duration.count() * MetronomeAudioEngine::sampleRate + 0.5)};
}

constexpr FrameCount firstBeatFrames = toFrames(MetronomeAudioEngine::firstBeatDelay);
constexpr FrameCount lookAheadFrames = toFrames(MetronomeAudioEngine::lookAhead);
static_assert(firstBeatFrames == FrameCount{2646} && lookAheadFrames == FrameCount{5292});

constexpr std::chrono::milliseconds schedulerTolerance{5};
// How often a new run looks for the player's first render, and for how long
// before it leaves that to the timer.
constexpr std::chrono::milliseconds firstRenderPoll{2};
constexpr std::chrono::milliseconds firstRenderWatchSpan{20};
// Two readings of the output latency further apart than this had a render
// between them: the shortest cycle (64 frames) moves it by 1.45 ms.
constexpr std::chrono::microseconds renderBetweenReads{500};

// A frame count truncated toward zero; anything that is not a count a buffer
// can hold (not finite, negative, 2^32 or more) makes an empty buffer.
std::uint32_t frameCount(double frames)
{
    if (!(frames > -1.0 && frames < 4294967296.0)) {
        return 0;
    }
    return static_cast<std::uint32_t>(frames);
}

} // namespace

MetronomeAudioEngine::MetronomeAudioEngine(MainLoop& loop, std::unique_ptr<AudioDevice> device)
    : loop_(loop), outputFormat_(AudioFormat::standard(sampleRate, 1)),
      downbeatBuffer_(makeClickBuffer(downbeatFrequency, outputFormat_)),
      beatBuffer_(makeClickBuffer(beatFrequency, outputFormat_)),
      silenceBuffer_(makeSilenceBuffer(firstBeatDelay, outputFormat_)), device_(std::move(device))
{}

MetronomeAudioEngine::~MetronomeAudioEngine()
{
    endFirstRenderWatch();
    endConnectionWatch();
    scheduler_.reset();
}

void MetronomeAudioEngine::start(BpmProvider bpmProvider, AccentProvider accentProvider, BeatCallback onBeat)
{
    if (device_ != nullptr) {
        player_.setDevice(std::move(device_), outputFormat_);
    }
    endFirstRenderWatch();
    endConnectionWatch();
    if (scheduler_) {
        scheduler_->invalidate();
    }
    scheduler_.reset();
    beatIndex_ = 0;
    nextSampleTime_.reset();

    player_.stop();
    player_.scheduleBuffer(*silenceBuffer_, std::nullopt);
    player_.play();

    // No sound server (none yet, or the device has not found the one that
    // came back): stay silent, and begin once the device has one. A device
    // that refused with a server there is left to the next start.
    if (!player_.isPlaying()) {
        if (player_.isConnected()) {
            return;
        }
        connectionWatch_ = loop_.startTask(
            connectionPoll, [this, bpmProvider, accentProvider, onBeat](MainThreadTask& task) {
                // Cancelled before the engine goes, so `this` outlives every step that is not.
                if (!task.isCancelled()) {
                    lookForConnection(task, bpmProvider, accentProvider, onBeat);
                }
            });
        return;
    }

    // The timer belongs to this scheduler and dies with it, so `this` outlives every tick.
    scheduler_ = loop_.startRepeatingTimer(schedulerInterval, schedulerTolerance,
                                           [this, bpmProvider, accentProvider, onBeat] {
                                               schedulePendingBeats(bpmProvider, accentProvider, onBeat);
                                           });
    schedulePendingBeats(bpmProvider, accentProvider, onBeat);
    if (!nextSampleTime_) {
        watchForFirstRender(bpmProvider, accentProvider, onBeat);
    }
}

void MetronomeAudioEngine::watchForFirstRender(const BpmProvider& bpmProvider,
                                               const AccentProvider& accentProvider,
                                               const BeatCallback& onBeat)
{
    firstRenderWatch_ =
        loop_.startTask(firstRenderPoll, [this, bpmProvider, accentProvider, onBeat](MainThreadTask& task) {
            lookForFirstRender(task, firstRenderPoll, bpmProvider, accentProvider, onBeat);
        });
}

void MetronomeAudioEngine::lookForFirstRender(MainThreadTask& task, Nanoseconds waited,
                                              const BpmProvider& bpmProvider,
                                              const AccentProvider& accentProvider,
                                              const BeatCallback& onBeat)
{
    // The watch is cancelled before its run ends, so `this` outlives every
    // step that is not cancelled.
    if (task.isCancelled()) {
        return;
    }
    schedulePendingBeats(bpmProvider, accentProvider, onBeat);
    if (nextSampleTime_ || waited >= firstRenderWatchSpan) {
        firstRenderWatch_.reset();
        return;
    }
    task.sleep(firstRenderPoll, [this, waited, bpmProvider, accentProvider, onBeat](MainThreadTask& next) {
        lookForFirstRender(next, waited + firstRenderPoll, bpmProvider, accentProvider, onBeat);
    });
}

void MetronomeAudioEngine::lookForConnection(MainThreadTask& task, const BpmProvider& bpmProvider,
                                             const AccentProvider& accentProvider, const BeatCallback& onBeat)
{
    if (player_.isConnected()) {
        connectionWatch_.reset();
        start(bpmProvider, accentProvider, onBeat);
        return;
    }
    task.sleep(connectionPoll, [this, bpmProvider, accentProvider, onBeat](MainThreadTask& next) {
        if (!next.isCancelled()) {
            lookForConnection(next, bpmProvider, accentProvider, onBeat);
        }
    });
}

void MetronomeAudioEngine::endConnectionWatch()
{
    if (connectionWatch_) {
        connectionWatch_->cancel();
        connectionWatch_.reset();
    }
}

void MetronomeAudioEngine::endFirstRenderWatch()
{
    if (firstRenderWatch_) {
        firstRenderWatch_->cancel();
        firstRenderWatch_.reset();
    }
}

void MetronomeAudioEngine::stop()
{
    endFirstRenderWatch();
    endConnectionWatch();
    if (scheduler_) {
        scheduler_->invalidate();
    }
    scheduler_.reset();
    nextSampleTime_.reset();
    beatIndex_ = 0;
    player_.stop();
}

void MetronomeAudioEngine::schedulePendingBeats(const BpmProvider& bpmProvider,
                                                const AccentProvider& accentProvider,
                                                const BeatCallback& onBeat)
{
    if (!player_.isPlaying()) {
        return;
    }
    const auto rendered = renderedCycle();
    if (!rendered) {
        return;
    }
    const FramePosition now = rendered->end;

    if (!nextSampleTime_) {
        // The lead-in counts from the start of the cycle just rendered, as
        // the silence queued at play does, so the first click follows that
        // silence instead of a cycle after it. A cycle longer than the
        // lead-in has already rendered that frame: the beat then comes with
        // the next cycle.
        nextSampleTime_ = std::max(rendered->start + firstBeatFrames, now);
    }
    FramePosition next = *nextSampleTime_;
    const FramePosition horizon = now + lookAheadFrames;
    if (next >= horizon) {
        return;
    }

    // The timeline carried on while nothing was heard (the output was gone,
    // or the server missed cycles): the beats that fell in that stretch are
    // dropped, each counted late and none told, so that the run goes on on
    // its grid and its accents.
    if (const auto skipped = player_.skippedEnd()) {
        // Fresh from a skip, this is the first look since: what is already
        // behind us could not be queued in time either, and its rest would
        // sound off its beat.
        const FramePosition dropBefore = *skipped + lookAheadFrames > now ? now : *skipped;
        for (FrameCount interval = beatInterval(bpmProvider); next < dropBefore; next += interval) {
            ++lateBeats_;
            ++beatIndex_;
            nextSampleTime_ = next + interval;
        }
    }

    do {
        if (next < now) {
            ++lateBeats_;
        }
        const bool accented = accentProvider() && beatIndex_ % 4 == 0;
        player_.scheduleBuffer(accented ? *downbeatBuffer_ : *beatBuffer_, AudioTime{next, sampleRate});

        // Told when the beat is heard; one already behind us (the main
        // thread was held up) is told at once.
        const std::chrono::duration<double> untilHeard{
            static_cast<double>((next - now).count()) / sampleRate +
            std::chrono::duration<double>(rendered->untilHeard).count()};
        loop_.startTask(std::max(Nanoseconds{0}, std::chrono::duration_cast<Nanoseconds>(untilHeard)),
                        [onBeat](MainThreadTask&) { onBeat(); });

        next += beatInterval(bpmProvider);
        nextSampleTime_ = next;
        ++beatIndex_;
    } while (next < horizon);
}

FrameCount MetronomeAudioEngine::beatInterval(const BpmProvider& bpmProvider)
{
    const std::int64_t tempo = std::clamp<std::int64_t>(bpmProvider(), 30, 300);
    return FrameCount{static_cast<std::int64_t>(60.0 / static_cast<double>(tempo) * sampleRate)};
}

std::optional<MetronomeAudioEngine::RenderedCycle> MetronomeAudioEngine::lastRenderedCycle() const
{
    const auto startTime = player_.lastRenderStartTime();
    const auto endTime = player_.lastRenderTime();
    if (!startTime || !endTime) {
        return std::nullopt;
    }
    const auto start = player_.playerTimeForNodeTime(*startTime);
    const auto end = player_.playerTimeForNodeTime(*endTime);
    if (!start || !end) {
        return std::nullopt;
    }
    return RenderedCycle{start->sampleTime, end->sampleTime};
}

std::optional<MetronomeAudioEngine::RenderedCycle> MetronomeAudioEngine::renderedCycle() const
{
    // The device publishes its latency after each render, so the position and
    // the latency are of one render unless a render came between the reads:
    // the latency then jumps by about a cycle (far more than the time the
    // reads take), and the position is read again.
    const Nanoseconds before = player_.outputLatency();
    auto cycle = lastRenderedCycle();
    const Nanoseconds after = player_.outputLatency();
    if (std::chrono::abs(after - before) > renderBetweenReads) {
        cycle = lastRenderedCycle();
    }
    if (!cycle) {
        return std::nullopt;
    }
    cycle->untilHeard = after;
    return cycle;
}

std::unique_ptr<PcmBuffer> MetronomeAudioEngine::makeClickBuffer(double frequency, const AudioFormat& format)
{
    const double rate = format.sampleRate;
    const std::uint32_t frames = frameCount(rate * clickDuration);
    auto buffer = std::make_unique<PcmBuffer>(format, frames);
    buffer->setFrameLength(frames);

    float* samples = buffer->floatChannelData(0);
    if (samples == nullptr || frames == 0) {
        return buffer;
    }
    const double angularFrequency = frequency * twoPi;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double envelope = 0.0;
        if (t < clickRiseEnd) {
            envelope = (t / clickRiseEnd) * clickPeak;
        } else if (t <= clickFallEnd) {
            envelope = std::pow(clickFallRatio, (t - clickRiseEnd) / clickFallSpan) * clickPeak;
        }
        // A square wave: the sign of the sine, so the silent tail keeps its sign (−0.0).
        const double sine = std::sin(angularFrequency * t);
        samples[i] = static_cast<float>(sine >= 0.0 ? envelope : -envelope);
    }
    return buffer;
}

std::unique_ptr<PcmBuffer> MetronomeAudioEngine::makeSilenceBuffer(std::chrono::duration<double> duration,
                                                                   const AudioFormat& format)
{
    const std::uint32_t frames = frameCount(duration.count() * format.sampleRate);
    auto buffer = std::make_unique<PcmBuffer>(format, frames);
    buffer->setFrameLength(frames);
    return buffer;
}

} // namespace tavvik
