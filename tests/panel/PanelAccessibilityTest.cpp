/*
 * Reads and works the panel as an assistive tool would, through QAccessible interfaces and with no
 * mouse or key events. Each test builds its own PanelRig, which starts stopped at 120 BPM, so the
 * tests share no state. They act through press() or straight on the model, then call settle()
 * before they look at the result, because the panel catches up with the model in a queued refresh.
 * Effects are checked on the model; names, states and texts on the accessible interfaces.
 */
#include "panel/PanelAccessibility.h"

#include "PanelRig.h"
#include "panel/AccessibleRoles.h"
#include "panel/LCDDisplay.h"
#include "panel/NudgeButton.h"
#include "panel/QuickTempoButton.h"
#include "panel/StartStopButton.h"

#include <QAccessible>
#include <QtTest>

#include <vector>

using namespace tavvik;
using namespace tavvik::testing;

namespace {

// Qt keeps the interface it returns, so callers must not delete it and may use it while the widget
// lives. A missing one ends the whole run through qFatal, which is why callers need no null check.
// QVERIFY could not be used here, as it returns without a value on failure.
QAccessibleInterface& interfaceOf(QWidget& widget)
{
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&widget);
    if (interface == nullptr) {
        qFatal("no accessible interface");
    }
    return *interface;
}

// The widget must offer an action interface; everyButtonIsAButtonWithPress checks that for the
// panel's buttons. The press carries no position, so hit areas and rounded corners play no part.
void press(QWidget& widget)
{
    interfaceOf(widget).actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// The order is part of the contract: everyButtonIsAButtonWithPress pairs these with its names by
// index and takes index 3 and up for presets.
std::vector<QWidget*> buttonsOf(const ContentView& panel)
{
    std::vector<QWidget*> buttons{&panel.decreaseButton(), &panel.increaseButton(), &panel.startStopButton()};
    for (std::size_t i = 0; i < ContentView::presetTempos.size(); ++i) {
        buttons.push_back(&panel.presetButton(i));
    }
    return buttons;
}

} // namespace

class PanelAccessibilityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A preset is a toggle button (where Qt's AT-SPI bridge is, offscreen
    // the check box that stands in for one), the others push buttons.
    void everyButtonIsAButtonWithPress()
    {
        PanelRig rig;
        const QStringList names{
            "Decrease tempo", "Increase tempo", "Start", "60", "80", "100", "120", "140", "160"};
        const std::vector<QWidget*> buttons = buttonsOf(*rig.panel);
        // The loop runs over the buttons, 3 plus the presets, and indexes names with the same
        // number. A further preset tempo therefore needs its name added to the list, in the same
        // place.
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            QAccessibleInterface& button = interfaceOf(*buttons[i]);
            const bool preset = i >= 3;
            QCOMPARE(button.role(), preset ? AccessibleRoles::toggleButton() : QAccessible::Button);
            QCOMPARE(button.text(QAccessible::Name), names[int(i)]);
            QVERIFY(button.actionInterface() != nullptr);
            // The whole list is compared, so press has to come first and a checkable preset may
            // not offer a toggle action as well.
            QCOMPARE(button.actionInterface()->actionNames(),
                     QStringList({QAccessibleActionInterface::pressAction(),
                                  QAccessibleActionInterface::setFocusAction()}));
            // Only the presets are checkable, and only the current tempo's is checked (120).
            QCOMPARE(bool(button.state().checkable), preset);
            QCOMPARE(bool(button.state().checked), names[int(i)] == "120");
        }
        QCOMPARE(interfaceOf(*rig.panel).role(), QAccessible::Pane);
    }

    void pressDoesWhatAClickDoes()
    {
        PanelRig rig;
        ContentView& panel = *rig.panel;
        // Shown first, because a hidden panel ignores presses, as aHiddenPanelTakesNoPress checks.
        panel.show();
        press(panel.decreaseButton());
        rig.settle();
        QCOMPARE(rig.model->bpm(), 119);
        // 119 matches no preset, so the button for 120 has to give up its check mark.
        QVERIFY(!interfaceOf(panel.presetButton(3)).state().checked);
        // Two presses before one settle must both count: 119 + 2 = 121.
        press(panel.increaseButton());
        press(panel.increaseButton());
        rig.settle();
        QCOMPARE(rig.model->bpm(), 121);

        press(panel.presetButton(0));
        rig.settle();
        QCOMPARE(rig.model->bpm(), 60);
        QVERIFY(interfaceOf(panel.presetButton(0)).state().checked);

        // Fetched once and read after each press, so the name has to follow the state without a
        // new query.
        QAccessibleInterface& startStop = interfaceOf(panel.startStopButton());
        press(panel.startStopButton());
        rig.settle();
        QVERIFY(rig.model->isRunning());
        QCOMPARE(startStop.text(QAccessible::Name), QStringLiteral("Stop"));
        press(panel.startStopButton());
        rig.settle();
        QVERIFY(!rig.model->isRunning());
        QCOMPARE(startStop.text(QAccessible::Name), QStringLiteral("Start"));
    }

    // Starts, stops and the accent are told whatever has the focus; a new tempo only
    // while the focus is on a button, as the slider tells its own value.
    // (The notice shows over AT-SPI: e2e.accessibility hears it.)
    void theNoticeTellsWhatTheFocusDoesNot()
    {
        PanelRig rig;
        ContentView& panel = *rig.panel;
        // A focusable widget that is not one of the buttons, so tempo changes should go untold
        // while it has the focus. The panel owns it as its parent.
        auto* home = new QWidget(&panel);
        home->setFocusPolicy(Qt::StrongFocus);
        panel.show();
        // A widget gets the focus only in an active window, so the wait has to come before
        // setFocus().
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        home->setFocus();
        QAccessibleInterface& notice = interfaceOf(panel.notice());
        QCOMPARE(notice.role(), QAccessible::Notification);
        QVERIFY(!panel.notice().isVisible());
        const auto told = [&] { return notice.text(QAccessible::Name); };

        press(panel.startStopButton());
        rig.settle();
        QCOMPARE(told(), QStringLiteral("Started"));
        // The tempo goes from 120 to 121, yet the notice must keep its last text, as the focus is
        // not on a button.
        rig.model->incrementBPM();
        rig.settle();
        QCOMPARE(told(), QStringLiteral("Started"));
        press(panel.startStopButton());
        rig.settle();
        QCOMPARE(told(), QStringLiteral("Stopped"));
        rig.model->setAccentFirstBeat(false);
        rig.settle();
        QCOMPARE(told(), QStringLiteral("Accent First Beat off"));
        rig.model->setAccentFirstBeat(true);
        rig.settle();
        QCOMPARE(told(), QStringLiteral("Accent First Beat on"));

        // From here a button has the focus, so tempo changes are told, whether they come from a
        // press (80) or straight from the model (79).
        panel.presetButton(1).setFocus(Qt::TabFocusReason);
        press(panel.presetButton(1));
        rig.settle();
        QCOMPARE(told(), QStringLiteral("80 BPM"));
        rig.model->decrementBPM();
        rig.settle();
        QCOMPARE(told(), QStringLiteral("79 BPM"));
        press(panel.startStopButton());
        rig.settle();
        QCOMPARE(told(), QStringLiteral("Started"));
        press(panel.startStopButton());
        rig.settle();
    }

    void aHiddenPanelTakesNoPress()
    {
        PanelRig rig;
        rig.panel->show();
        rig.panel->hide();
        press(rig.panel->startStopButton());
        press(rig.panel->increaseButton());
        // Gives a wrongly accepted press the chance to show its effect; without it the checks
        // below could pass too early.
        rig.settle();
        QVERIFY(!rig.model->isRunning());
        QCOMPARE(rig.model->bpm(), 120);
    }

    void theKeysThatDoTheSameAreNamed()
    {
        PanelRig rig;
        const auto keys = [](QWidget& button) {
            return interfaceOf(button).actionInterface()->keyBindingsForAction(
                QAccessibleActionInterface::pressAction());
        };
        QCOMPARE(keys(rig.panel->startStopButton()), QStringList{"Space"});
        QCOMPARE(keys(rig.panel->increaseButton()), QStringList{"Up"});
        QCOMPARE(keys(rig.panel->decreaseButton()), QStringList{"Down"});
        QCOMPARE(keys(rig.panel->presetButton(0)), QStringList{});
    }

    void theReadOutIsALabelThatFollowsTheTempo()
    {
        PanelRig rig;
        QAccessibleInterface& readOut = interfaceOf(rig.panel->display());
        QCOMPARE(readOut.role(), QAccessible::StaticText);
        QCOMPARE(readOut.text(QAccessible::Name), QStringLiteral("Tempo"));
        // The beat dot is drawing, not a control; and nothing can be set here.
        QCOMPARE(readOut.childCount(), 0);
        QVERIFY(readOut.valueInterface() == nullptr);
        QAccessibleTextInterface* text = readOut.textInterface();
        QVERIFY(text != nullptr);
        // The text has 7 characters. An end of -1 means up to the end, an end of 100 is cut to the
        // length, and a start of -5 counts as 0, which leaves "12" for the range up to 2.
        QCOMPARE(text->text(0, -1), QStringLiteral("120 BPM"));
        QCOMPARE(text->text(0, 3), QStringLiteral("120"));
        QCOMPARE(text->text(4, 100), QStringLiteral("BPM"));
        QCOMPARE(text->text(-5, 2), QStringLiteral("12"));

        rig.model->setBpm(87);
        rig.settle();
        // The text interface was fetched at 120 BPM and must give the new reading, now 6
        // characters long instead of 7.
        QCOMPARE(text->text(0, -1), QStringLiteral("87 BPM"));
        QCOMPARE(text->characterCount(), 6);
        QCOMPARE(readOut.text(QAccessible::Value), QStringLiteral("87 BPM"));
        QCOMPARE(readOut.text(QAccessible::Description), QStringLiteral("87 BPM"));
    }
};

// Unlike TAVVIK_VIEW_TEST_MAIN this registers no shipped font; no test here looks at pixels. The
// moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PanelAccessibilityTest)
#include "PanelAccessibilityTest.moc"
