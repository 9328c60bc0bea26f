#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tavvik {

// Turns SIGTERM, SIGINT and SIGHUP (a session logging out, Ctrl+C in a
// terminal) into a call on the main loop, so that the program ends as Quit
// ends it. The handler only writes one byte to a pipe, which is
// async-signal-safe; the loop reads it. Main thread only.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on; one that arrives before a watcher
    // exists waits in the pipe. False if the pipe cannot be made, and then
    // the signals keep their default action.
    static bool install();

    // Runs `onSignal` on the main loop for every caught signal, the waiting
    // ones included. Needs the QCoreApplication and install().
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void drain();

    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tavvik
