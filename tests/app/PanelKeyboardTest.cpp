// The whole window by keyboard alone: Tab through the panel's controls,
// Return on each kind, the focus ring's rule, Escape, and the menus'
// mnemonics.
#include "app/KeyCaptureView.h"
#include "app/KeyboardEventView.h"
#include "app/MenuBarStyle.h"
#include "app/MetronomeAppDelegate.h"
#include "panel/ContentView.h"
#include "panel/LCDDisplay.h"
#include "panel/NudgeButton.h"
#include "panel/QuickTempoButton.h"
#include "panel/StartStopButton.h"
#include "testing/doubles/OfflineAudioDevice.h"
#include "testing/doubles/VirtualMainLoop.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

using namespace tavvik;
using namespace std::chrono_literals;

namespace {

struct WindowRig {
    QTemporaryDir resources;
    VirtualMainLoop loop;
    std::unique_ptr<MetronomeAppDelegate> delegate;
    QMainWindow* window = nullptr;
    ContentView* panel = nullptr;
    KeyCaptureView* capture = nullptr;

    WindowRig()
    {
        QFile::copy(QStringLiteral(TAVVIK_SOURCE_DIR "/resources/DSEG7Classic-Bold.ttf"),
                    resources.filePath("DSEG7Classic-Bold.ttf"));
        delegate = std::make_unique<MetronomeAppDelegate>(loop, std::make_unique<OfflineAudioDevice>(),
                                                          ResourceBundle(resources.path()));
        delegate->startIfNeeded();
        window = delegate->window();
        panel = qobject_cast<ContentView*>(window->centralWidget());
        capture = panel->findChild<KeyCaptureView*>();
    }
    ~WindowRig()
    {
        // Whatever a failed check left open.
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    }

