#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace tavvik {

// Asks a session bus socket, without waiting on it, whether its daemon
// answers: connects, begins D-Bus's authentication, and tells once a reply
// comes (the daemon's loop runs, so a client that connects now is answered
// at once) or the socket fails. A daemon that never answers is waited for
// at no cost. Main thread only.
class SessionBusProbe final : public QObject {
    Q_OBJECT
public:
    // `answered` runs on the main loop with true when the daemon replied,
    // false when the connection failed; at most once, never after cancel().
    explicit SessionBusProbe(std::function<void(bool)> answered, QObject* parent = nullptr);
    ~SessionBusProbe() override;
    SessionBusProbe(const SessionBusProbe&) = delete;
    SessionBusProbe& operator=(const SessionBusProbe&) = delete;

    // Connects to the socket at `path` and asks. False, with nothing to wait
    // for, when nothing listens there (a dead daemon's file, a daemon
    // between binding and listening).
    bool start(const QString& path);
    void cancel();

    // Whether D-Bus would find a session bus: the address it is given, or
    // the user's bus in the runtime folder. Without either it would try to
    // start one for the display (autolaunch), which a launch without a bus
    // must not. Any thread.
    static bool sessionBusNamed();

private:
    void readable();

    std::function<void(bool)> answered_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tavvik
