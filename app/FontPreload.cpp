#include "app/FontPreload.h"

#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>
#include <future>
#include <sched.h>

namespace tavvik {

FontPreload::FontPreload()
{
    std::promise<bool> detached;
    std::future<bool> ready = detached.get_future();
    configuration_ = std::thread([detached = std::move(detached)]() mutable {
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

void FontPreload::platformStarted()
{
    if (database_.joinable()) {
        return;
    }
    // On a thread with the process's own descriptors: Qt's code runs here.
    // Its list starts from fontconfig's, so the configuration comes first.
    database_ = std::thread([this] {
        if (configuration_.joinable()) {
            configuration_.join();
        }
        QFontDatabase::families();
    });
}

void FontPreload::wait()
{
    if (database_.joinable()) {
        database_.join();
    }
    if (configuration_.joinable()) {
        configuration_.join();
    }
}

} // namespace tavvik
