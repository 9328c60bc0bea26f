#pragma once

#include "core/ChangeSignal.h"
#include "core/MetronomeModel.h"
#include "platform/runtime/MainLoop.h"

#include <memory>

namespace tavvik::e2e {

// Counts the beats the model flashes: each rise of its beat pulse, read after
// the change signal as a view would. Looks that are still queued when the
// counter goes hold only its shared tally and a weak model.
class BeatCounter {
public:
    BeatCounter(MetronomeModel& model, MainLoop& loop) : model_(model)
    {
        connection_ =
            model.objectWillChange().connect([tally = tally_, weakModel = model.weak_from_this(), &loop] {
                loop.post([tally, weakModel] {
                    if (const auto alive = weakModel.lock()) {
                        tally->look(alive->beatPulse());
                    }
                });
            });
    }
    ~BeatCounter() { model_.objectWillChange().disconnect(connection_); }
    BeatCounter(const BeatCounter&) = delete;
    BeatCounter& operator=(const BeatCounter&) = delete;

    int count() const { return tally_->count; }

private:
    struct Tally {
        bool lit = false;
        int count = 0;

        void look(bool pulse)
        {
            if (pulse && !lit) {
                ++count;
            }
            lit = pulse;
        }
    };

    MetronomeModel& model_;
    std::shared_ptr<Tally> tally_ = std::make_shared<Tally>();
    ChangeSignal::Connection connection_ = 0;
};

} // namespace tavvik::e2e
