// The whole window, as start-up builds it, under thousands of random user
// inputs: clicks, holds, drags out of the window, hovers, keys and the accent
// toggle, in virtual time with the offline device rendering along. After
// every step the model keeps its invariants and the panel shows what the
// model holds. Meant for the address and undefined-behaviour sanitizers as
// much as for the release build.
//
// TAVVIK_RANDOM_SEED picks another sequence, TAVVIK_RANDOM_EVENTS another
// length; every failure names the seed and the latest events, so a run can
// be repeated exactly.

#include "app/KeyCaptureView.h"
#include "app/MetronomeAppDelegate.h"
#include "app/MetronomeMenuController.h"
#include "panel/ContentView.h"
#include "panel/LCDDisplay.h"
#include "panel/NudgeButton.h"
#include "panel/QuickTempoButton.h"
#include "panel/ResourceBundle.h"
#include "panel/StartStopButton.h"
#include "testing/doubles/OfflineAudioDevice.h"
#include "testing/doubles/VirtualMainLoop.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QMainWindow>
#include <QWindow>
#include <QtTest>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tavvik;

namespace {

using namespace std::chrono_literals;
// The offline device renders in 10 ms periods, as a sound server would pull.
constexpr Nanoseconds periodDuration = 10ms;
constexpr std::uint32_t periodFrames = 441;
constexpr std::uint32_t defaultSeed = 20240611;
constexpr int defaultEvents = 4000;
// How many of the latest events a failure message lists.
constexpr std::size_t historyLength = 12;

std::uint32_t seedFromEnvironment()
{
    const char* text = std::getenv("TAVVIK_RANDOM_SEED");
    return text && *text ? std::uint32_t(std::strtoul(text, nullptr, 0)) : defaultSeed;
}

int eventsFromEnvironment()
{
    const char* text = std::getenv("TAVVIK_RANDOM_EVENTS");
    const int events = text && *text ? std::atoi(text) : 0;
    return events > 0 ? events : defaultEvents;
}

// The program's window on the one model, in virtual time, with its device
// kept at hand for rendering.
struct WindowRig {
    VirtualMainLoop loop;
    OfflineAudioDevice* device = nullptr;
    std::unique_ptr<MetronomeAppDelegate> delegate;

    WindowRig()
    {
        auto owned = std::make_unique<OfflineAudioDevice>();
        device = owned.get();
        delegate = std::make_unique<MetronomeAppDelegate>(
            loop, std::move(owned), ResourceBundle(QStringLiteral(TAVVIK_SOURCE_DIR "/resources")));
        delegate->startIfNeeded();
    }

    MetronomeModel& model() const { return *delegate->model(); }
    QMainWindow& window() const { return *delegate->window(); }
    QWindow& handle() const { return *delegate->window()->windowHandle(); }
    ContentView& panel() const { return *qobject_cast<ContentView*>(delegate->window()->centralWidget()); }
    QAction& accentItem() const { return *delegate->menuController().accentItem(); }

