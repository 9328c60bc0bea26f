/*
 * Drives the tempo panel with synthetic mouse and key events and checks the model behind it, the
 * controls' looks and the regions that repaint. A press changes the model at once, while the panel
 * takes the change over in one later refresh, so the tests call settle() between acting and
 * reading a control. Time for held buttons and beats is advanced through the rig, but the fades
 * and paints run on Qt's own event loop, which is why the repaint tests also wait in real time.
 * Further tests render the panel at two pixel ratios, save the pictures and compare single pixels
 * between states.
 */
#include "panel/ContentView.h"

#include "PanelRig.h"
#include "ViewTestSupport.h"
#include "panel/Design.h"
#include "panel/LCDDisplay.h"
#include "panel/NudgeButton.h"
#include "panel/PaintHelpers.h"
#include "panel/QuickTempoButton.h"
#include "panel/StartStopButton.h"

#include <QDir>
#include <QEnterEvent>
#include <QPaintEvent>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace tavvik;
using namespace tavvik::testing;

namespace {

using namespace std::chrono_literals;

// The point is in the widget's own coordinates. The model has changed when this returns, but the
// panel's controls show it only after the rig settles.
void click(QWidget& widget, QPointF at)
{
    sendMouse(widget, QEvent::MouseButtonPress, at);
    sendMouse(widget, QEvent::MouseButtonRelease, at);
}

// Counts the lit presets instead of stopping at the first, so that two lit at once show up as 2.
// The value behind the pointer is written only when a preset is active; with none it keeps what
// the caller put there.
int activePresets(const ContentView& panel, std::int64_t* which = nullptr)
{
    int count = 0;
    for (std::size_t i = 0; i < ContentView::presetTempos.size(); ++i) {
        if (panel.presetButton(i).isActive()) {
            ++count;
            if (which != nullptr) {
                *which = panel.presetButton(i).value();
            }
        }
    }
    return count;
}

// Records every paint event's region, in panel coordinates.
class PaintRecorder : public QObject {
public:
    // Watches the root and all its descendants as they are now; a widget added later goes
    // unrecorded. Build it only after earlier paints have drained, or they count too.
    explicit PaintRecorder(QWidget& root) : root_(root)
    {
        root.installEventFilter(this);
        for (QWidget* child : root.findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }
    QRegion painted;
    int events = 0;
    QSet<const QWidget*> widgets;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            // The event's region is in the coordinates of the widget that paints, so it is moved
            // to the root's before it is added. A child at (92, 20) that paints its own corner
            // adds (92, 20), not (0, 0).
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            painted += region.translated(widget->mapTo(&root_, QPoint(0, 0)));
            ++events;
            widgets.insert(widget);
        }
        // Passing the event on lets the widget still paint itself; returning true would swallow
        // the paint.
        return false;
    }

private:
    QWidget& root_;
};

// Holds for direct children of the panel only, as pos() is relative to the parent. The rectangle
// grows outwards to whole pixels: an edge from 10.4 to 20.2 becomes 10 to 21, so a partly covered
// pixel counts as inside.
QRect inPanel(const QWidget& child, const QRectF& local)
{
    return local.toAlignedRect().translated(child.pos());
}

// Ends the fades in flight, as the panel looks once they are done.
void finishAnimations(ContentView& panel)
{
    for (QVariantAnimation* animation :
         {&panel.display().dotAnimation(), &panel.startStopButton().changeAnimation()}) {
        // An animation at rest is left alone, so its value is not pushed to the end of a fade that
        // is not running.
        if (animation->state() != QAbstractAnimation::Stopped) {
            // The jump to the end applies the final value; stopping alone would leave the look
            // half faded.
            animation->setCurrentTime(animation->duration());
            animation->stop();
        }
    }
}

