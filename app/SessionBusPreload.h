#pragma once

#include <thread>

namespace tavvik {

// Opens Qt's shared session bus connection on a thread of its own while the
// window's making begins: the menu bar asks that connection at once whether
// a global menu is there, and then finds its handshake done. Made after the
// single-instance claim, whose own connection Qt would otherwise make wait
// for this one. Only where a session bus is named. Main thread only, once
// the QCoreApplication exists.
class SessionBusPreload final {
public:
    SessionBusPreload();
    // Waits for the thread.
    ~SessionBusPreload();
    SessionBusPreload(const SessionBusPreload&) = delete;
    SessionBusPreload& operator=(const SessionBusPreload&) = delete;

private:
    std::thread thread_;
};

} // namespace tavvik
