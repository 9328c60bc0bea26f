/*
 * Sits between Qt's message handler and the user: it passes Qt's messages to a listener and words
 * the single line that says why a window could not be opened or was lost. route() sees each
 * message and reports it as heard, as a fatal failure or as a lost display. The line builders work
 * later, from the messages collected, and recognise them by Qt's English wording; text they do not
 * know falls through to a more general reason. The handler's state is file-wide and has no lock,
 * so install() belongs before other threads log.
 */
#include "app/QtMessageRouter.h"

#include "app/ApplicationInfo.h"

#include <QRegularExpression>
#include <QtGlobal>

namespace tavvik {

namespace {

// Long enough for any real display name or plugin; a garbage one is cut.
constexpr qsizetype longestQuotedValue = 60;
// A display's name may be a socket's whole path.
constexpr qsizetype longestDisplayName = 108;
// Counted before the ellipsis and the newline, so a cut line has 402 characters.
constexpr qsizetype longestLine = 400;

QtMessageHandler previousHandler = nullptr;
bool passMessagesOn = false;
QtMessageRouter::Listener listener;

// Keeps foreign text on one line and free of terminal control codes: a newline or an escape
// character becomes a question mark. The limit leaves out the ellipsis, so 75 characters with a
// limit of 60 come back as 61.
QString printable(QString text, qsizetype limit)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = QLatin1Char('?');
        }
    }
    if (text.size() > limit) {
        text = text.left(limit) + QStringLiteral("…");
    }
    return text;
}

// The value is cut before the quotes go on, so a shortened one still has its closing quote.
QString quoted(const QString& value, qsizetype limit = longestQuotedValue)
{
    return QLatin1Char('"') + printable(value, limit) + QLatin1Char('"');
}

// The first line with anything on it, trimmed; empty if there is none. Blank lines ahead of the
// text are skipped.
QString firstLine(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty()) {
            return line.trimmed();
        }
    }
    return {};
}

// Undoes withCategory() for Qt's own categories, so that the patterns can be anchored at the
// start: "qt.qpa.xcb: could not connect" becomes "could not connect". The prefix needs at least
// one dotted part, so "qt: " stays.
QString withoutCategory(const QString& message)
{
    static const QRegularExpression category(QStringLiteral("^qt(\\.[a-z0-9_]+)+: "));
    QString text = message;
    return text.remove(category);
}

// Messages logged without a category carry the name "default", which would tell the reader
// nothing.
QString withCategory(const QMessageLogContext& context, const QString& message)
{
    const char* category = context.category;
    if (!category || qstrcmp(category, "default") == 0) {
        return message;
    }
    return QString::fromLatin1(category) + QStringLiteral(": ") + message;
}

void route(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (passMessagesOn && previousHandler) {
        previousHandler(type, context, message);
    }
    // Comes before failed(), so that a listener collecting messages already holds the fatal one
    // when it is told of the failure.
    if (listener.heard) {
        listener.heard(withCategory(context, message));
    }
    // Qt aborts the process once the handler returns from a fatal message, so failed() is the last
    // chance to end it another way.
    if (type == QtFatalMsg) {
        if (listener.failed) {
            listener.failed();
        }
        return;
    }
    // When messages are passed on, the previous handler has already been given Qt's own words and
    // the loss is not reported here.
    if (listener.displayLost && !passMessagesOn && QtMessageRouter::saysDisplayLost(message)) {
        listener.displayLost();
    }
}

} // namespace

// Compares beginnings only, so the details Qt adds after these words, such as an error number, do
// not matter.
bool QtMessageRouter::saysDisplayLost(const QString& qtMessage)
{
    const QString text = withoutCategory(qtMessage);
    return text.startsWith(QStringLiteral("The X11 connection broke")) ||
           text.startsWith(QStringLiteral("The Wayland connection broke")) ||
           text.startsWith(QStringLiteral("The Wayland connection experienced a fatal error"));
}

