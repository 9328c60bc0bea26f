#pragma once

#include <QString>
#include <QStringList>

namespace tavvik {

// Keeps Qt's own messages off the terminal in a session that goes right,
// and hands the ones that matter to a listener: every message while the
// platform starts (the reasons for a failure), a display whose connection is
// gone, and Qt's fatal message, instead of Qt's abort or exit. The
// environment can still ask for Qt's messages: QT_LOGGING_RULES or
// QT_DEBUG_PLUGINS. Beside it, the pure functions that make the lines the
// process ends with. install on the main thread; Qt may call the handler,
// and so the listener, from any thread; the line makers from any thread.
class QtMessageRouter {
public:
    // What the handler tells. Each may be called from any of Qt's threads.
    struct Listener {
        // Every message, as "category: text" ("qt.qpa.xcb: could not
        // connect to display :9"), before anything else is done with it.
        void (*heard)(const QString& message) = nullptr;
        // Qt said that the display's connection is gone, and would end the
        // process itself next, from whichever of its threads saw it first
        // (never told while the environment asks for Qt's messages).
        void (*displayLost)() = nullptr;
        // Qt's fatal message: its platform failed; Qt aborts if this returns.
        void (*failed)() = nullptr;
    };

    QtMessageRouter() = delete;

    // Installs the message handler; before the QApplication is made.
    static void install(Listener listener);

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
    // Whether Qt's message says the display's connection is gone.
    static bool saysDisplayLost(const QString& qtMessage);
    // How the lines name the display of `platform` (a Qt platform plugin's
    // name) given these display names: `X display ":1"`, `Wayland display
    // "wayland-0"`, or "the display" for any other platform.
    static QString displayName(const QString& platform, const QString& xDisplay,
                               const QString& waylandDisplay);
    // The one line for a display lost while running, `display` named as
    // displayName() does.
    static QString displayLostLine(const QString& display);
};

} // namespace tavvik
