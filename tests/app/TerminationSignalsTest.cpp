#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QtTest>

#include <csignal>

using namespace tavvik;

class TerminationSignalsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(TerminationSignals::install()); }

    // Each signal reaches the main loop as one call, and the process lives on.
    void eachSignalEndsThroughTheLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void eachSignalEndsThroughTheLoop()
    {
        QFETCH(int, signal);
        int calls = 0;
        const TerminationSignals watcher([&calls] { ++calls; });
        QVERIFY(::raise(signal) == 0);
        // Not inside the handler: only once the loop runs.
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
    }

    // One that comes before the loop watches, during start-up, is not lost.
    void aSignalBeforeTheWatcherWaits()
    {
        QVERIFY(::raise(SIGTERM) == 0);
        int calls = 0;
        const TerminationSignals watcher([&calls] { ++calls; });
        QTRY_COMPARE(calls, 1);
        QTest::qWait(50);
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "TerminationSignalsTest.moc"
