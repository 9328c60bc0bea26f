#pragma once

#include "core/MetronomeModel.h"
#include "panel/ContentView.h"
#include "testing/doubles/OfflineAudioDevice.h"
#include "testing/doubles/VirtualMainLoop.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>

namespace tavvik::testing {

// The panel on the one model, in virtual time, with an offline device that
// renders in step with the clock as a sound server pulling 10 ms would.
struct PanelRig {
    static constexpr Nanoseconds periodDuration = std::chrono::milliseconds{10};
    static constexpr std::uint32_t periodFrames = 441;

    VirtualMainLoop loop;
    OfflineAudioDevice* device = nullptr;
    std::shared_ptr<MetronomeModel> model;
    std::unique_ptr<ContentView> panel;

    PanelRig()
    {
        auto owned = std::make_unique<OfflineAudioDevice>();
        device = owned.get();
        model = MetronomeModel::create(loop, std::move(owned));
        panel = std::make_unique<ContentView>(model, loop);
    }
    ~PanelRig() { panel.reset(); }

    // Lets the queued refresh run.
    void settle() { QCoreApplication::processEvents(); }
    void step()
    {
        device->render(periodFrames);
        loop.advance(periodDuration);
        settle();
    }
    // Runs the clock until the beat pulse has the given value; false if it never does.
    bool runUntilPulse(bool pulse, int maximumSteps = 200)
    {
        for (int i = 0; i < maximumSteps; ++i) {
            if (model->beatPulse() == pulse) {
                settle();
                return true;
            }
            step();
        }
        return false;
    }
};

} // namespace tavvik::testing
