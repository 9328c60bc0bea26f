#pragma once

#include "core/ChangeSignal.h"

#include <utility>

namespace tavvik {

// A property that tells its owner's signal before every assignment, also when
// the value does not change; observers read the new value afterwards.
// Main thread only.
template <typename T>
class Published {
public:
    Published(const ChangeSignal& willChange, T initial) : willChange_(willChange), value_(std::move(initial))
    {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    Published& operator=(T value)
    {
        willChange_.send();
        value_ = std::move(value);
        return *this;
    }

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

private:
    const ChangeSignal& willChange_;
    T value_;
};

} // namespace tavvik
