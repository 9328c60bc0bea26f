#include "app/FontPreload.h"

#include <fontconfig/fontconfig.h>
#include <future>
#include <sched.h>

namespace tavvik {

FontPreload::FontPreload()
{
    std::promise<bool> detached;
    std::future<bool> ready = detached.get_future();
    thread_ = std::thread([detached = std::move(detached)]() mutable {
        // While Qt connects, the process's standard error is caught for its
        // start messages. A descriptor table of this thread's own keeps the
        // real one here, so that what fontconfig says of a broken
        // configuration still reaches the terminal. Where that is refused,
        // Qt loads the configuration when it first needs it, as without this.
        const bool ownTable = ::unshare(CLONE_FILES) == 0;
        detached.set_value(ownTable);
        if (ownTable) {
            FcInit();
        }
    });
    ready.wait();
}

FontPreload::~FontPreload()
{
    wait();
}

void FontPreload::wait()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace tavvik
