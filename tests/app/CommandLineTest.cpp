/*
 * Checks how CommandLine::parse turns an argument list into an outcome made of an action, an exit
 * status, a text and a platform name. A table drives one test function, which compares action and
 * status for every row and then judges the text by the kind of action. Further tests compare the
 * whole version text, look for option names in the help, and hand parse results on to
 * missingDisplay. No application object is created here, so all of this has to work before a
 * QApplication exists.
 */
#include "app/CommandLine.h"

#include "tests/support/ScopedEnvironmentVariable.h"

#include <QtTest>

#include <optional>

using namespace tavvik;

// Lets the enum travel through QVariant, which the table columns and QFETCH use. The macro
// specialises a template, so it stands at global scope and ahead of the first use.
Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds this table by the _data suffix and runs the function of the same name once for
    // each row.
    void answersAsCommandLineProgramsDo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<int>("exitStatus");
        // Only the beginning of the text is compared, so a row fixes as much of the wording as it
        // spells out.
        QTest::addColumn<QString>("textStart");
        using Action = CommandLine::Action;
        // For rows that fix only the program name in front and leave the rest of the message open.
        const QString refusal = QStringLiteral("tavvik: ");
        QTest::newRow("nothing") << QStringList{"tavvik"} << Action::run << 0 << "";
        // Here even the program name is absent, so parse cannot count on a first element.
        QTest::newRow("no arguments at all") << QStringList{} << Action::run << 0 << "";
        QTest::newRow("--help") << QStringList{"tavvik", "--help"} << Action::showHelp << 0
                                << "Usage: tavvik";
        QTest::newRow("-h") << QStringList{"tavvik", "-h"} << Action::showHelp << 0 << "Usage: tavvik";
        // The literals and macros are joined at compile time. As the newline is included, this row
        // fixes the complete first line.
        QTest::newRow("--version") << QStringList{"tavvik", "--version"} << Action::showVersion << 0
                                   << "tavvik " TAVVIK_EXPECTED_SHORT_VERSION
                                      " (" TAVVIK_EXPECTED_BUILD_NUMBER ")\n";
        QTest::newRow("-v") << QStringList{"tavvik", "-v"} << Action::showVersion << 0 << "tavvik ";
        // Version stands first on purpose: the result then shows that help has precedence, not
        // that the first option is taken.
        QTest::newRow("help wins over version")
            << QStringList{"tavvik", "--version", "--help"} << Action::showHelp << 0 << "Usage: tavvik";
        // The message names the option without its value: of --tempo=90 only tempo is left.
        QTest::newRow("unknown long option")
            << QStringList{"tavvik", "--tempo=90"} << Action::refuse << CommandLine::usageErrorStatus
            << "tavvik: Unknown option 'tempo'.";
        QTest::newRow("unknown short option")
            << QStringList{"tavvik", "-x"} << Action::refuse << CommandLine::usageErrorStatus << refusal;
        // A refusal outranks help, even though --help alone would succeed.
        QTest::newRow("unknown before help") << QStringList{"tavvik", "--bogus", "--help"} << Action::refuse
                                             << CommandLine::usageErrorStatus << refusal;
        QTest::newRow("stray argument")
            << QStringList{"tavvik", "120"} << Action::refuse << CommandLine::usageErrorStatus
            << "tavvik: unexpected argument '120'";
        // Qt's own options are for the QApplication, with their values.
        QTest::newRow("Qt platform option")
            << QStringList{"tavvik", "-platform", "offscreen"} << Action::run << 0 << "";
        // Three shapes in one list: a value after an equals sign, an option without a value, and a
        // value as the next argument. If ":1" were not taken as the value of -display, it would be
        // refused as a stray argument.
        QTest::newRow("Qt options, two dashes and =")
            << QStringList{"tavvik", "--style=fusion", "-reverse", "-display", ":1"} << Action::run << 0
            << "";
        // Named, never echoed whole, and on one line whatever it holds.
        const QString huge = QString(130 * 1024, QLatin1Char('x'));
        // The option name is 133120 characters long. The prefix shows that it is still named, and
        // the length limit in the test function shows that it is cut.
        QTest::newRow("130 kB option") << QStringList{"tavvik", "--" + huge} << Action::refuse
                                       << CommandLine::usageErrorStatus << "tavvik: Unknown option 'xxxxxxxx";
        QTest::newRow("130 kB argument")
            << QStringList{"tavvik", huge} << Action::refuse << CommandLine::usageErrorStatus
            << "tavvik: unexpected argument 'xxx";
        QTest::newRow("argument with newlines")
            << QStringList{"tavvik", "a\nb\nc"} << Action::refuse << CommandLine::usageErrorStatus
            << "tavvik: unexpected argument 'a?b?c'";
        // With nothing after it, -style is refused here instead of being left for the
        // QApplication.
        QTest::newRow("Qt option without its value")
            << QStringList{"tavvik", "-style"} << Action::refuse << CommandLine::usageErrorStatus << refusal;
    }

    void answersAsCommandLineProgramsDo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(int, exitStatus);
        QFETCH(QString, textStart);
        const CommandLine::Outcome outcome = CommandLine::parse(arguments);
        QCOMPARE(outcome.action, action);
        QCOMPARE(outcome.exitStatus, exitStatus);
        // A run prints nothing, so the checks on wording and final newline below do not apply.
        if (action == CommandLine::Action::run) {
            QVERIFY(outcome.text.isEmpty());
            return;
        }
        QVERIFY2(outcome.text.startsWith(textStart), qPrintable(outcome.text));
        QVERIFY(outcome.text.endsWith('\n'));
        if (action == CommandLine::Action::refuse) {
            // Short, and says where to look.
            QVERIFY(outcome.text.endsWith("Try 'tavvik --help' for more information.\n"));
            // One newline ends the message and one ends the hint, so the message itself cannot
            // break into several lines.
            QCOMPARE(outcome.text.count('\n'), 2);
            // The limit covers the whole text. The hint takes 42 characters, which leaves at most
            // 157 for the message with its newline.
            QVERIFY2(outcome.text.size() < 200, qPrintable(QString::number(outcome.text.size())));
        }
    }

    void aPlatformOptionIsKeptForTheDisplayCheck()
    {
        QCOMPARE(CommandLine::parse({"tavvik", "-platform", "offscreen"}).platform,
                 QStringLiteral("offscreen"));
        // An empty answer means that there is nothing to complain about.
        QVERIFY(
            CommandLine::missingDisplay(CommandLine::parse({"tavvik", "-platform", "offscreen"})).isEmpty());
    }

    // Qt's -display stands in for DISPLAY, as --help says.
    void aDisplayOptionNeedsNoDisplayVariable()
    {
        // Values inherited from the session that runs the test could change the second answer, so
        // all three variables are overridden before either call.
        const ScopedEnvironmentVariable display("DISPLAY", std::nullopt);
        const ScopedEnvironmentVariable wayland("WAYLAND_DISPLAY", std::nullopt);
        const ScopedEnvironmentVariable platform("QT_QPA_PLATFORM", std::nullopt);
        const bool withOption =
            CommandLine::missingDisplay(CommandLine::parse({"tavvik", "-display", ":1"})).isEmpty();
        // Asked in the same environment as the call above, so the option alone accounts for the
        // different answers.
        const QString without = CommandLine::missingDisplay(CommandLine::parse({"tavvik"}));
        QVERIFY(withOption);
        QCOMPARE(
            without,
            QStringLiteral("tavvik: cannot open a window: no display to show it on (DISPLAY is not set)\n"));
    }

    // The version first, then copyright and licence, as GNU programs end it.
    void versionEndsWithCopyrightAndLicence()
    {
        // Compared in full, unlike the table rows, so the order of the lines and the last newline
        // count too.
        QCOMPARE(CommandLine::parse({"tavvik", "--version"}).text,
                 QStringLiteral("tavvik " TAVVIK_EXPECTED_SHORT_VERSION " (" TAVVIK_EXPECTED_BUILD_NUMBER
                                ")\n"
                                "Copyright (C) 2026 The Tavvik developers.\n"
                                "License MIT: <https://spdx.org/licenses/MIT.html>.\n"
                                "This is free software: you are free to change and redistribute it.\n"
                                "There is NO WARRANTY, to the extent permitted by law.\n"));
    }

    void helpNamesBothOptions()
    {
        const QString help = CommandLine::helpText();
        QVERIFY(help.contains("-h, --help"));
        QVERIFY(help.contains("-v, --version"));
    }
};

QTEST_APPLESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
