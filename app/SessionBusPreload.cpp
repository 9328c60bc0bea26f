#include "app/SessionBusPreload.h"

#include "app/SessionBusProbe.h"

#include <QDBusConnection>

namespace tavvik {

SessionBusPreload::SessionBusPreload()
{
    if (SessionBusProbe::sessionBusNamed()) {
        // Qt makes the connection once, for every thread that asks.
        thread_ = std::thread([] { QDBusConnection::sessionBus(); });
    }
}

SessionBusPreload::~SessionBusPreload()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace tavvik
