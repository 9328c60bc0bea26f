#pragma once

#include "core/ChangeSignal.h"
#include "core/MetronomeModel.h"
#include "platform/runtime/MainLoop.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tavvik {

class LCDDisplay;
class NudgeButton;
class QuickTempoButton;
class StartStopButton;

// The whole 420 × 262 front panel, wired to the one model. Its buttons'
// triggered() signals are connected to the model once, when it is built; the
// keyboard behind it connects to the same operations (toggleRunning() and the
// rest) once too. After every change signal it reads the model again in one
// queued refresh (many signals in one event make one refresh) and pushes the
// values into its children; a refresh for the beat pulse alone touches only
// the dot. Main thread only.
class ContentView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<std::int64_t, 6> presetTempos{60, 80, 100, 120, 140, 160};
    static constexpr int panelWidth = 420;
    static constexpr int panelHeight = 262;

    ContentView(std::shared_ptr<MetronomeModel> model, MainLoop& loop, QWidget* parent = nullptr);
    ~ContentView() override;

    // Puts `view` behind every control, filling the panel; the panel owns it.
    void setBackgroundView(QWidget* view);
    QWidget* backgroundView() const { return backgroundView_; }

    // What space, the up and down arrows and an assistive tool's "set the
    // value" do, wherever the keyboard focus is: start or stop, nudge the
    // tempo by one within its bounds, set it (clamped to them).
    void toggleRunning();
    void increaseTempo();
    void decreaseTempo();
    void setTempo(std::int64_t bpm);

    LCDDisplay& display() const { return *display_; }
    NudgeButton& decreaseButton() const { return *decrease_; }
    NudgeButton& increaseButton() const { return *increase_; }
    QuickTempoButton& presetButton(std::size_t index) const { return *presets_.at(index); }
    StartStopButton& startStopButton() const { return *startStop_; }
    // What assistive technologies see as the panel's notification.
    QWidget& notice() const { return *notice_; }
    // The controls in the order Tab visits them: "−", "+", the presets, Start/Stop.
    std::vector<QWidget*> focusOrder() const;
    // The control that holds the window's focus, if one does.
    QWidget* focusedControl() const;

Q_SIGNALS:
    // After every refresh that reaches the controls.
    void refreshed();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Keys a focused control does not take: space and the arrows as the
    // capture view has them, Escape back to the capture view.
    void keyPressEvent(QKeyEvent* event) override;
    // A mouse press anywhere on the panel takes the focus ring away.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    void scheduleRefresh();
    void refresh();

    std::shared_ptr<MetronomeModel> model_;
    ChangeSignal::Connection connection_ = 0;
    bool refreshPending_ = false;
    // The model as the last full refresh found it; none before the first.
    struct Shown {
        std::int64_t bpm;
        bool isRunning;
        bool accentFirstBeat;
    };
    std::optional<Shown> shown_;
    LCDDisplay* display_ = nullptr;
    NudgeButton* decrease_ = nullptr;
    NudgeButton* increase_ = nullptr;
    std::array<QuickTempoButton*, presetTempos.size()> presets_{};
    StartStopButton* startStop_ = nullptr;
    // Tells a screen reader of a start or a stop, whatever has the focus,
    // and of a new tempo while the focus is on a control.
    QWidget* notice_ = nullptr;
    QPointer<QWidget> backgroundView_;
    QPixmap background_;
};

} // namespace tavvik
