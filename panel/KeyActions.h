#pragma once

#include <QMetaType>

#include <functional>

namespace tavvik {

// The three keyboard actions the panel wires: space toggles running, the
// arrows nudge the tempo. Each holds the model. Main thread only.
struct KeyActions {
    std::function<void()> onSpace;
    std::function<void()> onUp;
    std::function<void()> onDown;
};

} // namespace tavvik

Q_DECLARE_METATYPE(tavvik::KeyActions)
