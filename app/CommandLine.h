#pragma once

#include <QString>
#include <QStringList>

namespace tavvik {

// Reads the program's command line before any window exists, so that
// --help and --version work without a display. Qt's own options (-platform,
// -display, -style, ...) pass through to the QApplication. Any thread.
class CommandLine {
public:
    enum class Action { run, showHelp, showVersion, refuse };

    struct Outcome {
        Action action = Action::run;
        // What to print: the help or the version for stdout, or the reason
        // for refusing, for stderr; each ends with a newline.
        QString text;
        int exitStatus = 0;
        // Qt's -platform option, when given: then no display may be needed.
        QString platform;
        // Qt's -display option, when given: the X display to use instead of DISPLAY.
        QString display;
    };

    // Status when there is no display to open the window on.
    static constexpr int noDisplayStatus = 1;

    // Status for a command line the program does not understand.
    static constexpr int usageErrorStatus = 2;

    CommandLine() = delete;

    // `arguments` as the process got them, the program's name first.
    static Outcome parse(const QStringList& arguments);

    // The reason the window cannot open, or empty: with no -platform, no
    // -display, no QT_QPA_PLATFORM and neither DISPLAY nor WAYLAND_DISPLAY
    // there is nothing to connect to.
    static QString missingDisplay(const Outcome& outcome);

    // The platforms Qt tries in turn for this command line and environment,
    // as QT_QPA_PLATFORM names them: -platform, QT_QPA_PLATFORM, the
    // session's type, else Wayland first when WAYLAND_DISPLAY is set.
    static QString platformsToTry(const Outcome& outcome);

    static QString helpText();
    static QString versionText();
};

} // namespace tavvik