    // Runs the clock forward in whole periods, rendering each, with Qt's
    // events (refreshes, repaints, fades) between them.
    void advance(Nanoseconds duration)
    {
        for (Nanoseconds done{}; done < duration; done += periodDuration) {
            device->render(periodFrames);
            loop.advance(periodDuration);
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
};

// A random walk over the user's inputs. It keeps what a real mouse keeps:
// where the pointer is and whether a button is down.
class Driver {
public:
    Driver(WindowRig& rig, std::uint32_t seed) : rig_(rig), random_(seed) {}

    void step()
    {
        const int kind = pick(0, 99);
        if (kind < 30) {
            pressOrRelease();
        } else if (kind < 42) {
            hold();
        } else if (kind < 60) {
            move(anyPoint());
        } else if (kind < 67) {
            hover();
        } else if (kind < 90) {
            key();
        } else if (kind < 95) {
            note("accent toggle");
            rig_.accentItem().trigger();
        } else {
            const Nanoseconds wait = pick(0, 100) * 10ms;
            note("wait " + std::to_string(wait / 1ms) + " ms");
            rig_.advance(wait);
        }
        // A little time passes between any two inputs.
        rig_.advance(pick(0, 3) * periodDuration);
    }

    // Lets go of a held button, as the end of a run would.
    void releaseAll()
    {
        if (buttonDown_ != Qt::NoButton) {
            release(pointer_);
        }
        rig_.advance(periodDuration);
    }

    bool isButtonDown() const { return buttonDown_ != Qt::NoButton; }

    QString history() const
    {
        QString text;
        for (const std::string& line : history_) {
            text += QString::fromStdString("\n    " + line);
        }
        return text;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(int percent) { return pick(0, 99) < percent; }

    void note(std::string line)
    {
        history_.push_back(std::move(line));
        if (history_.size() > historyLength) {
            history_.pop_front();
        }
    }
    static std::string describe(QPoint point)
    {
        // Through QString: GCC 12 at -O3 warns falsely (-Wrestrict) on "(" + std::string.
        return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y()).toStdString();
    }

    // The panel's controls, in window coordinates.
    std::vector<QRect> plates() const
    {
        ContentView& panel = rig_.panel();
        std::vector<QRect> rects;
        const auto add = [&](const QRectF& frame) {
            rects.push_back(frame.toAlignedRect().translated(panel.mapTo(&rig_.window(), QPoint(0, 0))));
        };
        add(panel.decreaseButton().frameInParent());
        add(panel.increaseButton().frameInParent());
        for (std::size_t i = 0; i < ContentView::presetTempos.size(); ++i) {
            add(panel.presetButton(i).frameInParent());
        }
        add(panel.startStopButton().frameInParent());
        return rects;
    }

    QPoint pointIn(const QRect& rect)
    {
        return {pick(rect.left(), rect.right()), pick(rect.top(), rect.bottom())};
    }

    // Often on a plate, sometimes elsewhere on the panel, sometimes off the
    // window. Never on the menu bar: a menu opened there would take the
    // input, and its About item runs a modal panel.
    QPoint anyPoint()
    {
        const int where = pick(0, 99);
        const QRect panel(rig_.panel().mapTo(&rig_.window(), QPoint(0, 0)), rig_.panel().size());
        if (where < 65) {
            const std::vector<QRect> rects = plates();
            return pointIn(rects.at(std::size_t(pick(0, int(rects.size()) - 1))));
        }
        if (where < 85) {
            return pointIn(panel);
        }
        // Beside or below the window.
        switch (pick(0, 2)) {
        case 0:
            return {panel.left() - pick(1, 200), pick(panel.top(), panel.bottom() + 200)};
        case 1:
            return {panel.right() + pick(1, 200), pick(panel.top(), panel.bottom() + 200)};
        default:
            return {pick(panel.left() - 200, panel.right() + 200), panel.bottom() + pick(1, 200)};
        }
    }

    void press(QPoint at, Qt::MouseButton button)
    {
        note("press " + std::string(button == Qt::LeftButton ? "left" : "right") + " at " + describe(at));
        pointer_ = at;
        buttonDown_ = button;
        QTest::mousePress(&rig_.handle(), button, Qt::NoModifier, at);
    }
    void release(QPoint at)
    {
        note("release at " + describe(at));
        pointer_ = at;
        const Qt::MouseButton button = buttonDown_;
        buttonDown_ = Qt::NoButton;
        QTest::mouseRelease(&rig_.handle(), button, Qt::NoModifier, at);
    }
    void move(QPoint to)
    {
        note(std::string(isButtonDown() ? "drag" : "move") + " to " + describe(to));
        pointer_ = to;
        QTest::mouseMove(&rig_.handle(), to);
    }

    void pressOrRelease()
    {
        if (isButtonDown()) {
            // Mostly where it went down, sometimes after a drag elsewhere.
            release(chance(70) ? pointer_ : anyPoint());
        } else {
            press(anyPoint(), chance(92) ? Qt::LeftButton : Qt::RightButton);
            if (chance(50)) {
                release(chance(80) ? pointer_ : anyPoint());
            }
        }
    }

    // A press held long enough for the nudge repeats to run, sometimes
    // dragged off the button or out of the window before the release.
    void hold()
    {
        if (isButtonDown()) {
            release(pointer_);
        }
        const std::vector<QRect> rects = plates();
        // Most holds are on the nudge buttons, where holding does something.
        const QRect target = chance(75) ? rects.at(std::size_t(pick(0, 1)))
                                        : rects.at(std::size_t(pick(2, int(rects.size()) - 1)));
        press(pointIn(target), Qt::LeftButton);
        const Nanoseconds held = pick(0, 300) * 10ms;
        note("hold " + std::to_string(held / 1ms) + " ms");
        rig_.advance(held);
        if (chance(25)) {
            move(anyPoint());
            rig_.advance(pick(0, 30) * 10ms);
        }
        release(chance(75) ? pointer_ : anyPoint());
    }

    // The pointer crossing the buttons' edges: moves in and out of the
    // window, and the enter and leave events a window manager sends.
    void hover()
    {
        const std::vector<QRect> rects = plates();
        const QRect target = rects.at(std::size_t(pick(0, int(rects.size()) - 1)));
        for (int i = pick(1, 6); i > 0; --i) {
            move(chance(70) ? pointIn(target.adjusted(-12, -12, 12, 12)) : anyPoint());
        }
        if (chance(30)) {
            QWidget* widget = rig_.panel().childAt(rig_.panel().mapFrom(&rig_.window(), pointer_));
            if (widget) {
                if (chance(50)) {
                    note("leave event");
                    QEvent leave(QEvent::Leave);
                    QApplication::sendEvent(widget, &leave);
                } else {
                    note("enter event");
                    const QPointF local = widget->mapFrom(&rig_.window(), pointer_);
                    QEnterEvent enter(local, local, widget->mapToGlobal(local));
                    QApplication::sendEvent(widget, &enter);
                }
            }
        }
    }

    void key()
    {
        static constexpr Qt::Key keys[] = {
            Qt::Key_Space, Qt::Key_Space, Qt::Key_Up,   Qt::Key_Up,    Qt::Key_Up,     Qt::Key_Down,
            Qt::Key_Down,  Qt::Key_Down,  Qt::Key_Left, Qt::Key_Right, Qt::Key_Return, Qt::Key_Escape,
            Qt::Key_Tab,   Qt::Key_A,     Qt::Key_Q,    Qt::Key_H,     Qt::Key_1,      Qt::Key_Backspace,
        };
        const Qt::Key key = keys[pick(0, int(std::size(keys)) - 1)];
        const Qt::KeyboardModifiers modifiers = chance(25) ? Qt::ShiftModifier : Qt::NoModifier;
        const int repeats = chance(15) ? pick(2, 12) : 1;
        note("key " + QKeySequence(int(key) | int(modifiers)).toString().toStdString() + " x" +
             std::to_string(repeats));
        for (int i = 0; i < repeats; ++i) {
            QTest::keyClick(&rig_.handle(), key, modifiers);
        }
    }

    WindowRig& rig_;
    std::mt19937 random_;
    QPoint pointer_;
    Qt::MouseButton buttonDown_ = Qt::NoButton;
    std::deque<std::string> history_;
};

// What must hold after every step; empty if all does, else what broke.
QString brokenInvariant(const WindowRig& rig, bool buttonDown)
{
    const MetronomeModel& model = rig.model();
    const ContentView& panel = rig.panel();
    const std::int64_t bpm = model.bpm();
    if (bpm < MetronomeModel::minimumBpm || bpm > MetronomeModel::maximumBpm) {
        return QStringLiteral("the tempo is %1").arg(bpm);
    }
    if (!model.isRunning() && model.beatPulse()) {
        return QStringLiteral("the beat pulse is on while stopped");
    }
    if (panel.display().value() != bpm) {
        return QStringLiteral("the read-out shows %1 at %2 BPM").arg(panel.display().value()).arg(bpm);
    }
    if (panel.display().beatPulse() != model.beatPulse()) {
        return QStringLiteral("the read-out's dot differs from the beat pulse");
    }
    for (std::size_t i = 0; i < ContentView::presetTempos.size(); ++i) {
        const QuickTempoButton& preset = panel.presetButton(i);
        if (preset.isActive() != (preset.value() == bpm)) {
            return QStringLiteral("preset %1 is %2 at %3 BPM")
                .arg(preset.value())
                .arg(preset.isActive() ? "active" : "inactive")
                .arg(bpm);
        }
    }
    if (panel.startStopButton().isRunning() != model.isRunning()) {
        return QStringLiteral("the start/stop button shows %1 while the model is %2")
            .arg(panel.startStopButton().isRunning() ? "Stop" : "Start")
            .arg(model.isRunning() ? "running" : "stopped");
    }
    if (rig.delegate->menuController().accentItem()->isChecked() != model.accentFirstBeat()) {
        return QStringLiteral("the accent item's check mark differs from the setting");
    }
    // With no button down nothing may still be pressed or repeating.
    if (!buttonDown) {
        for (const NudgeButton* nudge : {&panel.decreaseButton(), &panel.increaseButton()}) {
            if (nudge->isPressed() || nudge->isHolding()) {
                return QStringLiteral("the %1 button is still held after the release").arg(nudge->symbol());
            }
        }
        if (panel.startStopButton().isPressed()) {
            return QStringLiteral("the start/stop button is still pressed after the release");
        }
    }
    return {};
}

} // namespace

class RandomInputTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void thousandsOfRandomInputsKeepTheModelAndPanelInStep()
    {
        const std::uint32_t seed = seedFromEnvironment();
        const int events = eventsFromEnvironment();
        WindowRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window()));
        rig.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window()));
        rig.advance(periodDuration);
        QVERIFY2(brokenInvariant(rig, false).isEmpty(), qPrintable(brokenInvariant(rig, false)));

        Driver driver(rig, seed);
        const auto failure = [&](int step, const QString& what) {
            return QStringLiteral(
                       "seed %1 (TAVVIK_RANDOM_SEED=%1 repeats it), step %2: %3; the latest inputs:%4")
                .arg(seed)
                .arg(step)
                .arg(what, driver.history());
        };
        const std::int64_t firstBpm = rig.model().bpm();
        bool tempoMoved = false;
        bool ran = false;
        bool stopped = false;
        for (int step = 0; step < events; ++step) {
            driver.step();
            const QString broken = brokenInvariant(rig, driver.isButtonDown());
            QVERIFY2(broken.isEmpty(), qPrintable(failure(step, broken)));
            tempoMoved = tempoMoved || rig.model().bpm() != firstBpm;
            ran = ran || rig.model().isRunning();
            stopped = stopped || (ran && !rig.model().isRunning());
        }
        driver.releaseAll();
        const QString broken = brokenInvariant(rig, false);
        QVERIFY2(broken.isEmpty(), qPrintable(failure(events, broken)));
        // The walk reached the states it is meant to shake.
        QVERIFY2(ran && stopped && tempoMoved,
                 qPrintable(failure(events, QStringLiteral("never changed the tempo, started and stopped"))));
        QVERIFY2(rig.device->framesPulled() > 0, qPrintable(failure(events, QStringLiteral("never played"))));
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    RandomInputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RandomInputTest.moc"
