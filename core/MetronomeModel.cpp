/*
 * Keeps the tempo within 30 to 300 and turns the engine's beats into a short visible pulse.
 * Starting a run gives the engine callbacks that read tempo and accent back from the model and
 * report each heard beat, which raises the pulse and starts a task to lower it. State changes go
 * through published fields, so observers are signalled before each one.
 */
#include "core/MetronomeModel.h"

#include <algorithm>
#include <utility>

namespace tavvik {

std::shared_ptr<MetronomeModel> MetronomeModel::create(MainLoop& loop, std::unique_ptr<AudioDevice> device)
{
    // make_shared needs a public constructor, so the private Token type steers callers here;
    // without a shared owner, weak_from_this() would give the callbacks nothing to lock.
    return std::make_shared<MetronomeModel>(Token{}, loop, std::move(device));
}

MetronomeModel::MetronomeModel(Token, MainLoop& loop, std::unique_ptr<AudioDevice> device)
    : loop_(loop), audioEngine_(std::make_unique<MetronomeAudioEngine>(loop, std::move(device)))
{}

MetronomeModel::~MetronomeModel()
{
    if (pulseResetTask_) {
        pulseResetTask_->cancel();
    }
}

std::int64_t MetronomeModel::clampedBpm(std::int64_t bpm)
{
    return std::clamp(bpm, minimumBpm, maximumBpm);
}

void MetronomeModel::setBpm(std::int64_t bpm)
{
    // An out-of-range value signals twice: 500 is stored first, then replaced by 300.
    bpm_ = bpm;
    applyTempoRule();
}

void MetronomeModel::incrementBPM()
{
    bpm_ = clampedBpm(bpm_ + 1);
    applyTempoRule();
}

void MetronomeModel::decrementBPM()
{
    bpm_ = clampedBpm(bpm_ - 1);
    applyTempoRule();
}

void MetronomeModel::applyTempoRule()
{
    // Each correction is an assignment of its own, so observers hear of it too.
    const std::int64_t clamped = clampedBpm(bpm_);
    if (bpm_ != clamped) {
        bpm_ = clamped;
        applyTempoRule();
    }
}

void MetronomeModel::start()
{
    if (isRunning_) {
        return;
    }
    isRunning_ = true;
    beatPulse_ = false;

    // The scheduler may outlive the model's last owner by a tick or a beat task.
    const std::weak_ptr<MetronomeModel> weak = weak_from_this();
    // Tempo and accent are read as each beat is placed, so changes apply mid-run, except to beats
    // already queued up to 120 ms ahead.
    audioEngine_->start(
        [weak] {
            const auto model = weak.lock();
            return model ? model->bpm() : std::int64_t{120};
        },
        [weak] {
            const auto model = weak.lock();
            return model ? model->accentFirstBeat() : true;
        },
        [weak] {
            if (const auto model = weak.lock()) {
                model->flashBeat();
            }
        });
}

void MetronomeModel::stop()
{
    if (!isRunning_) {
        return;
    }
    isRunning_ = false;
    audioEngine_->stop();
    if (pulseResetTask_) {
        pulseResetTask_->cancel();
    }
    pulseResetTask_.reset();
    beatPulse_ = false;
}

void MetronomeModel::flashBeat()
{
    // Beat tasks placed before a stop still arrive; they no longer count.
    if (!isRunning_) {
        return;
    }
    beatPulse_ = true;
    // Beats told late can arrive together; an earlier reset left running would cut the new pulse
    // short.
    if (pulseResetTask_) {
        pulseResetTask_->cancel();
    }
    const std::weak_ptr<MetronomeModel> weak = weak_from_this();
    pulseResetTask_ = loop_.startTask(pulseDuration, [weak](MainThreadTask& task) {
        if (task.isCancelled()) {
            return;
        }
        if (const auto model = weak.lock()) {
            model->beatPulse_ = false;
        }
    });
}

} // namespace tavvik
