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
        QTest::addColumn<QStringList>("qtMessages");
        QTest::addColumn<QString>("libraryOutput");
        QTest::addColumn<QString>("line");
        const QString xcbFailed = QStringLiteral(
            "qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.");
        const QString fatal =
            QStringLiteral("This application failed to start because no Qt platform plugin could "
                           "be initialized. Reinstalling the application may fix this problem.\n\n"
                           "Available platform plugins are: offscreen, xcb, wayland.\n");
        QTest::newRow("unreachable") << QStringList{"qt.qpa.xcb: could not connect to display :99", xcbFailed,
                                                    fatal}
                                     << QString()
                                     << "tavvik: cannot open a window: cannot connect to X display \":99\"\n";
        QTest::newRow("refused") << QStringList{"qt.qpa.xcb: could not connect to display :7", xcbFailed,
                                                fatal}
                                 << "Authorization required, but no authorization protocol specified\n\n"
                                 << "tavvik: cannot open a window: X display \":7\" refused the connection: "
                                    "Authorization required, but no "
                                    "authorization protocol specified\n";
        QTest::newRow("unset")
            << QStringList{"qt.qpa.xcb: could not connect to display ", xcbFailed, fatal} << QString()
            << "tavvik: cannot open a window: no X display to show it on (DISPLAY is not set)\n";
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
        qputenv("WAYLAND_DISPLAY", "/run/user/1000/wayland-9");
        const QString line =
            QtMessageRouter::platformFailureLine({"Failed to create wl_display (No such file or directory)",
                                                  "qt.qpa.plugin: Could not load the Qt platform plugin "
                                                  "\"wayland\" in \"\" even though it was found.",
                                                  "qt.qpa.xcb: could not connect to display :5"},
                                                 {});
        qunsetenv("WAYLAND_DISPLAY");
        QCOMPARE(line, QStringLiteral(
                           "tavvik: cannot open a window: cannot connect to Wayland display "
                           "\"/run/user/1000/wayland-9\" (No such file or directory); cannot connect to X "
                           "display \":5\"\n"));
    }

    void aLostDisplayIsOneLine()
    {
        QCOMPARE(
            QtMessageRouter::displayLostLine("The Wayland connection broke. Did the Wayland compositor die?"),
            QStringLiteral(
                "tavvik: lost the connection to the display: The Wayland connection broke. Did the Wayland "
                "compositor die?\n"));
        const QString long_ =
            QtMessageRouter::displayLostLine(QString(2000, QLatin1Char('x')) + "\nsecond line");
        QVERIFY(long_.size() < 420);
        QCOMPARE(long_.count('\n'), 1);
    }
};

QTEST_APPLESS_MAIN(QtMessageRouterTest)
#include "QtMessageRouterTest.moc"