// A failed QVERIFY here returns from this helper only: the test is marked as failed, but its
// remaining lines still run.
void saveShot(const QImage& image, const QString& name)
{
    QVERIFY(QDir().mkpath(QStringLiteral(TAVVIK_SCREENSHOT_DIR)));
    QVERIFY(image.save(QStringLiteral(TAVVIK_SCREENSHOT_DIR "/") + name + ".png"));
}

} // namespace

// Qt Test runs each private slot as a test of its own. Each builds a new PanelRig, so no tempo,
// run or animation carries over from one to the next.
class ContentViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutFollowsTheRows()
    {
        PanelRig rig;
        const ContentView& panel = *rig.panel;
        QCOMPARE(panel.size(), QSize(420, 262));
        QCOMPARE(panel.decreaseButton().frameInParent(), QRectF(22, 42, 56, 56));
        QCOMPARE(panel.display().frameInParent(), QRectF(92, 20, 236, 100));
        QCOMPARE(panel.increaseButton().frameInParent(), QRectF(342, 42, 56, 56));
        // Six presets and five gaps of 7 fill the 376 between the margins: (376 - 35) / 6 is about
        // 56.83. The last one then ends at 22 + 5 * 63.83 + 56.83 = 398, which is the width of 420
        // less the margin of 22.
        const qreal presetWidth = (376.0 - 5 * 7) / 6;
        for (std::size_t i = 0; i < ContentView::presetTempos.size(); ++i) {
            const QRectF frame = panel.presetButton(i).frameInParent();
            QCOMPARE(frame, QRectF(22 + qreal(i) * (presetWidth + 7), 138, presetWidth, 36));
            QCOMPARE(panel.presetButton(i).value(), ContentView::presetTempos[i]);
        }
        QCOMPARE(panel.presetButton(5).frameInParent().right(), 398.0);
        QCOMPARE(panel.startStopButton().frameInParent(), QRectF(22, 192, 376, 48));
    }

    void controlsCarryTheirNames()
    {
        PanelRig rig;
        QCOMPARE(rig.panel->decreaseButton().accessibleName(), QStringLiteral("Decrease tempo"));
        QCOMPARE(rig.panel->decreaseButton().symbol(), QStringLiteral("\u2212"));
        QCOMPARE(rig.panel->increaseButton().accessibleName(), QStringLiteral("Increase tempo"));
        QCOMPARE(rig.panel->increaseButton().symbol(), QStringLiteral("+"));
        QCOMPARE(rig.panel->presetButton(2).accessibleName(), QStringLiteral("100"));
        QCOMPARE(rig.panel->startStopButton().accessibleName(), QStringLiteral("Start"));
        // Tab reaches the controls, and nothing else takes the focus.
        const std::vector<QWidget*> controls = rig.panel->focusOrder();
        for (QWidget* child : rig.panel->findChildren<QWidget*>()) {
            const bool control = std::find(controls.begin(), controls.end(), child) != controls.end();
            // Tab focus alone also means that a click does not move the focus to a control.
            QCOMPARE(child->focusPolicy(), control ? Qt::TabFocus : Qt::NoFocus);
        }
    }

    // The rig starts at 120, which is a preset. One step to 121 matches none, so no button may
    // stay lit, and 160 lights exactly one again.
    void exactlyThePresetOfTheTempoIsActive()
    {
        PanelRig rig;
        std::int64_t active = 0;
        QCOMPARE(activePresets(*rig.panel, &active), 1);
        QCOMPARE(active, 120);
        click(rig.panel->increaseButton(), rig.panel->increaseButton().plateRect().center());
        rig.settle();
        QCOMPARE(rig.model->bpm(), 121);
        QCOMPARE(activePresets(*rig.panel), 0);
        QuickTempoButton& preset160 = rig.panel->presetButton(5);
        click(preset160, preset160.plateRect().center());
        rig.settle();
        QCOMPARE(rig.model->bpm(), 160);
        QCOMPARE(activePresets(*rig.panel, &active), 1);
        QCOMPARE(active, 160);
        QCOMPARE(rig.panel->display().value(), 160);
    }

    void controlsDriveTheModel()
    {
        PanelRig rig;
        rig.panel->show();
        NudgeButton& minus = rig.panel->decreaseButton();
        NudgeButton& plus = rig.panel->increaseButton();
        click(minus, minus.plateRect().center());
        rig.settle();
        QCOMPARE(rig.model->bpm(), 119);
        QCOMPARE(rig.panel->display().value(), 119);

        // Held for a second: three repeats and the release.
        sendMouse(plus, QEvent::MouseButtonPress, plus.plateRect().center());
        // Starting from 119, the three repeats give 122 and the release adds the last step, 123. A
        // plain click steps on its release in the same way.
        rig.loop.advance(1000ms);
        sendMouse(plus, QEvent::MouseButtonRelease, plus.plateRect().center());
        rig.settle();
        QCOMPARE(rig.model->bpm(), 123);

        StartStopButton& startStop = rig.panel->startStopButton();
        click(startStop, startStop.plateRect().center());
        rig.settle();
        QVERIFY(rig.model->isRunning());
        QVERIFY(startStop.isRunning());
        QCOMPARE(startStop.accessibleName(), QStringLiteral("Stop"));
        // A preset while running changes the tempo and keeps it running.
        click(rig.panel->presetButton(0), rig.panel->presetButton(0).plateRect().center());
        rig.settle();
        QCOMPARE(rig.model->bpm(), 60);
        QVERIFY(rig.model->isRunning());
        click(startStop, startStop.plateRect().center());
        rig.settle();
        QVERIFY(!rig.model->isRunning());
        QVERIFY(!startStop.isRunning());
    }

    // Both ways to nudge are tried at each bound, the button and the operation behind the keys,
    // since either could step past it.
    void nudgesStopAtTheTempoBounds()
    {
        PanelRig rig;
        rig.model->setBpm(300);
        click(rig.panel->increaseButton(), rig.panel->increaseButton().plateRect().center());
        rig.panel->increaseTempo();
        QCOMPARE(rig.model->bpm(), 300);
        rig.model->setBpm(30);
        click(rig.panel->decreaseButton(), rig.panel->decreaseButton().plateRect().center());
        rig.panel->decreaseTempo();
        QCOMPARE(rig.model->bpm(), 30);
    }

    void keyOperationsToggleAndNudge()
    {
        PanelRig rig;
        ContentView& panel = *rig.panel;
        panel.toggleRunning();
        QVERIFY(rig.model->isRunning());
        panel.toggleRunning();
        QVERIFY(!rig.model->isRunning());
        panel.increaseTempo();
        QCOMPARE(rig.model->bpm(), 121);
        panel.decreaseTempo();
        panel.decreaseTempo();
        QCOMPARE(rig.model->bpm(), 119);
        // Set outright, within the bounds.
        panel.setTempo(500);
        QCOMPARE(rig.model->bpm(), 300);
        panel.setTempo(10);
        QCOMPARE(rig.model->bpm(), 30);
    }

    // The controls are wired once: however many refreshes came before, one
    // click, one Return or one key acts exactly once.
    void aPressActsOnceAfterManyRefreshes()
    {
        PanelRig rig;
        ContentView& panel = *rig.panel;
        panel.show();
        // The focus and the key presses further down need a window that is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy refreshes(&panel, &ContentView::refreshed);
        for (int i = 0; i < 40; ++i) {
            // The remainder differs from one pass to the next, so every pass changes the tempo and
            // is sure to cause a refresh.
            rig.model->setBpm(100 + i % 7);
            rig.model->setAccentFirstBeat(i % 2 == 0);
            // Toggles on passes 0, 5 and so on up to 35, eight in all, so the run ends stopped as
            // it began.
            if (i % 5 == 0) {
                rig.panel->toggleRunning();
            }
            rig.settle();
        }
        // One refresh for each pass, although a pass may change the tempo, the accent and the run
        // together.
        QCOMPARE(refreshes.count(), 40);
        rig.model->stop();
        rig.model->setBpm(120);
        rig.settle();

        // From 120, a control wired twice would land on 122 here. For start and stop, a second
        // action would undo the first and leave the run as it was.
        click(panel.increaseButton(), panel.increaseButton().plateRect().center());
        QCOMPARE(rig.model->bpm(), 121);
        click(panel.decreaseButton(), panel.decreaseButton().plateRect().center());
        click(panel.decreaseButton(), panel.decreaseButton().plateRect().center());
        QCOMPARE(rig.model->bpm(), 119);
        click(panel.presetButton(4), panel.presetButton(4).plateRect().center());
        QCOMPARE(rig.model->bpm(), 140);
        StartStopButton& startStop = panel.startStopButton();
        click(startStop, startStop.plateRect().center());
        QVERIFY(rig.model->isRunning());
        rig.settle();
        // Return on the focused button, as Tab leaves it.
        startStop.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&startStop, Qt::Key_Return);
        QVERIFY(!rig.model->isRunning());
        rig.settle();
        // Keys the focused control does not take reach the panel's own.
        QTest::keyClick(&startStop, Qt::Key_Up);
        QCOMPARE(rig.model->bpm(), 141);
        QTest::keyClick(&startStop, Qt::Key_Down);
        QTest::keyClick(&startStop, Qt::Key_Down);
        QCOMPARE(rig.model->bpm(), 139);
        QTest::keyClick(&startStop, Qt::Key_Space);
        QVERIFY(rig.model->isRunning());
        // And a hold repeats on the same connection: three repeats and the release.
        NudgeButton& plus = panel.increaseButton();
        sendMouse(plus, QEvent::MouseButtonPress, plus.plateRect().center());
        rig.loop.advance(1000ms);
        sendMouse(plus, QEvent::MouseButtonRelease, plus.plateRect().center());
        QCOMPARE(rig.model->bpm(), 143);
    }

    void signalsInOneEventMakeOneRefresh()
    {
        PanelRig rig;
        QSignalSpy refreshes(rig.panel.get(), &ContentView::refreshed);
        // Four change signals: the tempo, its clamp, running and the pulse.
        rig.model->setBpm(1000);
        rig.model->start();
        // Nothing has been refreshed yet: the changes only ask for a refresh, which comes when the
        // rig settles. This is what lets several of them share one.
        QCOMPARE(refreshes.count(), 0);
        rig.settle();
        QCOMPARE(refreshes.count(), 1);
        // The refresh reads the model as it is by then, so the display gets the clamped 300 and
        // never the 1000 that was asked for.
        QCOMPARE(rig.panel->display().value(), 300);
        QVERIFY(rig.panel->startStopButton().isRunning());
        QCOMPARE(activePresets(*rig.panel), 0);
        // What the keys do still acts after it.
        rig.panel->decreaseTempo();
        QCOMPARE(rig.model->bpm(), 299);
    }

    void aBeatReachesOnlyTheDot()
    {
        PanelRig rig;
        rig.model->start();
        rig.settle();
        // The spy comes after the settle, so the refresh caused by the start is not counted.
        QSignalSpy refreshes(rig.panel.get(), &ContentView::refreshed);
        QVERIFY(rig.runUntilPulse(true));
        QVERIFY(rig.panel->display().beatPulse());
        QVERIFY(rig.runUntilPulse(false));
        QVERIFY(!rig.panel->display().beatPulse());
        // The pulse went on and off in the display without a refresh of the panel, so a beat does
        // not touch the other controls.
        QCOMPARE(refreshes.count(), 0);
        // Any other change still reaches the controls and the keys.
        rig.model->incrementBPM();
        rig.settle();
        QCOMPARE(refreshes.count(), 1);
        QCOMPARE(rig.panel->display().value(), 121);
    }

    void aBeatRepaintsOnlyTheDot()
    {
        PanelRig rig;
        rig.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
        rig.model->start();
        // One whole beat first, so every look the run needs is painted once.
        QVERIFY(rig.runUntilPulse(true));
        QVERIFY(rig.runUntilPulse(false));
        // Starting the run also sets off the button's fade, and the pulse the dot's. Both must be
        // over, and the wait after them lets the last paints through, or their frames would be
        // recorded as the beat's.
        QTRY_COMPARE(rig.panel->startStopButton().changeAnimation().state(), QAbstractAnimation::Stopped);
        QTRY_COMPARE(rig.panel->display().dotAnimation().state(), QAbstractAnimation::Stopped);
        QTest::qWait(50);

        const std::uint64_t blursBefore = paint::blurCount();
        PaintRecorder recorder(*rig.panel);
        QVERIFY(rig.runUntilPulse(true));
        // The dot fades in real time, so the wait gives its frames the chance to paint while the
        // recorder watches.
        QTest::qWait(100);
        QVERIFY(rig.runUntilPulse(false));
        QTest::qWait(100);
        QVERIFY(recorder.events > 0);
        const LCDDisplay& lcd = rig.panel->display();
        // One pixel more on each side leaves room for the dot's smoothed edge.
        const QRect dot = inPanel(lcd, lcd.dotRect().adjusted(-1, -1, 1, 1));
        // The union equals the dot's box only if nothing was painted outside it. Painting less
        // than the whole box is fine, and the check above makes sure that something was painted at
        // all.
        QVERIFY2(QRegion(dot).united(recorder.painted) == QRegion(dot),
                 qPrintable(QStringLiteral("painted beyond the dot, up to (%1, %2, %3 x %4)")
                                .arg(recorder.painted.boundingRect().x())
                                .arg(recorder.painted.boundingRect().y())
                                .arg(recorder.painted.boundingRect().width())
                                .arg(recorder.painted.boundingRect().height())));
        // The dot's box is opaque: neither the read-out nor the panel under it repaints.
        QCOMPARE(recorder.widgets.size(), 1);
        QVERIFY(!recorder.widgets.contains(rig.panel.get()));
        QVERIFY(!recorder.widgets.contains(&lcd));
        // An unchanged count means that the beat was drawn without making any blur anew.
        QCOMPARE(paint::blurCount(), blursBefore);
    }

    void aTempoChangeRepaintsTheDigitsAndThePresets()
    {
        PanelRig rig;
        rig.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
        // Each look once, so that the change below finds them cached.
        rig.model->incrementBPM();
        rig.settle();
        QTest::qWait(50);
        rig.model->decrementBPM();
        rig.settle();
        QTest::qWait(50);

        const std::uint64_t blursBefore = paint::blurCount();
        PaintRecorder recorder(*rig.panel);
        rig.model->incrementBPM();
        rig.settle();
        QTest::qWait(50);
        const LCDDisplay& lcd = rig.panel->display();
        // Leaving 120 for 121 unlights this preset and lights no other, so it is the only button
        // that may repaint.
        QuickTempoButton& preset120 = rig.panel->presetButton(3);
        const QRegion allowed = QRegion(inPanel(lcd, lcd.digitsRect().adjusted(-2, -1, 2, 2)))
                                    .united(QRegion(preset120.geometry()));
        QVERIFY(recorder.events > 0);
        QVERIFY(allowed.united(recorder.painted) == allowed);
        QVERIFY(!recorder.painted.intersects(rig.panel->startStopButton().geometry()));
        QCOMPARE(paint::blurCount(), blursBefore);
    }

    // Qt Test calls this first, then runs the test below once for each row.
    void screenshotsOfTheMainStates_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("ratio 1") << 1.0;
        QTest::newRow("ratio 2") << 2.0;
    }

    void screenshotsOfTheMainStates()
    {
        QFETCH(qreal, ratio);
        // The suffix keeps the second row from overwriting the pictures of the first.
        const QString suffix = ratio > 1 ? QStringLiteral("@2x") : QString();
        PanelRig rig;
        ContentView& panel = *rig.panel;
        panel.show();
        const LCDDisplay& lcd = panel.display();
        // The dot's rectangle is in the display's coordinates, so the display's position is added
        // to reach the panel's.
        const QPointF dotCentre = lcd.dotRect().center() + lcd.pos();

        const QImage stopped = renderView(panel, Qt::black, ratio);
        saveShot(stopped, "panel-stopped" + suffix);

        rig.model->start();
        // The picture is taken while the pulse is on, with the fades ended first, so that the dot
        // shows its full beat colour and not a shade on the way to it.
        QVERIFY(rig.runUntilPulse(true));
        finishAnimations(panel);
        const QImage running = renderView(panel, Qt::black, ratio);
        saveShot(running, "panel-running" + suffix);
        QVERIFY(brightness(pixelAt(running, dotCentre)) < brightness(pixelAt(stopped, dotCentre)) - 100);
        const StartStopButton& startStop = panel.startStopButton();
        // 12 down a button 48 high is a quarter of the way, hence the 0.25 between the top and
        // bottom colours.
        const QPointF startUpper = startStop.pos() + startStop.plateRect().topLeft() + QPointF(40, 12);
        TAVVIK_COMPARE_COLOUR(pixelAt(stopped, startUpper), mix(Design::startTop, Design::startBottom, 0.25),
                              4);
        // Back to the stopped look, so that the pictures below differ from the first one only by
        // the hover or the held button.
        rig.model->stop();
        rig.settle();
        finishAnimations(panel);

        QuickTempoButton& preset80 = panel.presetButton(1);
        const QPointF presetCentre = preset80.plateRect().center();
        // Sent straight to the button, so the hover does not depend on where the real pointer is.
        QEnterEvent enter(presetCentre, presetCentre, preset80.mapToGlobal(presetCentre));
        QApplication::sendEvent(&preset80, &enter);
        const QImage hovered = renderView(panel, Qt::black, ratio);
        saveShot(hovered, "panel-preset-hovered" + suffix);
        // Six in from the plate's left edge and nine above its middle, clear of the label, so the
        // comparison reads the plate and not the text.
        const QPointF besideLabel =
            preset80.pos() + QPointF(preset80.plateRect().left() + 6, presetCentre.y() - 9);
        QVERIFY(brightness(pixelAt(hovered, besideLabel)) > brightness(pixelAt(stopped, besideLabel)));
        // Without the leave, the preset would still look hovered in the picture of the held
        // button.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&preset80, &leave);

        NudgeButton& plus = panel.increaseButton();
        sendMouse(plus, QEvent::MouseButtonPress, plus.plateRect().center());
        rig.loop.advance(1000ms);
        rig.settle();
        const QImage held = renderView(panel, Qt::black, ratio);
        saveShot(held, "panel-nudge-held" + suffix);
        // The bars of the plus run straight across and straight up, so a point on the diagonal
        // reads the plate between them.
        const QPointF plateUpper = plus.pos() + plus.plateRect().center() + QPointF(14, -14);
        QVERIFY(brightness(pixelAt(held, plateUpper)) < brightness(pixelAt(stopped, plateUpper)) - 30);
        sendMouse(plus, QEvent::MouseButtonRelease, plus.plateRect().center());
        // The three repeats brought 120 to 123 while the picture was taken; the release adds the
        // fourth step.
        QCOMPARE(rig.model->bpm(), 124);
    }
};

TAVVIK_VIEW_TEST_MAIN(ContentViewTest)
#include "ContentViewTest.moc"
