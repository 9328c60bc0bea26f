#pragma once

#include <QMetaType>

#include <cstdint>
#include <functional>

namespace tavvik {

// The keyboard actions the panel wires: space toggles running, the arrows
// nudge the tempo, and an assistive tool may set the tempo outright (clamped
// to the model's bounds). Each holds the model. Main thread only.
struct KeyActions {
    std::function<void()> onSpace;
    std::function<void()> onUp;
    std::function<void()> onDown;
    std::function<void(std::int64_t)> onSetTempo;
};

} // namespace tavvik

Q_DECLARE_METATYPE(tavvik::KeyActions)
