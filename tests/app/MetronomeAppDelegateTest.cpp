/*
 * Starts the application delegate with an offline audio device, a virtual main loop and a
 * temporary resource folder, then examines the window, menus and keys that result. Each test calls
 * startIfNeeded first, since there is no window before it, and waits for the window system
 * wherever exposure, activation or focus matters. Keys are mostly sent to the window's handle, so
 * that Qt routes them to whatever holds the focus, and their effect is read from the delegate's
 * model. The tests share one process, and the first depends on no font having been registered
 * before it.
 */
#include "app/MetronomeAppDelegate.h"

#include "app/KeyCaptureView.h"
#include "app/KeyboardEventView.h"
#include "panel/ContentView.h"
#include "panel/FontRegistrar.h"
#include "panel/ResourceBundle.h"
#include "testing/doubles/OfflineAudioDevice.h"
#include "testing/doubles/VirtualMainLoop.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tavvik;

namespace {

// Top-level widgets include menus and hidden windows. The cast picks out the main windows, so a
// second one is counted even if it was never shown.
int mainWindowCount()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        count += qobject_cast<QMainWindow*>(widget) ? 1 : 0;
    }
    return count;
}

// A resource folder that holds the shipped font, as the build tree's does.
struct Resources {
    // Removes the folder and its contents when the struct is destroyed, so it has to outlive
    // whatever reads from it.
    QTemporaryDir folder;
    Resources()
    {
        QFile::copy(QStringLiteral(TAVVIK_SOURCE_DIR "/resources/DSEG7Classic-Bold.ttf"),
                    folder.filePath("DSEG7Classic-Bold.ttf"));
    }
};

struct DelegateRig {
    // Order matters: the delegate's initialiser uses both the folder path and the loop.
    // Destruction runs the other way, so the delegate goes while both still exist.
    Resources resources;
    VirtualMainLoop loop;
    MetronomeAppDelegate delegate{loop, std::make_unique<OfflineAudioDevice>(),
                                  ResourceBundle(resources.folder.path())};
};

} // namespace

class MetronomeAppDelegateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // First: it counts the process's font registrations from zero.
    void startingTwiceBuildsEverythingOnce()
    {
        DelegateRig rig;
        QVERIFY(!rig.delegate.hasStarted());
        QVERIFY(!rig.delegate.window());
        rig.delegate.startIfNeeded();
        QVERIFY(rig.delegate.hasStarted());
        QMainWindow* window = rig.delegate.window();
        QVERIFY(window);
        // Kept as an address, so that the second start can be seen to leave the same object in
        // place.
        MetronomeMenuController* controller = &rig.delegate.menuController();
        QMenuBar* bar = window->menuBar();
        QCOMPARE(bar, controller->mainMenu());
        const auto topLevelMenus = bar->actions();

        // As the first turn of the main loop does.
        rig.delegate.applicationDidFinishLaunching();
        // Compared as addresses: a rebuilt window would leave `window` dangling.
        QVERIFY(rig.delegate.window() == window);
        QVERIFY(&rig.delegate.menuController() == controller);
        QVERIFY(rig.delegate.window()->menuBar() == bar);
        QCOMPARE(bar->actions(), topLevelMenus);
        // Catches a further window that the delegate itself no longer points to.
        QCOMPARE(mainWindowCount(), 1);
        // Application font ids count up from 0: one registration, no second.
        QVERIFY(!QFontDatabase::applicationFontFamilies(0).isEmpty());
        // Qt returns an empty list for an id it never gave out, so this fails as soon as a second
        // registration has happened.
        QVERIFY(QFontDatabase::applicationFontFamilies(1).isEmpty());
        QCOMPARE(FontRegistrar::displayFontFamily(), QFontDatabase::applicationFontFamilies(0).front());
    }

    void theWindowIsFixedTitledAndCentred()
    {
        DelegateRig rig;
        rig.delegate.startIfNeeded();
        QMainWindow* window = rig.delegate.window();
        // The frame and the final position are settled only once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("Tavvik"));

        auto* panel = qobject_cast<ContentView*>(window->centralWidget());
        QVERIFY(panel);
        QCOMPARE(panel->size(), QSize(420, 262));
        // Equal minimum and maximum are what fix a widget's size in Qt; the same is asked of the
        // window below.
        QCOMPARE(panel->minimumSize(), panel->maximumSize());
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->size(), window->minimumSize());
        // The menu bar's height depends on style and font, so it is measured. Only the panel's 262
        // is a fixed number.
        QCOMPARE(window->height(), window->menuBar()->height() + 262);
        QCOMPARE(window->width(), 420);
        // A resize asked for from outside does not take.
        window->resize(600, 500);
        QCOMPARE(window->size(), window->minimumSize());

        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

        // The available area leaves out desktop bars, so the centre may differ from that of the
        // full screen.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // Centres are whole pixels, so odd sizes can leave a remainder. The distance adds both
        // axes: one pixel off in x alone passes, one off in x and in y makes 2 and fails.
        QVERIFY2((window->frameGeometry().center() - available.center()).manhattanLength() <= 1,
                 qPrintable(QStringLiteral("frame centre (%1, %2), screen centre (%3, %4)")
                                .arg(window->frameGeometry().center().x())
                                .arg(window->frameGeometry().center().y())
                                .arg(available.center().x())
                                .arg(available.center().y())));
        // The window system activates a window in its own time, hence the polling.
        QTRY_COMPARE(QApplication::activeWindow(), window);
    }

    void keysAndShortcutsWorkWhileTheCaptureViewHasTheFocus()
    {
        DelegateRig rig;
        rig.delegate.startIfNeeded();
        QMainWindow* window = rig.delegate.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* panel = qobject_cast<ContentView*>(window->centralWidget());
        auto* keyboard = qobject_cast<KeyboardEventView*>(panel->backgroundView());
        QVERIFY(keyboard);
        KeyCaptureView& capture = keyboard->captureView();
        // The focus arrives later than the window, and keys sent before that would go elsewhere.
        QTRY_VERIFY(capture.hasFocus());

        // Through the window system, as the user's keys come: to the focus.
        const auto& model = *rig.delegate.model();
        // From the starting 120 this gives 121, and the two Down keys after it 119.
        QTest::keyClick(window->windowHandle(), Qt::Key_Up);
        QCOMPARE(model.bpm(), 121);
        QTest::keyClick(window->windowHandle(), Qt::Key_Down);
        QTest::keyClick(window->windowHandle(), Qt::Key_Down);
        QCOMPARE(model.bpm(), 119);
        QTest::keyClick(window->windowHandle(), Qt::Key_Space);
        QVERIFY(model.isRunning());
        QTest::keyClick(window->windowHandle(), Qt::Key_Space);
        QVERIFY(!model.isRunning());
        // Alt pressed and released alone may open the menu bar; keys then
        // go to the menu, but they are not eaten while it is closed.
        QVERIFY(!window->menuBar()->hasFocus());

        QAction* quit = nullptr;
        // Looks the command up by its visible text in the first menu, so the order of the items is
        // free.
        for (QAction* action : window->menuBar()->actions().front()->menu()->actions()) {
            if (action->text() == QStringLiteral("Quit Tavvik")) {
                quit = action;
            }
        }
        QVERIFY(quit);
        QSignalSpy quitChosen(quit, &QAction::triggered);
        QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quitChosen.count(), 1);
        // A shortcut must not move the focus, or the next space or arrow would miss the panel.
        QVERIFY(capture.hasFocus());
    }

    // Alt alone, or a menu opened with F10 and left with Escape or a click,
    // never keeps space and the arrows from the panel, stopped or running.
    void theMenuBarNeverTakesThePanelsKeysUnseen()
    {
        DelegateRig rig;
        rig.delegate.startIfNeeded();
        QMainWindow* window = rig.delegate.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWindow* handle = window->windowHandle();
        QMenuBar* bar = window->menuBar();
        QMenu* firstMenu = bar->actions().front()->menu();
        const auto& model = *rig.delegate.model();
        // Shared with the lambda below, which raises it by one per call. Three calls in each of
        // two rounds take it from 120 to 126.
        int expectedBpm = 120;
        // Leaves the running state as it found it: the first space flips it and the second flips
        // it back. The closing Down and Up cancel each other, so only the first Up counts.
        const auto panelAnswers = [&](bool running) {
            QVERIFY(!QApplication::activePopupWidget());
            QTest::keyClick(handle, Qt::Key_Up);
            QCOMPARE(model.bpm(), ++expectedBpm);
            QTest::keyClick(handle, Qt::Key_Space);
            QCOMPARE(model.isRunning(), !running);
            QTest::keyClick(handle, Qt::Key_Space);
            QCOMPARE(model.isRunning(), running);
            QTest::keyClick(handle, Qt::Key_Down);
            QTest::keyClick(handle, Qt::Key_Up);
            QCOMPARE(model.bpm(), expectedBpm);
        };

        // The second round starts the model first and then repeats the same steps, so both states
        // are covered.
        for (const bool running : {false, true}) {
            if (running) {
                QTest::keyClick(handle, Qt::Key_Space);
                QVERIFY(model.isRunning());
            }
            QTest::keyClick(handle, Qt::Key_Alt);
            panelAnswers(running);
            // A failed check inside the lambda only leaves the lambda. Without this question the
            // test would go on after a failure.
            if (QTest::currentTestFailed()) {
                return;
            }

            QTest::keyClick(handle, Qt::Key_F10);
            QTRY_COMPARE(QApplication::activePopupWidget(), firstMenu);
            // Opened from the keyboard, the menu has its first item selected.
            QCOMPARE(firstMenu->activeAction(), firstMenu->actions().front());
            // Sent to the menu itself, because an open popup is what receives the keys.
            QTest::keyClick(firstMenu, Qt::Key_Escape);
            QTRY_VERIFY(!QApplication::activePopupWidget());
            panelAnswers(running);
            if (QTest::currentTestFailed()) {
                return;
            }

            QTest::keyClick(handle, Qt::Key_F10);
            QTRY_COMPARE(QApplication::activePopupWidget(), firstMenu);
            // A click on the panel, outside the menu, closes it.
            QTest::mouseClick(firstMenu, Qt::LeftButton, {}, QPoint(-20, -20));
            QTRY_VERIFY(!QApplication::activePopupWidget());
            panelAnswers(running);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QCOMPARE(bar->actions().front()->text(), QStringLiteral("Tavvik"));
    }

    void aKeyEquivalentWorksWhileAMenuIsOpen()
    {
        DelegateRig rig;
        rig.delegate.startIfNeeded();
        QMainWindow* window = rig.delegate.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QMenuBar* bar = window->menuBar();
        QAction* quit = nullptr;
        for (QAction* action : bar->actions().front()->menu()->actions()) {
            // Keeps the earlier match when the text differs, so the pointer is still null after
            // the loop if no item has this title.
            quit = action->text() == QStringLiteral("Quit Tavvik") ? action : quit;
        }
        QVERIFY(quit);
        QSignalSpy quitChosen(quit, &QAction::triggered);
        // Either menu open, and the keys typed into it.
        for (QAction* menu : bar->actions()) {
            // Making a title active in the bar also opens its menu, which the next line waits for.
            bar->setActiveAction(menu);
            QTRY_COMPARE(QApplication::activePopupWidget(), menu->menu());
            // Read anew for each menu, so that every round must add exactly one trigger.
            const int before = quitChosen.count();
            QTest::keyClick(menu->menu(), Qt::Key_Q, Qt::ControlModifier);
            QCOMPARE(quitChosen.count(), before + 1);
            menu->menu()->close();
            // The next menu is opened only after this one is gone, so that the popup found is the
            // right one.
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }
    }

    void theWindowIconIsBuiltInAndNeedsNoResourceFile()
    {
        Resources resources; // an empty folder: no font, no icon
        VirtualMainLoop loop;
        MetronomeAppDelegate delegate(loop, std::make_unique<OfflineAudioDevice>(),
                                      ResourceBundle(resources.folder.path()));
        delegate.startIfNeeded();
        QVERIFY(!delegate.window()->windowIcon().isNull());
        // An icon can be non-null and still yield no picture, so one is actually drawn at 32 by
        // 32.
        QVERIFY(!delegate.window()->windowIcon().pixmap(32, 32).isNull());
    }
};

// No font is registered before the tests: the first one counts them.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    MetronomeAppDelegateTest test;
    // Slots run in the order they are declared, which keeps the font count first. The result
    // becomes the exit status, where zero means that no test failed.
    return QTest::qExec(&test, argc, argv);
}
#include "MetronomeAppDelegateTest.moc"
