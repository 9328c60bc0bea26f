/*
 * Tries a condition on the calling thread, sleeping between tries, until it holds or a
 * steady-clock deadline passes.
 */
#include "tests/support/Poll.h"

#include <thread>

namespace tavvik {

bool Poll::until(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                 std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(interval);
    } while (std::chrono::steady_clock::now() < deadline);
    // The last sleep may cross the deadline; a condition met during it still counts.
    return condition();
}

} // namespace tavvik
