#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <string>

class QSocketNotifier;

namespace tavvik {

// The process's life from main's first line to its end, and every way it
// ends: each says at most one line on standard error, chosen here from the
// phase main has reached, with write(2), then _exit, so that no destructor
// runs that would wait for a display or a sound server that has stopped
// answering. One supervisor thread of its own waits on the signal pipe
// (SIGTERM, SIGINT, SIGHUP: a logout, Ctrl+C in a terminal, kill) and on the
// next deadline, so that a main thread stuck inside a library still ends in
// time. install() and the phase on the main thread; the ways out from any.
class ProcessLifetime {
public:
    enum class Phase {
        // The command line, then the platform connecting to its display: a
        // signal ends the process at once, with status 0.
        starting,
        // The platform is up and the window is being made and shown: a
        // signal ends the process through the main loop, as Quit does,
        // bounded by the teardown limit; a display that goes away never
        // answered as one ("closed the connection").
        shown,
        // The window has been shown on its display: one that goes away is
        // "lost".
        running,
        // The main loop has returned: the teardown has its limit.
        ending,
    };

    struct Limits {
        // How long a display that took the connection gets to answer while
        // the platform starts: far past any real one, even on a busy machine.
        std::chrono::milliseconds displayAnswer{5000};
        // How long a signal, or the end of the loop, leaves the teardown
        // before the process ends without it: past a healthy display's and
        // sound server's. Zero: no limit.
        std::chrono::milliseconds teardown{1500};
    };

    // The displays the platform's start will try, as the lines name them:
    // the platforms in turn ("wayland;xcb", as QT_QPA_PLATFORM names them)
    // and the X and Wayland display names it was given.
    struct Displays {
        QString platforms;
        QString xDisplay;
        QString waylandDisplay;
    };

    // The status when no window can be opened or the display is lost.
    static constexpr int displayFailureStatus = 1;

    ProcessLifetime() = delete;

    // First of all in main, before any other thread exists: keeps a handle
    // on standard error as it is now, so that the line reaches it even while
    // something else holds the descriptor, catches the signals (one that
    // comes before the loop watches waits in the pipe), and starts the
    // supervisor. Only the first call does anything. False if the signal
    // pipe cannot be made: the signals then keep their default action.
    static bool install();
    static bool install(Limits limits);

    // Moves to `phase`; never back. Once past starting, an exit() with a
    // status other than 0, from any thread (Qt's platform plugins call it
    // when the display goes away), ends the process with the line of a lost
    // display: no destructor runs. An exit with status 0 goes on as usual.
    static void setPhase(Phase phase);
    // The loop has returned with `status`: Phase::ending, and the process
    // ends with `status` once the teardown limit has passed.
    static void beginEnding(int status);

    // Around the QApplication's construction, where Qt connects to the
    // display. Qt's messages are kept as the reasons for a failure, and the
    // process's standard error is caught (libX11 prints its own refusal
    // there) unless the environment asks for Qt's messages. A display that
    // has not answered by the limit ends the process.
    static void beginPlatformStart(const Displays& displays);
    static void endPlatformStart();
    // How the lines name the display the window goes on once shown there,
    // as QtMessageRouter::displayName() makes it.
    static void setDisplay(const QString& display);

    // Something Qt said: kept while the platform starts. Any thread.
    static void heard(const QString& qtMessage);

    // The ways out that are not a clean end. Any thread.
    // The display's connection is gone.
    [[noreturn]] static void displayLost();
    // Qt's platform failed (its fatal message).
    [[noreturn]] static void platformFailed();

    // Writes `line` (nothing if empty) and ends the process with `status`.
    // Whoever comes first ends the process; a later caller, on any thread,
    // waits for that end and never returns.
    [[noreturn]] static void now(int status, const std::string& line);

    // Runs `onSignal` on the main loop for every caught signal, the waiting
    // ones included, once the phase is past starting. Needs the
    // QCoreApplication and install().
    class SignalWatcher final : public QObject {
    public:
        explicit SignalWatcher(std::function<void()> onSignal, QObject* parent = nullptr);

    private:
        void drain();

        std::function<void()> onSignal_;
        QSocketNotifier* notifier_ = nullptr;
    };
};

} // namespace tavvik
