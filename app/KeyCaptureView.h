#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace tavvik {

// Keeps the window's keyboard focus behind the panel and turns space, up and
// down into its three signals, which whoever builds the panel connects once.
// As the slider it is for assistive technologies, it also takes a slider's
// other keys: Page Up and Page Down step the tempo by ten, Home and End set
// its bounds. Every other key passes on to the parent. Tab does not stop here: the focus
// rests here at start and comes back with Escape. Main thread only.
class KeyCaptureView final : public QWidget {
    Q_OBJECT
public:
    // Virtual key codes, the same whatever the keyboard layout.
    static constexpr std::uint16_t spaceKeyCode = 49;
    static constexpr std::uint16_t upArrowKeyCode = 126;
    static constexpr std::uint16_t downArrowKeyCode = 125;
    static constexpr std::uint16_t noKeyCode = 0xFFFF;
    // What Page Up and Page Down step the tempo by, in BPM.
    static constexpr std::int64_t pageStep = 10;

    // Unconnected, it still takes the three keys, and they do nothing.
    explicit KeyCaptureView(QWidget* parent = nullptr);

    // The tempo the keys change, for assistive technologies: they see this
    // view as a slider of it, and hear every change.
    std::int64_t tempo() const { return tempo_; }
    void setTempo(std::int64_t tempo);
    // An assistive tool's "set the value": asks for `tempo` (within bounds).
    void requestTempo(std::int64_t tempo) { Q_EMIT tempoRequested(tempo); }

    // Where assistive technologies see the slider: over `widget` (the
    // read-out it steps), rather than over the whole panel it lies behind.
    void setAccessibleExtent(QWidget* widget) { accessibleExtent_ = widget; }
    QRect accessibleRect() const;

    // Asks for the focus once the current event is done; nothing happens if
    // the view is not inside a window by then.
    void requestFocus();

    // The virtual key code of a Qt key, or noKeyCode for keys without one here.
    static std::uint16_t virtualKeyCode(int qtKey);

Q_SIGNALS:
    void spacePressed();
    void upPressed();
    void downPressed();
    void tempoRequested(std::int64_t tempo);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    std::int64_t tempo_ = 0;
    QPointer<QWidget> accessibleExtent_;
};

} // namespace tavvik