    bool ready()
    {
        return QTest::qWaitForWindowActive(window) && QTest::qWaitFor([this] { return capture->hasFocus(); });
    }
    MetronomeModel& model() const { return *delegate->model(); }
    QWindow* handle() const { return window->windowHandle(); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(handle(), Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    PlateButton* focused() const { return qobject_cast<PlateButton*>(QApplication::focusWidget()); }
};

QImage picture(QWidget& widget)
{
    return widget.grab().toImage();
}

// WCAG's relative luminance of an sRGB colour, and the contrast of two.
double luminance(const QColor& colour)
{
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

} // namespace

class PanelKeyboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tabVisitsTheControlsInReadingOrderAndEscapeGoesHome()
    {
        WindowRig rig;
        QVERIFY(rig.ready());
        const std::vector<QWidget*> order = rig.panel->focusOrder();
        QCOMPARE(order.size(), std::size_t(9));
        QCOMPARE(order.front(), &rig.panel->decreaseButton());
        QCOMPARE(order[1], &rig.panel->increaseButton());
        QCOMPARE(order[2], &rig.panel->presetButton(0));
        QCOMPARE(order.back(), &rig.panel->startStopButton());

        // Forward, round again past the end (the capture view is no stop).
        for (int round = 0; round < 2; ++round) {
            for (QWidget* control : order) {
                rig.key(Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), control);
            }
        }
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.capture->hasFocus());
        // Backward from home starts at the end.
        for (auto control = order.rbegin(); control != order.rend(); ++control) {
            rig.key(Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), *control);
        }
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.capture->hasFocus());
        // Escape at home stays home.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.capture->hasFocus());
    }

    void theRingShowsOnlyWhereTheKeyboardPutTheFocus()
    {
        WindowRig rig;
        QVERIFY(rig.ready());
        QuickTempoButton& preset = rig.panel->presetButton(0);
        for (QWidget* control : rig.panel->focusOrder()) {
            QVERIFY(!static_cast<PlateButton*>(control)->isFocusRingShown());
        }

        // A click presses the preset and leaves the focus at home: no ring.
        QTest::mouseClick(&preset, Qt::LeftButton, {}, preset.plateRect().center().toPoint());
        QCOMPARE(rig.model().bpm(), 60);
        QCoreApplication::processEvents();
        QVERIFY(rig.capture->hasFocus());
        QVERIFY(!preset.isFocusRingShown());

        // Focus the program gives is no keyboard focus either, and looks as before.
        preset.setFocus(Qt::OtherFocusReason);
        QVERIFY(preset.hasFocus());
        QVERIFY(!preset.isFocusRingShown());
        const QImage active = picture(preset);
        rig.key(Qt::Key_Escape);

        // Tab: the ring, outside the plate; Escape takes it away again.
        for (int i = 0; i < 3; ++i) {
            rig.key(Qt::Key_Tab);
        }
        QCOMPARE(rig.focused(), &preset);
        QVERIFY(preset.isFocusRingShown());
        const QImage ringed = picture(preset);
        QVERIFY(ringed != active);
        const QPoint centre = preset.plateRect().center().toPoint();
        QCOMPARE(ringed.pixel(centre), active.pixel(centre));
        const QPoint justOutside(int(preset.plateRect().center().x()),
                                 int(preset.plateRect().bottom() + PlateButton::focusRingGap + 1));
        QVERIFY(ringed.pixel(justOutside) != active.pixel(justOutside));
        rig.key(Qt::Key_Escape);
        QVERIFY(!preset.isFocusRingShown());
        QCOMPARE(picture(preset), active);
    }

    // The ring stands out at least 3:1 against what lies on either side of
    // it (the body outside, what parts it from the plate inside), on every
    // plate in every look, at one and two device pixels per point. Looked at
    // in the middle of each side, where the outline is straight.
    void theRingStandsOutOnEveryPlate_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<bool>("lit");
        QTest::addColumn<QString>("look");
        const struct {
            const char* name;
            int tabs;
        } plates[] = {{"minus", 1}, {"preset 60", 3}, {"preset 120", 6}, {"start/stop", 9}};
        for (const auto& plate : plates) {
            for (const bool lit : {false, true}) {
                // A nudge is never lit; the lit preset is 120 and the others are not.
                if ((plate.tabs == 1 && lit) || (plate.tabs == 3 && lit) || (plate.tabs == 6 && !lit)) {
                    continue;
                }
                for (const char* look : {"rest", "hovered", "pressed"}) {
                    QTest::addRow("%s%s, %s", plate.name, lit && plate.tabs == 9 ? " (running)" : "", look)
                        << plate.tabs << lit << QString::fromLatin1(look);
                }
            }
        }
    }

    void theRingStandsOutOnEveryPlate()
    {
        QFETCH(int, tabs);
        QFETCH(bool, lit);
        QFETCH(QString, look);
        WindowRig rig;
        QVERIFY(rig.ready());
        if (lit && tabs == 9) {
            rig.key(Qt::Key_Space);
            // The refresh that shows Stop, and the focus request after it.
            QCoreApplication::processEvents();
            QVERIFY(rig.model().isRunning() && rig.capture->hasFocus());
            // The plate turns red as it eases.
            QTRY_COMPARE(rig.panel->startStopButton().runningProgress(), 1.0);
        }
        for (int i = 0; i < tabs; ++i) {
            rig.key(Qt::Key_Tab);
        }
        PlateButton* button = rig.focused();
        QVERIFY(button != nullptr && button->isFocusRingShown());
        if (auto* preset = qobject_cast<QuickTempoButton*>(button)) {
            QCOMPARE(preset->isActive(), lit);
        }
        const QPointF centre = button->plateRect().center();
        if (look == QLatin1String("hovered")) {
            QMouseEvent move(QEvent::MouseMove, centre, button->mapToGlobal(centre), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(button, &move);
            QVERIFY(button->isHovering() || qobject_cast<NudgeButton*>(button) != nullptr);
        } else if (look == QLatin1String("pressed")) {
            QTest::keyPress(rig.handle(), Qt::Key_Return);
            QVERIFY(button->isPressed());
        }

        const QRectF plate = button->plateRect().translated(button->pos());
        const qreal ringMiddle = PlateButton::focusRingGap + PlateButton::focusRingWidth / 2;
        const qreal beyond = PlateButton::focusRingGap + PlateButton::focusRingWidth + 1.5;
        const qreal within = 0.5;
        // Each side's middle, and the way out from the plate there.
        const std::pair<QPointF, QPointF> sides[] = {
            {{plate.center().x(), plate.top()}, {0, -1}},
            {{plate.center().x(), plate.bottom()}, {0, 1}},
            {{plate.left(), plate.center().y()}, {-1, 0}},
            {{plate.right(), plate.center().y()}, {1, 0}},
        };
        for (const qreal ratio : {1.0, 2.0}) {
            QImage image(rig.panel->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::black);
            rig.panel->render(&image);
            const auto at = [&](QPointF point) {
                return image.pixelColor(int(std::floor(point.x() * ratio)),
                                        int(std::floor(point.y() * ratio)));
            };
            for (const auto& [edge, out] : sides) {
                const QColor ring = at(edge + out * ringMiddle);
                const QColor outside = at(edge + out * beyond);
                const QColor inside = at(edge + out * within);
                const auto describe = [](const QColor& c) {
                    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
                };
                const QString where = QStringLiteral("at %1x, side (%2, %3): ring %4, outside %5, inside %6")
                                          .arg(ratio)
                                          .arg(out.x())
                                          .arg(out.y())
                                          .arg(describe(ring), describe(outside), describe(inside));
                QVERIFY2(contrast(ring, outside) >= 3.0, qPrintable(where));
                QVERIFY2(contrast(ring, inside) >= 3.0, qPrintable(where));
            }
        }
        if (look == QLatin1String("pressed")) {
            QTest::keyRelease(rig.handle(), Qt::Key_Return);
        }
    }

    // A press of the mouse anywhere on the panel takes the ring away from
    // where Tab put it; the focus stays, and Tab brings the ring back.
    void aMousePressHidesTheRing_data()
    {
        QTest::addColumn<int>("target");
        QTest::newRow("another button") << 0;
        QTest::newRow("the display") << 1;
        QTest::newRow("the panel") << 2;
    }

    void aMousePressHidesTheRing()
    {
        QFETCH(int, target);
        WindowRig rig;
        QVERIFY(rig.ready());
        NudgeButton& increase = rig.panel->increaseButton();
        rig.key(Qt::Key_Tab);
        rig.key(Qt::Key_Tab);
        QCOMPARE(rig.focused(), &increase);
        QVERIFY(increase.isFocusRingShown());
        const QImage ringed = picture(increase);

        QuickTempoButton& preset = rig.panel->presetButton(1);
        QWidget* const targets[] = {&preset, &rig.panel->display(), rig.panel};
        QWidget* pressed = targets[target];
        const QPoint where =
            pressed == &preset ? preset.plateRect().center().toPoint() : QPoint(pressed->width() / 2, 2);
        QTest::mouseClick(pressed, Qt::LeftButton, {}, where);
        QCoreApplication::processEvents();
        QCOMPARE(rig.focused(), &increase);
        QVERIFY(!increase.isFocusRingShown());
        QVERIFY(picture(increase) != ringed);
        QCOMPARE(rig.model().bpm(), pressed == &preset ? 80 : 120);

        rig.key(Qt::Key_Tab);
        QCOMPARE(rig.focused(), &rig.panel->presetButton(0));
        QVERIFY(rig.panel->presetButton(0).isFocusRingShown());
    }

    void returnAndEnterPressTheFocusedControl_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void returnAndEnterPressTheFocusedControl()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        WindowRig rig;
        QVERIFY(rig.ready());
        const auto press = [&] { rig.key(key, Qt::KeyboardModifiers(modifiers)); };

        rig.key(Qt::Key_Tab); // "−"
        press();
        QCOMPARE(rig.model().bpm(), 119);
        rig.key(Qt::Key_Tab); // "+"
        press();
        press();
        QCOMPARE(rig.model().bpm(), 121);
        rig.key(Qt::Key_Tab); // 60
        rig.key(Qt::Key_Tab); // 80
        press();
        QCOMPARE(rig.model().bpm(), 80);
        QVERIFY(rig.panel->presetButton(1).isActive());
        // The refresh after the press leaves the focus where the keyboard put it.
        QCoreApplication::processEvents();
        QCOMPARE(rig.focused(), &rig.panel->presetButton(1));
        for (int i = 0; i < 5; ++i) {
            rig.key(Qt::Key_Tab);
        }
        QCOMPARE(rig.focused(), &rig.panel->startStopButton());
        press();
        QVERIFY(rig.model().isRunning());
        QCoreApplication::processEvents();
        QCOMPARE(rig.focused(), &rig.panel->startStopButton());
        press();
        QVERIFY(!rig.model().isRunning());
    }

    // The press is the key's: down shows it pressed, up completes it, and a
    // held Return on a nudge repeats as a held click does.
    void aHeldReturnOnANudgeRepeats()
    {
        WindowRig rig;
        QVERIFY(rig.ready());
        rig.key(Qt::Key_Tab);
        rig.key(Qt::Key_Tab);
        NudgeButton& increase = rig.panel->increaseButton();
        QCOMPARE(rig.focused(), &increase);
        QTest::keyPress(rig.handle(), Qt::Key_Return);
        QVERIFY(increase.isPressed());
        QVERIFY(increase.isHolding());
        QCOMPARE(rig.model().bpm(), 120);
        // The keyboard's own repeats add nothing: the hold does the repeating.
        for (int i = 0; i < 5; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(&increase, &repeat);
        }
        QCOMPARE(rig.model().bpm(), 120);
        rig.loop.advance(NudgeButton::firstDelay);
        QCOMPARE(rig.model().bpm(), 121);
        // Then after 311, 255, 209 and 171 ms, as a held click.
        rig.loop.advance(1s);
        const std::int64_t held = rig.model().bpm();
        QCOMPARE(held, 125);
        QTest::keyRelease(rig.handle(), Qt::Key_Return);
        QVERIFY(!increase.isPressed());
        QVERIFY(!increase.isHolding());
        QCOMPARE(rig.model().bpm(), held + 1);

        // A press whose release goes elsewhere (the focus left) ends without the action.
        QTest::keyPress(rig.handle(), Qt::Key_Return);
        QVERIFY(increase.isHolding());
        rig.key(Qt::Key_Escape);
        QVERIFY(!increase.isPressed());
        QVERIFY(!increase.isHolding());
        rig.loop.advance(1s);
        QTest::keyRelease(rig.handle(), Qt::Key_Return);
        QCOMPARE(rig.model().bpm(), held + 1);
    }

    // Space, Up and Down mean what they mean at home, whatever has the focus.
    void spaceAndTheArrowsKeepTheirMeaningEverywhere()
    {
        WindowRig rig;
        QVERIFY(rig.ready());
        int expectedBpm = 120;
        for (QWidget* control : rig.panel->focusOrder()) {
            rig.key(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), control);
            rig.key(Qt::Key_Up);
            QCOMPARE(rig.model().bpm(), ++expectedBpm);
            rig.key(Qt::Key_Down);
            rig.key(Qt::Key_Down);
            expectedBpm -= 2;
            QCOMPARE(rig.model().bpm(), expectedBpm);
            rig.key(Qt::Key_Space);
            QVERIFY(rig.model().isRunning());
            rig.key(Qt::Key_Space);
            QVERIFY(!rig.model().isRunning());
            QCOMPARE(QApplication::focusWidget(), control);
        }
    }

    // Alt+T and Alt+O open their menus; the titles stay as they are, and
    // their mnemonics are underlined only while Alt is held.
    void theMenusOpenWithTheirMnemonics()
    {
        WindowRig rig;
        QVERIFY(rig.ready());
        QMenuBar* bar = rig.window->menuBar();
        QMenu* application = bar->actions().at(0)->menu();
        QMenu* options = bar->actions().at(1)->menu();
        QCOMPARE(application->title(), QStringLiteral("Tavvik"));
        QCOMPARE(options->title(), QStringLiteral("Options"));
        auto* style = qobject_cast<MenuBarStyle*>(bar->style());
        QVERIFY(style);

        const QImage plainBar = picture(*bar);
        QTest::keyPress(rig.handle(), Qt::Key_Alt);
        QVERIFY(style->showsMnemonics());
        QTRY_VERIFY(picture(*bar) != plainBar);
        QTest::keyRelease(rig.handle(), Qt::Key_Alt);
        QVERIFY(!style->showsMnemonics());
        QCOMPARE(picture(*bar), plainBar);
        // Alt alone opened nothing, and the panel still has the keys.
        QVERIFY(!QApplication::activePopupWidget());
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.model().bpm(), 121);

        rig.key(Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), options);
        QCOMPARE(options->activeAction(), options->actions().front());
        // The other mnemonic moves to the other menu.
        QTest::keyClick(options, Qt::Key_T, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), application);
        QCOMPARE(application->activeAction(), application->actions().front());
        QTest::keyClick(application, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(rig.capture->hasFocus());
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.model().bpm(), 122);

        // Return on the Options menu's item toggles the accent.
        QVERIFY(rig.model().accentFirstBeat());
        rig.key(Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), options);
        QTest::keyClick(options, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(!rig.model().accentFirstBeat());
    }

    // With a screen reader listening to keys, Qt's bridge holds each key
    // event until the reader answers and then posts it again, while Alt+O's
    // shortcut has already opened the menu: the chord's own Alt press can
    // reach the window, and with it the open menu, only afterwards.
    void aMenuStaysOpenWhenTheChordsAltPressComesLate()
    {
        WindowRig rig;
        QVERIFY(rig.ready());
        QMenuBar* bar = rig.window->menuBar();
        for (const auto& [mnemonic, menu] : {std::pair(Qt::Key_T, bar->actions().at(0)->menu()),
                                             std::pair(Qt::Key_O, bar->actions().at(1)->menu())}) {
            rig.key(mnemonic, Qt::AltModifier);
            QTRY_COMPARE(QApplication::activePopupWidget(), menu);
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QCoreApplication::postEvent(rig.handle(), new QKeyEvent(type, Qt::Key_Alt, Qt::NoModifier));
                QCoreApplication::processEvents();
            }
            QCOMPARE(QApplication::activePopupWidget(), menu);
            QCOMPARE(menu->activeAction(), menu->actions().front());
            QTest::keyClick(menu, Qt::Key_Escape);
            QTRY_VERIFY(!QApplication::activePopupWidget());
            QVERIFY(rig.capture->hasFocus());
        }
    }

    // A control the keyboard chose keeps the focus through a menu.
    void theFocusComesBackFromAMenuToTheControl()
    {
        WindowRig rig;
        QVERIFY(rig.ready());
        rig.key(Qt::Key_Tab);
        rig.key(Qt::Key_Tab);
        QCOMPARE(rig.focused(), &rig.panel->increaseButton());
        QMenu* application = rig.window->menuBar()->actions().at(0)->menu();
        rig.key(Qt::Key_F10);
        QTRY_COMPARE(QApplication::activePopupWidget(), application);
        QTest::keyClick(application, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(rig.focused(), &rig.panel->increaseButton());
        QVERIFY(rig.panel->increaseButton().isFocusRingShown());
        rig.key(Qt::Key_Return);
        QCOMPARE(rig.model().bpm(), 121);
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    PanelKeyboardTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "PanelKeyboardTest.moc"
