/*
 * Checks the one-line messages that QtMessageRouter makes when no window can be opened or a
 * display is lost or silent. The expected texts are compared whole, so a changed word, quote or
 * final newline fails a test. The table of failures feeds one comparison that runs once per row,
 * while the other tests set up their own input. Everything goes through static calls that take
 * strings and return a line; only the Wayland case also sets an environment variable.
 */
#include "app/QtMessageRouter.h"

#include <QtTest>

using namespace tavvik;

class QtMessageRouterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What Qt 6.4 and libX11 say for each display or platform that fails,
    // and the one line the user gets instead.
    void aFailedPlatformIsOneClearLine_data()
    {
        // Each row below must stream its values in this column order: Qt's messages, what a
        // library printed by itself, then the expected line.
        QTest::addColumn<QStringList>("qtMessages");
        QTest::addColumn<QString>("libraryOutput");
        QTest::addColumn<QString>("line");
        // Names the plugin but gives no cause, so it shapes the line only when no message before
        // it tells more.
        const QString xcbFailed = QStringLiteral(
            "qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.");
        // Spans several lines and comes last in the rows that use it; none of its text may reach
        // the user's line.
        const QString fatal =
            QStringLiteral("This application failed to start because no Qt platform plugin could "
                           "be initialized. Reinstalling the application may fix this problem.\n\n"
                           "Available platform plugins are: offscreen, xcb, wayland.\n");
        QTest::newRow("unreachable") << QStringList{"qt.qpa.xcb: could not connect to display :99", xcbFailed,
                                                    fatal}
                                     << QString()
                                     << "tavvik: cannot open a window: cannot connect to X display \":99\"\n";
        // The same Qt message as for an unreachable display; only the library output turns "cannot
        // connect" into "refused the connection". Its two trailing newlines shrink to the one that
        // ends the line.
        QTest::newRow("refused") << QStringList{"qt.qpa.xcb: could not connect to display :7", xcbFailed,
                                                fatal}
                                 << "Authorization required, but no authorization protocol specified\n\n"
                                 << "tavvik: cannot open a window: X display \":7\" refused the connection: "
                                    "Authorization required, but no "
                                    "authorization protocol specified\n";
        // The message ends right after "display ", and this empty name is what selects the DISPLAY
        // wording.
        QTest::newRow("unset")
            << QStringList{"qt.qpa.xcb: could not connect to display ", xcbFailed, fatal} << QString()
            << "tavvik: cannot open a window: no X display to show it on (DISPLAY is not set)\n";
        // Of the 500 letters 60 stay, followed by an ellipsis; the control character after them
        // must not show up either.
        QTest::newRow("garbage, cut and on one line")
            << QStringList{"qt.qpa.xcb: could not connect to display " + QString(500, QLatin1Char('g')) +
                               "\x01",
                           xcbFailed, fatal}
            << QString()
            << "tavvik: cannot open a window: cannot connect to X display \"" +
                   QString(60, QLatin1Char('g')) + "…\"\n";
        QTest::newRow("no such plugin")
            << QStringList{"qt.qpa.plugin: Could not find the Qt platform plugin \"bogus\" in \"\"", fatal}
            << QString() << "tavvik: cannot open a window: Qt has no platform plugin \"bogus\"\n";
        QTest::newRow("a plugin that fails without a reason")
            << QStringList{xcbFailed, fatal} << QString()
            << "tavvik: cannot open a window: the Qt platform plugin \"xcb\" could not be started\n";
        QTest::newRow("only Qt's fatal line")
            << QStringList{fatal} << QString()
            << "tavvik: cannot open a window: no Qt platform plugin could be started\n";
    }

    void aFailedPlatformIsOneClearLine()
    {
        QFETCH(QStringList, qtMessages);
        QFETCH(QString, libraryOutput);
        QFETCH(QString, line);
        QCOMPARE(QtMessageRouter::platformFailureLine(qtMessages, libraryOutput), line);
    }

    void bothWaylandAndX11FailuresAreNamed()
    {
        // The Wayland message holds a reason but no display name, so the expected name can only
        // come from this variable. The X message brings its own ":5".
        qputenv("WAYLAND_DISPLAY", "/run/user/1000/wayland-9");
        const QString line =
            QtMessageRouter::platformFailureLine({"Failed to create wl_display (No such file or directory)",
                                                  "qt.qpa.plugin: Could not load the Qt platform plugin "
                                                  "\"wayland\" in \"\" even though it was found.",
                                                  "qt.qpa.xcb: could not connect to display :5"},
                                                 {});
        // Unset before the comparison, because a failing QCOMPARE returns at once and would leave
        // the variable set for later tests.
        qunsetenv("WAYLAND_DISPLAY");
        QCOMPARE(line, QStringLiteral(
                           "tavvik: cannot open a window: cannot connect to Wayland display "
                           "\"/run/user/1000/wayland-9\" (No such file or directory); cannot connect to X "
                           "display \":5\"\n"));
    }

    // The lost line and the one for a display that never answered name the
    // display as the platform reaches it.
    void aLostOrSilentDisplayIsNamedInOneLine()
    {
        // The platform decides which name counts: "xcb" takes ":81" although a Wayland name is
        // given too.
        QCOMPARE(QtMessageRouter::displayLostLine(QtMessageRouter::displayName("xcb", ":81", "wayland-1")),
                 QStringLiteral("tavvik: lost the connection to X display \":81\"\n"));
        // With an empty Wayland name the line falls back to "wayland-0", not to the X name.
        QCOMPARE(QtMessageRouter::displayLostLine(QtMessageRouter::displayName("wayland", ":81", "")),
                 QStringLiteral("tavvik: lost the connection to Wayland display \"wayland-0\"\n"));
        QCOMPARE(QtMessageRouter::displayLostLine(QString()),
                 QStringLiteral("tavvik: lost the connection to the display\n"));
        // An overlong name with a newline inside must still give a short line whose only newline
        // is the final one.
        const QString long_ = QtMessageRouter::displayLostLine(
            QtMessageRouter::displayName("xcb", QString(2000, 'x') + "\n", ""));
        QVERIFY(long_.size() < 420);
        QCOMPARE(long_.count('\n'), 1);

        const QString silentX =
            "tavvik: cannot open a window: X display \":9\" did not answer in 5 seconds\n";
        const QString silentWayland =
            "tavvik: cannot open a window: Wayland display \"/run/w\" did not answer in 5 seconds\n";
        QCOMPARE(QtMessageRouter::noAnswerLine({}, "xcb", ":9", "/run/w", 5), silentX);
        // In a list the first platform is the one being waited for, so Wayland is named here
        // although xcb follows.
        QCOMPARE(QtMessageRouter::noAnswerLine({}, "wayland;xcb", ":9", "/run/w", 5), silentWayland);
        QCOMPARE(QtMessageRouter::noAnswerLine({}, "wayland-egl", ":9", "/run/w", 5), silentWayland);
        // Wayland refused, so the one Qt waits for is the X display after it.
        QCOMPARE(QtMessageRouter::noAnswerLine({"Failed to create wl_display (Connection refused)"},
                                               "wayland;xcb", ":9", "/run/w", 5),
                 silentX);
        // Neither an X nor a Wayland platform, so the line names no display even though both names
        // are passed.
        QCOMPARE(QtMessageRouter::noAnswerLine({}, "eglfs", ":9", "/run/w", 5),
                 QStringLiteral("tavvik: cannot open a window: the display did not answer in 5 seconds\n"));
    }
};

// Runs without an application object, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(QtMessageRouterTest)
#include "QtMessageRouterTest.moc"
