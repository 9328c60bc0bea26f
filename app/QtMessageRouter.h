#pragma once

#include <QString>
#include <QStringList>

namespace tavvik {

// Keeps Qt's own messages (and what the display libraries print while Qt
// connects) off the terminal in a session that goes right, and turns a
// display or platform that cannot be opened, or one that is lost, into one
// clear line and status 1 instead of Qt's abort or exit, ending the process
// through ProcessEnd from whichever thread says it first. The environment
// can still ask for Qt's messages: QT_LOGGING_RULES or QT_DEBUG_PLUGINS.
// Main thread for install, the start-up pair and the handler's start-up
// part; Qt may call the handler, and the line makers, from any thread.
class QtMessageRouter {
public:
    // The status when the window cannot be opened or the display is lost.
    static constexpr int displayFailureStatus = 1;

    QtMessageRouter() = delete;

    // Installs the message handler; before the QApplication is made.
    static void install();

    // Around the QApplication's construction, where Qt connects to the
    // display: Qt's warnings are kept as the reasons for a failure, and the
    // process's standard error is caught, since libX11 prints its own refusal
    // there. If the platform fails in between, the process ends in the handler
    // with one line and displayFailureStatus.
    static void beginPlatformStart();
    static void endPlatformStart();

    // True when the environment asks to see Qt's messages.
    static bool messagesRequested();

    // The one line (ending with a newline) for a platform that could not be
    // started, from what Qt said meanwhile (category prefix included, as
    // "qt.qpa.xcb: could not connect to display :9") and what the libraries
    // printed.
    static QString platformFailureLine(const QStringList& qtMessages, const QString& libraryOutput);
    // The one line for a platform whose display accepted the connection and
    // then said nothing for `seconds`: from what Qt said meanwhile, the
    // platforms it tries in turn ("wayland;xcb", as QT_QPA_PLATFORM names
    // them) and the display names it was given.
    static QString noAnswerLine(const QStringList& qtMessages, const QString& platforms,
                                const QString& xDisplay, const QString& waylandDisplay, int seconds);
    // The display that Qt is connecting to, named as displayName() does,
    // from what Qt said so far and what it tries (see noAnswerLine).
    static QString startingDisplay(const QStringList& qtMessages, const QString& platforms,
                                   const QString& xDisplay, const QString& waylandDisplay);
    // The one line for a display that took the connection and closed it
    // before the platform had started.
    static QString closedLine(const QStringList& qtMessages, const QString& platforms,
                              const QString& xDisplay, const QString& waylandDisplay);
    // What the platform's start will try, for the line of a display that
    // closes the connection meanwhile; any thread.
    static void setStartingDisplays(const QString& platforms, const QString& xDisplay,
                                    const QString& waylandDisplay);
    // What Qt has said so far during the platform's start; any thread.
    static QStringList startMessagesSoFar();
    // Whether Qt's message says the display's connection is gone.
    static bool saysDisplayLost(const QString& qtMessage);
    // How the lines name the display of `platform` (a Qt platform plugin's
    // name) given these display names: `X display ":1"`, `Wayland display
    // "wayland-0"`, or "the display" for any other platform.
    static QString displayName(const QString& platform, const QString& xDisplay,
                               const QString& waylandDisplay);
    // The display the window is on, once the window has been shown there,
    // for the line that says it was lost; any thread.
    static void setDisplay(const QString& display);
    // The one line for a display lost while running, `display` named as
    // displayName() does.
    static QString displayLostLine(const QString& display);
    // The line for a display that went away now: displayLostLine() for the
    // one setDisplay() named, closedLine() before it was shown on. Any thread.
    static QString lossLine();
};

} // namespace tavvik
