#pragma once

#include <QWidget>

namespace tavvik {

class ContentView;
class KeyCaptureView;
struct KeyActions;

// The keyboard behind the panel: it fills the panel, holds the capture view,
// and after every refresh of the panel copies the panel's fresh key actions
// into it and has it ask for the focus again, unless one of the panel's
// controls holds it. Main thread only.
class KeyboardEventView final : public QWidget {
    Q_OBJECT
public:
    // Places itself behind `panel`'s controls; the panel owns it.
    explicit KeyboardEventView(ContentView& panel);

    KeyCaptureView& captureView() const { return *capture_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void copyActions(const KeyActions& actions);

    KeyCaptureView* capture_;
};

} // namespace tavvik
