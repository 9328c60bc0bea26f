/*
 * Sends key presses to a KeyCaptureView and checks which ones it consumes, which signals it sends
 * and what it passes on to its parent. The first tests use a bare view inside a counting parent.
 * The later ones place a KeyboardEventView on a PanelRig, so that a key travels through the
 * capture view to the model and the changed tempo comes back to the view once the rig has settled.
 * The model can be read directly after a key, while the tests call settle() before they read what
 * the view or the display shows. Focus and the accessible slider are checked on the same path.
 */
#include "app/KeyCaptureView.h"

#include "PanelRig.h"
#include "ViewTestSupport.h"
#include "app/KeyboardEventView.h"
#include "panel/ContentView.h"
#include "panel/LCDDisplay.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QtTest>

#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace tavvik;
using namespace tavvik::testing;

namespace {

// A parent that sees the keys the capture view passes on.
class KeyWitness : public QWidget {
public:
    int keysSeen = 0;
    int lastKey = 0;

protected:
    // The event stays accepted here, so Qt carries it no further up. After sending, isAccepted()
    // is therefore true for a key that only this parent took, and keysSeen is what tells the two
    // cases apart.
    void keyPressEvent(QKeyEvent* event) override
    {
        ++keysSeen;
        lastKey = event->key();
    }
};

struct Capture {
    KeyWitness parent;
    // Owned by the parent widget, which is declared first so that it exists when the view is
    // built.
    KeyCaptureView* view = new KeyCaptureView(&parent);
    int spaces = 0;
    int ups = 0;
    int downs = 0;
    // The lambdas hold this, so the counters must stay at their address; the widget member already
    // rules out copying.
    Capture()
    {
        QObject::connect(view, &KeyCaptureView::spacePressed, [this] { ++spaces; });
        QObject::connect(view, &KeyCaptureView::upPressed, [this] { ++ups; });
        QObject::connect(view, &KeyCaptureView::downPressed, [this] { ++downs; });
    }
    // Sends one key-down and says whether the view consumed it.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        // sendEvent delivers at once and leaves ownership with the caller, so the event can live
        // on the stack and be asked afterwards.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    }
};

} // namespace

class KeyCaptureViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlySpaceUpAndDownHaveVirtualKeyCodes()
    {
        // Every key of the ranges Qt uses, printable and special: exactly
        // three have a code, each its own.
        std::map<int, std::uint16_t> coded;
        // Both ends are included. Keys without a code are left out of the map, so it ends up
        // holding exactly the keys that have one.
        const auto sweep = [&](int first, int last) {
            for (int key = first; key <= last; ++key) {
                const auto code = KeyCaptureView::virtualKeyCode(Qt::Key(key));
                if (code != KeyCaptureView::noKeyCode) {
                    coded[key] = code;
                }
            }
        };
        sweep(Qt::Key_Space, Qt::Key_ydiaeresis);
        sweep(Qt::Key_Escape, Qt::Key_Direction_R);
        sweep(Qt::Key_Back, Qt::Key_Camera);
        const std::map<int, std::uint16_t> expected{
            {Qt::Key_Space, 49}, {Qt::Key_Up, 126}, {Qt::Key_Down, 125}};
        // Comparing whole maps catches a missing key, an additional key and a wrong number alike.
        QCOMPARE(coded, expected);
    }

    // Three keys under three modifier states give nine rows. The three counters in a row always
    // add up to one, because a key may reach only its own signal.
    void threeKeysRunTheirCallback_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("spaces");
        QTest::addColumn<int>("ups");
        QTest::addColumn<int>("downs");
        for (const auto& [name, modifiers] :
             {std::pair{"", Qt::KeyboardModifiers(Qt::NoModifier)},
              std::pair{" with Shift", Qt::KeyboardModifiers(Qt::ShiftModifier)},
              std::pair{" with Control", Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
            // The key is cast to int because Qt Test requires a value to have exactly the type its
            // column was declared with.
            QTest::newRow(qPrintable(QStringLiteral("space") + name))
                << int(Qt::Key_Space) << modifiers << 1 << 0 << 0;
            QTest::newRow(qPrintable(QStringLiteral("up") + name))
                << int(Qt::Key_Up) << modifiers << 0 << 1 << 0;
            QTest::newRow(qPrintable(QStringLiteral("down") + name))
                << int(Qt::Key_Down) << modifiers << 0 << 0 << 1;
        }
    }

    void threeKeysRunTheirCallback()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, spaces);
        QFETCH(int, ups);
        QFETCH(int, downs);
        Capture capture;
        QVERIFY(capture.press(key, modifiers));
        QCOMPARE(capture.spaces, spaces);
        QCOMPARE(capture.ups, ups);
        QCOMPARE(capture.downs, downs);
        // Together with the accepted event above, this shows that the view itself consumed the key
        // and the parent did not.
        QCOMPARE(capture.parent.keysSeen, 0);
    }

    void otherKeysPassOn()
    {
        Capture capture;
        // The last key is compared inside the loop, so each key is shown to have arrived unchanged
        // and not merely to have been counted.
        for (const int key : {int(Qt::Key_Left), int(Qt::Key_A), int(Qt::Key_Return), int(Qt::Key_Escape)}) {
            capture.press(key);
            QCOMPARE(capture.parent.lastKey, key);
        }
        QCOMPARE(capture.parent.keysSeen, 4);
        // The sum is enough here: counters only go up, so zero means that none of them moved.
        QCOMPARE(capture.spaces + capture.ups + capture.downs, 0);
    }

    // One first press and two repeats give three steps, so a held arrow keeps changing the tempo.
    void autoRepeatedKeysRunEachTime()
    {
        Capture capture;
        capture.press(Qt::Key_Up);
        capture.press(Qt::Key_Up, Qt::NoModifier, true);
        capture.press(Qt::Key_Up, Qt::NoModifier, true);
        QCOMPARE(capture.ups, 3);
    }

    void aFreshViewConsumesTheKeysAndDoesNothing()
    {
        KeyWitness parent;
        // Nothing is connected to this view. It must still consume its keys, or they would reach
        // the parent.
        auto* view = new KeyCaptureView(&parent);
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QApplication::sendEvent(view, &space);
        QVERIFY(space.isAccepted());
        QCOMPARE(parent.keysSeen, 0);
        // So does an assistive tool's request, and the arrows.
        view->requestTempo(90);
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(view, &up);
        QVERIFY(up.isAccepted());
        QCOMPARE(parent.keysSeen, 0);
    }

    void focusComesOnceTheQueuedRequestRuns()
    {
        QWidget window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A widget has the focus only while its window is active, so the window has to be
        // activated first.
        window.activateWindow();
        auto* view = new KeyCaptureView;
        view->setParent(&window);
        view->show();
        // Asked before the event loop turns again: the request is queued and cannot have run yet.
        // The next line lets the loop run until it has.
        QVERIFY(!view->hasFocus());
        QTRY_VERIFY(view->hasFocus());
        // A view that is its own window asks for nothing.
        KeyCaptureView alone;
        alone.requestFocus();
        // Gives a request the chance to run if one had been queued, so the check below means
        // something.
        QCoreApplication::processEvents();
        QVERIFY(!alone.hasFocus());
    }

    void keysDriveTheModelBehindThePanel()
    {
        PanelRig rig;
        // Constructing it is enough to place it: the panel reports it as its background and holds
        // it as a child.
        auto* keyboard = new KeyboardEventView(*rig.panel);
        QCOMPARE(rig.panel->backgroundView(), keyboard);
        rig.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
        QCOMPARE(keyboard->geometry(), rig.panel->rect());
        QCOMPARE(keyboard->captureView().geometry(), rig.panel->rect());
        // Behind every control.
        QCOMPARE(rig.panel->children().front(), keyboard);

        KeyCaptureView& capture = keyboard->captureView();
        QTest::keyClick(&capture, Qt::Key_Up);
        // The model has already changed at this point; settling brings the new tempo to the
        // display, which is read below.
        rig.settle();
        QCOMPARE(rig.model->bpm(), 121);
        QCOMPARE(rig.panel->display().value(), 121);
        // Shift does not alter the step: from 121 this goes to 120, and the plain Down after it to
        // 119.
        QTest::keyClick(&capture, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&capture, Qt::Key_Down);
        QCOMPARE(rig.model->bpm(), 119);
        QTest::keyClick(&capture, Qt::Key_Space);
        QVERIFY(rig.model->isRunning());
        QTest::keyClick(&capture, Qt::Key_Space);
        QVERIFY(!rig.model->isRunning());
    }

    // A slider's other keys: Page Up and Page Down step by ten, Home and End
    // go to the bounds, all within them; Space, Up and Down do as before.
    void aSlidersOtherKeysSetTheTempo_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("Page Up") << 120 << int(Qt::Key_PageUp) << 130;
        // 295 plus 10 would be 305, so the step ends at the upper bound of 300.
        QTest::newRow("Page Up near the top") << 295 << int(Qt::Key_PageUp) << 300;
        QTest::newRow("Page Down") << 120 << int(Qt::Key_PageDown) << 110;
        // 35 less 10 would be 25, so the step ends at the lower bound of 30.
        QTest::newRow("Page Down near the bottom") << 35 << int(Qt::Key_PageDown) << 30;
        QTest::newRow("Home") << 120 << int(Qt::Key_Home) << 30;
        QTest::newRow("End") << 120 << int(Qt::Key_End) << 300;
        QTest::newRow("Up") << 120 << int(Qt::Key_Up) << 121;
        QTest::newRow("Down") << 120 << int(Qt::Key_Down) << 119;
    }

    void aSlidersOtherKeysSetTheTempo()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        PanelRig rig;
        auto* keyboard = new KeyboardEventView(*rig.panel);
        KeyCaptureView& capture = keyboard->captureView();
        rig.model->setBpm(from);
        // Lets the view take over the starting tempo before the key arrives.
        rig.settle();
        QTest::keyClick(&capture, Qt::Key(key));
        rig.settle();
        QCOMPARE(rig.model->bpm(), to);
        QCOMPARE(capture.tempo(), to);
        // None of the keys in the table may start the metronome as a side effect.
        QVERIFY(!rig.model->isRunning());
    }

    // Wired once when the keyboard is placed: after many refreshes of the
    // panel, one key or one assistive request still acts exactly once.
    void aKeyActsOnceAfterManyRefreshes()
    {
        PanelRig rig;
        auto* keyboard = new KeyboardEventView(*rig.panel);
        KeyCaptureView& capture = keyboard->captureView();
        for (int i = 0; i < 40; ++i) {
            // Runs through 100 to 106 and round again, so two neighbouring rounds always differ
            // and each one gives the panel something to refresh.
            rig.model->setBpm(100 + i % 7);
            rig.model->setAccentFirstBeat(i % 2 == 0);
            rig.settle();
            QCOMPARE(capture.tempo(), 100 + i % 7);
        }
        // A known starting point: the loop ends with i at 39, which leaves the tempo at 104.
        rig.model->setBpm(120);
        rig.settle();
        QTest::keyClick(&capture, Qt::Key_Up);
        // A second connection made by a refresh would show here as 122.
        QCOMPARE(rig.model->bpm(), 121);
        QTest::keyClick(&capture, Qt::Key_Down);
        QTest::keyClick(&capture, Qt::Key_Down);
        QCOMPARE(rig.model->bpm(), 119);
        QTest::keyClick(&capture, Qt::Key_Space);
        // A doubled connection would start and stop again at once, and the model would not be
        // running.
        QVERIFY(rig.model->isRunning());
        rig.settle();
        QTest::keyClick(&capture, Qt::Key_Space);
        QVERIFY(!rig.model->isRunning());
        // Qt keeps the interface in its own cache and owns it, so the test must not delete it.
        QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(&capture);
        QVERIFY(slider != nullptr && slider->valueInterface() != nullptr);
        slider->valueInterface()->setCurrentValue(150);
        // The request reaches the model at once; the view's own tempo is read only after settling.
        QCOMPARE(rig.model->bpm(), 150);
        rig.settle();
        QCOMPARE(capture.tempo(), 150);
    }

    void aScreenReaderSeesASliderOfTheTempo()
    {
        PanelRig rig;
        auto* keyboard = new KeyboardEventView(*rig.panel);
        QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(&keyboard->captureView());
        QVERIFY(slider != nullptr);
        QCOMPARE(slider->role(), QAccessible::Slider);
        QCOMPARE(slider->text(QAccessible::Name), QStringLiteral("Tempo"));
        QVERIFY(slider->text(QAccessible::Description).contains(QStringLiteral("Space starts and stops")));
        QAccessibleValueInterface* value = slider->valueInterface();
        QVERIFY(value != nullptr);
        // The value interface deals in QVariant, so the number is converted before it is compared.
        QCOMPARE(value->currentValue().toLongLong(), 120);
        QCOMPARE(value->minimumValue().toLongLong(), 30);
        QCOMPARE(value->maximumValue().toLongLong(), 300);

        // It follows the tempo, however that changes.
        rig.model->setBpm(88);
        rig.settle();
        QCOMPARE(value->currentValue().toLongLong(), 88);
        QCOMPARE(slider->text(QAccessible::Value), QStringLiteral("88"));
        // Setting it sets the tempo, rounded and within its bounds, as a
        // slider's value is set.
        const std::vector<std::pair<QVariant, std::int64_t>> cases{
            {89, 89},      {200, 200},   {500, 300},   {10, 30},       {120.4, 120},
            {120.5, 121},  {-1e300, 30}, {1e300, 300}, {qQNaN(), 300}, {QStringLiteral("x"), 300},
            {-qInf(), 30}, {29.6, 30},
        };
        // The rows build on each other. NaN and the text "x" follow a row that left 300, and the
        // tempo is still 300 after them. 120.5 rounds up to 121, 29.6 rounds to 30, and values
        // beyond the range, infinite ones included, end at the nearer bound.
        for (const auto& [wanted, expected] : cases) {
            value->setCurrentValue(wanted);
            rig.settle();
            QCOMPARE(rig.model->bpm(), expected);
            QCOMPARE(value->currentValue().toLongLong(), expected);
        }
    }

    // Another widget takes the focus away, and a plain change of tempo must bring it back by way
    // of the refresh.
    void everyRefreshAsksForTheFocusAgain()
    {
        PanelRig rig;
        auto* keyboard = new KeyboardEventView(*rig.panel);
        auto* other = new QWidget(rig.panel.get());
        // A plain QWidget has no focus policy, so it is given one to act as a real rival for the
        // focus.
        other->setFocusPolicy(Qt::StrongFocus);
        rig.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
        QTRY_VERIFY(keyboard->captureView().hasFocus());
        other->setFocus();
        QVERIFY(other->hasFocus());
        rig.model->incrementBPM();
        rig.settle();
        // Polled, because the focus need not have returned by the time the rig has settled.
        QTRY_VERIFY(keyboard->captureView().hasFocus());
    }
};

TAVVIK_VIEW_TEST_MAIN(KeyCaptureViewTest)
#include "KeyCaptureViewTest.moc"