bool QtMessageRouter::messagesRequested()
{
    // The two tests differ: QT_LOGGING_RULES counts even when set to nothing, QT_DEBUG_PLUGINS
    // only with a value, and "0" is one.
    return qEnvironmentVariableIsSet("QT_LOGGING_RULES") || !qEnvironmentVariableIsEmpty("QT_DEBUG_PLUGINS");
}

void QtMessageRouter::install(Listener heardBy)
{
    // The listener and the flag are set before the handler goes in, because route() may run from
    // that moment on. The environment is read just this once for routing.
    listener = heardBy;
    passMessagesOn = messagesRequested();
    previousHandler = qInstallMessageHandler(route);
}

// Collects the reasons in the order Qt gave them and falls back step by step: known messages, then
// plugins that failed without a reason, then the library's own output, then a general sentence.
// "qt.qpa.xcb: could not connect to display :7" with no library output ends as: cannot open a
// window: cannot connect to X display ":7".
QString QtMessageRouter::platformFailureLine(const QStringList& qtMessages, const QString& libraryOutput)
{
    // The space is optional because firstLine() trims it away when no display name follows.
    static const QRegularExpression x11(QStringLiteral("^could not connect to display ?(.*)$"));
    static const QRegularExpression wayland(QStringLiteral("^Failed to create wl_display \\((.*)\\)$"));
    static const QRegularExpression missingPlugin(
        QStringLiteral("^Could not find the Qt platform plugin \"(.*)\" in"));
    static const QRegularExpression failedPlugin(
        QStringLiteral("^Could not load the Qt platform plugin \"(.*)\" in .* even though it was found"));

    const QString libraryReason = firstLine(libraryOutput);
    QStringList reasons;
    QStringList failedPlugins;
    // Qt may report the same failure more than once; a reason already listed is not repeated.
    const auto add = [&reasons](const QString& reason) {
        if (!reasons.contains(reason)) {
            reasons.append(reason);
        }
    };
    for (const QString& message : qtMessages) {
        const QString text = firstLine(withoutCategory(message));
        if (const auto x11Match = x11.match(text); x11Match.hasMatch()) {
            const QString display = x11Match.captured(1);
            if (display.isEmpty()) {
                add(QStringLiteral("no X display to show it on (DISPLAY is not set)"));
            } else if (!libraryReason.isEmpty()) {
                // The library's output is tied to the X display here because libX11 prints its
                // refusal itself, outside Qt's messages.
                add(QStringLiteral("X display %1 refused the connection: %2")
                        .arg(quoted(display), printable(libraryReason, longestQuotedValue * 2)));
            } else {
                add(QStringLiteral("cannot connect to X display %1").arg(quoted(display)));
            }
        } else if (const auto waylandMatch = wayland.match(text); waylandMatch.hasMatch()) {
            // Qt's message does not name the display, so the name is worked out as libwayland
            // does, with "wayland-0" as the default.
            const QString name = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                     ? QStringLiteral("wayland-0")
                                     : qEnvironmentVariable("WAYLAND_DISPLAY");
            add(QStringLiteral("cannot connect to Wayland display %1 (%2)")
                    .arg(quoted(name), printable(waylandMatch.captured(1), longestQuotedValue)));
        } else if (const auto missingMatch = missingPlugin.match(text); missingMatch.hasMatch()) {
            add(QStringLiteral("Qt has no platform plugin %1").arg(quoted(missingMatch.captured(1))));
        } else if (const auto failedMatch = failedPlugin.match(text); failedMatch.hasMatch()) {
            // Held back, since this message only says that the plugin failed; it is used when no
            // better reason turns up.
            failedPlugins.append(failedMatch.captured(1));
        }
    }
    // A plugin that failed without saying why is named on its own.
    if (reasons.isEmpty()) {
        for (const QString& plugin : failedPlugins) {
            add(QStringLiteral("the Qt platform plugin %1 could not be started").arg(quoted(plugin)));
        }
    }
    if (reasons.isEmpty() && !libraryReason.isEmpty()) {
        add(printable(libraryReason, longestQuotedValue * 2));
    }
    if (reasons.isEmpty()) {
        add(QStringLiteral("no Qt platform plugin could be started"));
    }
    // Both values go into one arg() call, which does not look for place markers in the inserted
    // text. Chained calls would replace a "%2" that came from a message.
    const QString line = QStringLiteral("%1: cannot open a window: %2")
                             .arg(ApplicationInfo::commandName, reasons.join(QStringLiteral("; ")));
    // The newline is added after printable(), which would turn it into a question mark.
    return printable(line, longestLine) + QLatin1Char('\n');
}

