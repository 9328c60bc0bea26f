#pragma once

#include "core/ChangeSignal.h"
#include "core/MetronomeAudioEngine.h"
#include "core/Published.h"
#include "platform/audio/AudioDevice.h"
#include "platform/runtime/MainLoop.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace tavvik {

// The metronome as the user sees it: tempo, running state, accent and the
// beat pulse, with one change signal fired before every assignment.
// Main thread only. Always held by a shared_ptr: its callbacks hold it weakly.
class MetronomeModel : public std::enable_shared_from_this<MetronomeModel> {
public:
    static constexpr std::int64_t minimumBpm = 30;
    static constexpr std::int64_t maximumBpm = 300;
    static constexpr std::chrono::milliseconds pulseDuration{80};

    static std::shared_ptr<MetronomeModel> create(MainLoop& loop, std::unique_ptr<AudioDevice> device);
    ~MetronomeModel();
    MetronomeModel(const MetronomeModel&) = delete;
    MetronomeModel& operator=(const MetronomeModel&) = delete;

    const ChangeSignal& objectWillChange() const { return objectWillChange_; }
    ChangeSignal& objectWillChange() { return objectWillChange_; }

    std::int64_t bpm() const { return bpm_; }
    // Stores, then pulls an out-of-range tempo to the nearest bound.
    void setBpm(std::int64_t bpm);
    bool isRunning() const { return isRunning_; }
    bool beatPulse() const { return beatPulse_; }
    bool accentFirstBeat() const { return accentFirstBeat_; }
    void setAccentFirstBeat(bool accent) { accentFirstBeat_ = accent; }

    void incrementBPM();
    void decrementBPM();
    void start();
    void stop();

    const MetronomeAudioEngine& audioEngine() const { return *audioEngine_; }
    bool hasPendingPulseReset() const { return pulseResetTask_ != nullptr; }

    static std::int64_t clampedBpm(std::int64_t bpm);

private:
    struct Token {};

public:
    MetronomeModel(Token, MainLoop& loop, std::unique_ptr<AudioDevice> device);

private:
    // Lets tests deliver beats at moments the scheduler cannot produce.
    friend struct MetronomeModelTestAccess;

    void applyTempoRule();
    void flashBeat();

    ChangeSignal objectWillChange_;
    Published<std::int64_t> bpm_{objectWillChange_, 120};
    Published<bool> isRunning_{objectWillChange_, false};
    Published<bool> beatPulse_{objectWillChange_, false};
    Published<bool> accentFirstBeat_{objectWillChange_, true};
    MainLoop& loop_;
    std::unique_ptr<MetronomeAudioEngine> audioEngine_;
    TaskHandle pulseResetTask_;
};

} // namespace tavvik
