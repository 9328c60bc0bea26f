#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QSocketNotifier;

namespace tavvik {

// Turns SIGTERM, SIGINT and SIGHUP (a session logging out, Ctrl+C in a
// terminal) into a call on the main loop, so that the program ends as Quit
// ends it. The handler only writes one byte to a pipe, which is
// async-signal-safe; a thread of its own passes it on to the loop, and can
// end the process itself when the loop does not (endProcessWithin). Main
// thread only.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on; one that arrives before a watcher
    // exists waits in the pipe. False if the pipe cannot be made, and then
    // the signals keep their default action.
    static bool install();

    // From now on the first signal also gives the process `grace` to end:
    // past that, ProcessEnd ends it with status 0, for a main thread stuck
    // in a library (a display that stopped answering). A signal while no
    // watcher exists (the platform still starting) ends it at once. Before
    // or after install(); needs ProcessEnd::install().
    static void endProcessWithin(std::chrono::milliseconds grace);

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
