#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

namespace tavvik {

// Keeps the window's keyboard focus behind the panel and turns space, up and
// down into its three callbacks; every other key passes on to the parent.
// Tab does not stop here: the focus rests here at start and comes back with
// Escape. Main thread only.
class KeyCaptureView final : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void()>;
    using TempoCallback = std::function<void(std::int64_t)>;

    // Virtual key codes, the same whatever the keyboard layout.
    static constexpr std::uint16_t spaceKeyCode = 49;
    static constexpr std::uint16_t upArrowKeyCode = 126;
    static constexpr std::uint16_t downArrowKeyCode = 125;
    static constexpr std::uint16_t noKeyCode = 0xFFFF;

    // Starts with callbacks that do nothing.
    explicit KeyCaptureView(QWidget* parent = nullptr);

    void setOnSpace(Callback callback);
    void setOnUp(Callback callback);
    void setOnDown(Callback callback);
    // What an assistive tool's "set the value" does.
    void setOnSetTempo(TempoCallback callback);

    // The tempo the keys change, for assistive technologies: they see this
    // view as a slider of it, and hear every change.
    std::int64_t tempo() const { return tempo_; }
    void setTempo(std::int64_t tempo);
    // What the up and down arrows do.
    void stepUp() const { onUp_(); }
    void stepDown() const { onDown_(); }
    void requestTempo(std::int64_t tempo) const { onSetTempo_(tempo); }

    // Asks for the focus once the current event is done; nothing happens if
    // the view is not inside a window by then.
    void requestFocus();

    // The virtual key code of a Qt key, or noKeyCode for keys without one here.
    static std::uint16_t virtualKeyCode(int qtKey);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    Callback onSpace_;
    Callback onUp_;
    Callback onDown_;
    TempoCallback onSetTempo_;
    std::int64_t tempo_ = 0;
};

} // namespace tavvik
