/*
 * Presses a real panel button, takes away the chance of a release, and checks that the press ends
 * without touching the model. A table crosses three buttons with nine kinds of loss; each row
 * builds its own panel, presses, applies the loss, lets virtual time run and then clicks again to
 * see that the button still works. The model's tempo and running flag, taken before the press, are
 * what later states are compared with. Two further tests cover a hold whose release is swallowed
 * on its way and the painted look of an interrupted press.
 */
#include "PanelRig.h"
#include "ViewTestSupport.h"
#include "panel/ContentView.h"
#include "panel/NudgeButton.h"
#include "panel/QuickTempoButton.h"
#include "panel/StartStopButton.h"

#include <QDialog>
#include <QMenu>
#include <QtTest>

#include <functional>

using namespace tavvik;
using namespace tavvik::testing;
using namespace std::chrono_literals;

namespace {

enum class Which { plus, startStop, preset80 };
enum class Loss {
    windowDeactivated,
    windowHidden,
    buttonHidden,
    buttonDisabled,
    windowDisabled,
    modalDialogOpens,
    popupOpens,
    otherWidgetGrabs,
    pointerTakenAway,
};

// The whole panel on the model, shown and active as in the window.
struct ActivePanel {
    PanelRig rig;
    // Activation is only requested here; the window system grants it later, so a test that depends
    // on it waits with qWaitForWindowActive before pressing.
    ActivePanel()
    {
        rig.panel->show();
        rig.panel->activateWindow();
    }
    PlateButton& button(Which which) const
    {
        switch (which) {
        case Which::plus:
            return rig.panel->increaseButton();
        case Which::startStop:
            return rig.panel->startStopButton();
        case Which::preset80:
            return rig.panel->presetButton(1);
        }
        // Each enumerator returns above. A new Which value without its own case would end up here,
        // which is undefined behaviour.
        Q_UNREACHABLE();
    }
    // What the model shows of a button's action: the tempo and whether it runs.
    std::pair<std::int64_t, bool> state() const { return {rig.model->bpm(), rig.model->isRunning()}; }
};

// Swallows the releases sent to one widget, as a release that never comes.
class ReleaseEater : public QObject {
protected:
    // Returning true stops the event before the watched widget sees it; presses and moves give
    // false and pass through.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::MouseButtonRelease; }
};

} // namespace

class LostReleaseTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPressWhoseReleaseCannotComeEndsWithoutActing_data()
    {
        // Column names and types must match the QFETCH calls in the test of the same name.
        QTest::addColumn<Which>("which");
        QTest::addColumn<Loss>("loss");
        const std::pair<const char*, Loss> losses[] = {
            {"window deactivated", Loss::windowDeactivated},
            {"window hidden", Loss::windowHidden},
            {"button hidden", Loss::buttonHidden},
            {"button disabled", Loss::buttonDisabled},
            {"window disabled", Loss::windowDisabled},
            {"modal dialog opens", Loss::modalDialogOpens},
            {"popup opens", Loss::popupOpens},
            {"another widget grabs the mouse", Loss::otherWidgetGrabs},
            {"pointer taken away", Loss::pointerTakenAway},
        };
        const std::pair<const char*, Which> buttons[] = {
            {"+", Which::plus}, {"Start/Stop", Which::startStop}, {"preset 80", Which::preset80}};
        // Three buttons times nine losses give 27 rows, named like "+, window hidden".
        for (const auto& [buttonName, which] : buttons) {
            for (const auto& [lossName, loss] : losses) {
                QTest::addRow("%s, %s", buttonName, lossName) << which << loss;
            }
        }
    }

    void aPressWhoseReleaseCannotComeEndsWithoutActing()
    {
        QFETCH(Which, which);
        QFETCH(Loss, loss);
        ActivePanel panel;
        QVERIFY(QTest::qWaitForWindowActive(panel.rig.panel.get()));
        PlateButton& button = panel.button(which);
        const QPointF centre = button.plateRect().center();
        // Taken before the press, so an action that ran on the press itself would show up too.
        const auto before = panel.state();

        sendMouse(button, QEvent::MouseButtonPress, centre);
        QVERIFY(button.isPressed());

        // Declared outside the switch so that an opened window, dialog or menu stays open while
        // the virtual time passes below. Inside a case it would be gone at the break.
        QWidget other;
        QDialog dialog;
        QMenu menu;
        switch (loss) {
        case Loss::windowDeactivated:
            other.show();
            other.activateWindow();
            // Deactivation arrives through the window system, so the test has to wait for it
            // before looking at the button.
            QVERIFY(QTest::qWaitForWindowActive(&other));
            QVERIFY(!panel.rig.panel->isActiveWindow());
            break;
        case Loss::windowHidden:
            panel.rig.panel->hide();
            break;
        case Loss::buttonHidden:
            button.hide();
            break;
        case Loss::buttonDisabled:
            button.setEnabled(false);
            break;
        case Loss::windowDisabled:
            // Disabling the panel disables its children as well, so the button loses its press
            // without being addressed itself.
            panel.rig.panel->setEnabled(false);
            break;
        case Loss::modalDialogOpens:
            dialog.setWindowModality(Qt::ApplicationModal);
            // show() returns at once, whereas exec() would block here until the dialog was closed.
            dialog.show();
            break;
        case Loss::popupOpens:
            menu.addAction(QStringLiteral("About Tavvik"));
            menu.popup(button.mapToGlobal(centre.toPoint()));
            break;
        case Loss::otherWidgetGrabs:
            // Another widget takes the mouse, and the release lands there.
            other.show();
            other.grabMouse();
            sendMouse(other, QEvent::MouseButtonRelease, QPointF(5, 5));
            other.releaseMouse();
            break;
        case Loss::pointerTakenAway: {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&button, &leave);
            break;
        }
        }
        // Checked before the loop advances: the loss itself must end the press, not a repeat that
        // comes due later.
        QVERIFY(!button.isPressed());
        // No action, not at the loss and not later: the tempo stays put.
        panel.rig.loop.advance(3000ms);
        panel.rig.settle();
        // A hold that had survived would have raised the tempo by now, since the first repeat is
        // due after 380 ms.
        QCOMPARE(panel.state(), before);
        // The cast gives null for the other button types, so they skip this check.
        if (auto* nudge = qobject_cast<NudgeButton*>(&button)) {
            QVERIFY(!nudge->isHolding());
        }

        // Once the window is back, a stray release does nothing and the next
        // click acts once, as ever.
        menu.close();
        dialog.close();
        // The panel comes first, because a child cannot become enabled while its parent is
        // disabled.
        panel.rig.panel->setEnabled(true);
        panel.rig.panel->show();
        button.setEnabled(true);
        button.show();
        sendMouse(button, QEvent::MouseButtonRelease, centre);
        panel.rig.settle();
        QCOMPARE(panel.state(), before);
        sendMouse(button, QEvent::MouseButtonPress, centre);
        sendMouse(button, QEvent::MouseButtonRelease, centre);
        panel.rig.settle();
        // A change in either half of the pair is enough, so one check serves the tempo buttons and
        // Start/Stop alike.
        QVERIFY(panel.state() != before);
    }

    void aRepeatEndsTheHoldWhenThePrimaryButtonIsFoundUp()
    {
        // Pressed and released through the window system, as a user would.
        ActivePanel panel;
        QVERIFY(QTest::qWaitForWindowActive(panel.rig.panel.get()));
        NudgeButton& plus = panel.rig.panel->increaseButton();
        QWindow* window = panel.rig.panel->windowHandle();
        // Events sent to a QWindow carry window coordinates, so the button's centre is mapped to
        // the panel.
        const QPoint at = plus.mapTo(panel.rig.panel.get(), plus.plateRect().center().toPoint());

        // Held a second, released: three repeats and the release.
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(plus.isHolding());
        panel.rig.loop.advance(1000ms);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        // Repeats fall at about 380, 692 and 947 ms, and the fourth would come at 1157 ms. Three
        // repeats and the release are four actions, which bring the tempo to 124.
        QCOMPARE(panel.rig.model->bpm(), 124);

        // The next release never reaches the button: Qt sees the button go
        // up, and the repeat due next finds it so.
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        ReleaseEater eater;
        // Installed after the press so that only the end of this hold is affected. Qt forgets a
        // filter that is destroyed, so the eater may go before the button.
        plus.installEventFilter(&eater);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        // Still pressed, which shows that the release really was lost.
        QVERIFY(plus.isPressed());
        panel.rig.loop.advance(3000ms);
        QVERIFY(!plus.isPressed());
        QVERIFY(!plus.isHolding());
        // The repeat that found the mouse button up ended the hold without acting, so the tempo is
        // where the first hold left it.
        QCOMPARE(panel.rig.model->bpm(), 124);
    }

    void startStopsPressedLookEndsWithThePress()
    {
        ActivePanel panel;
        StartStopButton& startStop = panel.rig.panel->startStopButton();
        const QColor background(200, 200, 200);
        const QImage rest = renderView(startStop, background);
        sendMouse(startStop, QEvent::MouseButtonPress, startStop.plateRect().center());
        // Without a visible difference here, the comparison after the loss would prove nothing.
        QVERIFY(renderView(startStop, background) != rest);
        startStop.setEnabled(false);
        // Enabled again before rendering, so that a disabled look cannot be mistaken for a
        // leftover of the press.
        startStop.setEnabled(true);
        QCOMPARE(renderView(startStop, background), rest);
        QVERIFY(!panel.rig.model->isRunning());
    }
};

TAVVIK_VIEW_TEST_MAIN(LostReleaseTest)
#include "LostReleaseTest.moc"