// With platforms "wayland;xcb" and a "Failed to create wl_display" message, wayland is passed over
// and the X display is named. If both have failed, or the list holds neither, the answer is "the
// display".
QString QtMessageRouter::startingDisplay(const QStringList& qtMessages, const QString& platforms,
                                         const QString& xDisplay, const QString& waylandDisplay)
{
    // Qt tries the platforms in turn: the one it is at is the first that
    // has not said it failed.
    bool xFailed = false;
    bool waylandFailed = false;
    for (const QString& message : qtMessages) {
        const QString text = firstLine(withoutCategory(message));
        xFailed = xFailed || text.startsWith(QStringLiteral("could not connect to display"));
        waylandFailed = waylandFailed || text.startsWith(QStringLiteral("Failed to create wl_display"));
    }
    const QStringList names = platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& entry : names) {
        // Drops plugin arguments: "xcb:option" is compared as "xcb".
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        // Wayland is matched by prefix, to take in variants such as "wayland-egl"; they share one
        // failure flag.
        if ((name.startsWith(QStringLiteral("wayland")) && !waylandFailed) ||
            (name == QStringLiteral("xcb") && !xFailed)) {
            return displayName(name, xDisplay, waylandDisplay);
        }
    }
    return QStringLiteral("the display");
}

QString QtMessageRouter::noAnswerLine(const QStringList& qtMessages, const QString& platforms,
                                      const QString& xDisplay, const QString& waylandDisplay, int seconds)
{
    const QString line =
        QStringLiteral("%1: cannot open a window: %2 did not answer in %3 seconds")
            .arg(ApplicationInfo::commandName,
                 startingDisplay(qtMessages, platforms, xDisplay, waylandDisplay), QString::number(seconds));
    return printable(line, longestLine) + QLatin1Char('\n');
}

QString QtMessageRouter::closedLine(const QStringList& qtMessages, const QString& platforms,
                                    const QString& xDisplay, const QString& waylandDisplay)
{
    const QString line = QStringLiteral("%1: cannot open a window: %2 closed the connection")
                             .arg(ApplicationInfo::commandName,
                                  startingDisplay(qtMessages, platforms, xDisplay, waylandDisplay));
    return printable(line, longestLine) + QLatin1Char('\n');
}

// An empty Wayland name becomes "wayland-0", while an empty X name is shown as empty quotes, as X
// has no default to fall back on.
QString QtMessageRouter::displayName(const QString& platform, const QString& xDisplay,
                                     const QString& waylandDisplay)
{
    if (platform.startsWith(QStringLiteral("wayland"))) {
        return QStringLiteral("Wayland display %1")
            .arg(quoted(waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay,
                        longestDisplayName));
    }
    if (platform == QStringLiteral("xcb")) {
        return QStringLiteral("X display %1").arg(quoted(xDisplay, longestDisplayName));
    }
    return QStringLiteral("the display");
}

// Expects a name already worded and quoted as displayName() makes it, so it is not quoted again.
QString QtMessageRouter::displayLostLine(const QString& display)
{
    const QString line =
        QStringLiteral("%1: lost the connection to %2")
            .arg(ApplicationInfo::commandName, display.isEmpty() ? QStringLiteral("the display") : display);
    return printable(line, longestLine) + QLatin1Char('\n');
}

} // namespace tavvik
