#pragma once

#include <chrono>
#include <functional>

namespace tavvik {

// Waits for something another thread or process does, where there is no
// event to wait on, by trying a condition over and over. The limit only
// keeps a broken program from hanging the test: it asserts no time. Any
// thread.
class Poll {
public:
    Poll() = delete;

    // Whether `condition` held before `limit` passed, tried every `interval`
    // and once more at the limit.
    static bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                      std::chrono::milliseconds interval = std::chrono::milliseconds(20));
};

} // namespace tavvik
