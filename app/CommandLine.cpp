/*
 * Turns the argument list and the environment into a decision to run, print or refuse, without
 * printing or exiting itself. parse() yields an Outcome; for a run, its platform and display feed
 * missingDisplay() and platformsToTry(), which weigh them against the environment. No state is
 * kept between calls. Refusal reasons pass through named(), which shortens them and replaces
 * control characters.
 */
#include "app/CommandLine.h"

#include "app/ApplicationInfo.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QtGlobal>

namespace tavvik {

namespace {

// The options QGuiApplication and QApplication take for themselves; they are
// known here only so that they are not refused.
const char* const qtOptionsWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "name",          "style",
    "stylesheet",      "qmljsdebugger",
};
// These take no value, so a word after one counts as a positional argument: "-reverse xcb" is
// refused because of "xcb".
const char* const qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// A refused argument is named, never echoed whole: at most this many
// characters of it, on one line.
constexpr qsizetype longestNamedArgument = 40;
// Longer than the limit for one argument, because a whole sentence from Qt has to fit.
constexpr qsizetype longestReason = 120;

// Works on its own copy. Control characters such as newline and escape become "?" one for one, so
// the length tested afterwards is unchanged. With the default limit, 40 characters pass whole,
// while 41 become the first 40 and an ellipsis.
QString named(QString argument, qsizetype limit = longestNamedArgument)
{
    for (QChar& c : argument) {
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char('?');
        }
    }
    if (argument.size() > limit) {
        argument = argument.left(limit) + QStringLiteral("…");
    }
    return argument;
}

QString withNewline(QString text)
{
    if (!text.endsWith(QLatin1Char('\n'))) {
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace

// Errors are settled before any option is acted on, so "--help" beside an unknown option is
// refused rather than answered. When both are given, help wins over version.
CommandLine::Outcome CommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Qt spells its own options with one dash (-platform xcb); -h and -v
    // are then names of their own.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, {});
    parser.addOption(help);
    parser.addOption(version);
    for (const char* name : qtOptionsWithValue) {
        // The value name makes the parser consume the next argument. Without it, the "xcb" of
        // "-platform xcb" would be left as a positional argument and refused.
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), {}, QStringLiteral("value")));
    }
    for (const char* name : qtFlags) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    }

    const QString program = ApplicationInfo::commandName;
    // Both texts go into one arg() call, which fills the places in a single pass: a "%1" typed by
    // the user inside the reason stays as it is.
    const auto refuse = [&](const QString& reason) {
        return Outcome{Action::refuse,
                       QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, reason),
                       usageErrorStatus,
                       {},
                       {}};
    };
    // Qt expects the executable's name first and skips it. An empty list is replaced by that name
    // alone, which then parses as a plain run.
    if (!parser.parse(arguments.isEmpty() ? QStringList{program} : arguments)) {
        // Qt's text quotes the argument whole; only known names are short.
        if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
            return refuse(QStringLiteral("Unknown option '%1'.").arg(named(unknown.front())));
        }
        // Reached when a known option is misused, such as "-platform" as the last word with no
        // value after it.
        return refuse(named(parser.errorText(), longestReason));
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refuse(
            QStringLiteral("unexpected argument '%1'").arg(named(parser.positionalArguments().front())));
    }
    if (parser.isSet(help)) {
        return {Action::showHelp, helpText(), 0, {}, {}};
    }
    if (parser.isSet(version)) {
        return {Action::showVersion, versionText(), 0, {}, {}};
    }
    Outcome run;
    // An option that was not given yields an empty string, which the two functions below read as
    // absent. If it is repeated, the last value counts.
    run.platform = parser.value(QStringLiteral("platform"));
    run.display = parser.value(QStringLiteral("display"));
    return run;
}

QString CommandLine::missingDisplay(const Outcome& outcome)
{
    // A variable set to an empty string counts as unset. Any one non-empty setting is enough to
    // return no reason; whether that display can be reached is not tested here.
    if (!outcome.platform.isEmpty() || !outcome.display.isEmpty() ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return {};
    }
    return QStringLiteral("%1: cannot open a window: no display to show it on (DISPLAY is not set)\n")
        .arg(ApplicationInfo::commandName);
}

// The first source that has an answer wins. An explicit choice is returned unaltered, so it may
// itself be a list separated by semicolons.
QString CommandLine::platformsToTry(const Outcome& outcome)
{
    if (!outcome.platform.isEmpty()) {
        return outcome.platform;
    }
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return qEnvironmentVariable("QT_QPA_PLATFORM");
    }
    const QString session = qEnvironmentVariable("XDG_SESSION_TYPE");
    // Tested before WAYLAND_DISPLAY, so an x11 session gives "xcb" even when that variable is set.
    if (session == QStringLiteral("x11")) {
        return QStringLiteral("xcb");
    }
    // A session type of "tty", or none, still gets Wayland first if WAYLAND_DISPLAY is set;
    // otherwise it falls through to "xcb" alone.
    if (session == QStringLiteral("wayland") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return QStringLiteral("wayland;xcb");
    }
    return QStringLiteral("xcb");
}

QString CommandLine::helpText()
{
    return withNewline(QStringLiteral("Usage: %1 [options]\n"
                                      "A desktop metronome: one small window that clicks on every beat.\n"
                                      "\n"
                                      "Options:\n"
                                      "  -h, --help     Show this help and exit.\n"
                                      "  -v, --version  Show the version and exit.\n"
                                      "\n"
                                      "Qt's standard options, such as -platform, -display and -style, are "
                                      "accepted too.\n"
                                      "In the window: space starts and stops, the up and down arrows change "
                                      "the tempo.")
                           .arg(ApplicationInfo::commandName));
}

QString CommandLine::versionText()
{
    // One dictionary serves both values, and each falls back separately: short version "2.1" with
    // an empty build number prints "tavvik 2.1 (1)".
    const ApplicationInfo::Dictionary info = ApplicationInfo::infoDictionary();
    // Then the copyright and licence, as GNU programs put them.
    return QStringLiteral("%1 %2 (%3)\n"
                          "Copyright (C) 2026 The Tavvik developers.\n"
                          "License MIT: <https://spdx.org/licenses/MIT.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n")
        .arg(ApplicationInfo::commandName, ApplicationInfo::shortVersion(info),
             ApplicationInfo::buildNumber(info));
}

} // namespace tavvik
