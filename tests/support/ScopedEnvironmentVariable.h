#pragma once

#include <optional>
#include <string>

namespace tavvik {

// Sets or clears one environment variable of this process for a scope and
// puts back what was there before, set or not. For the thread that made it;
// no other thread may read the environment meanwhile.
class ScopedEnvironmentVariable {
public:
    // Sets `name` to `value`, or clears it when `value` is none.
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace tavvik
