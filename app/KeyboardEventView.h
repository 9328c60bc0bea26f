#pragma once

#include <QWidget>

namespace tavvik {

class ContentView;
class KeyCaptureView;

// The keyboard behind the panel: it fills the panel and holds the capture
// view, whose keys it connects to the panel's operations once, when it is
// made. After every refresh of the panel it gives the capture view the tempo
// and has it ask for the focus again, unless one of the panel's controls
// holds it. Main thread only.
class KeyboardEventView final : public QWidget {
    Q_OBJECT
public:
    // Places itself behind `panel`'s controls; the panel owns it.
    explicit KeyboardEventView(ContentView& panel);

    KeyCaptureView& captureView() const { return *capture_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KeyCaptureView* capture_;
};

} // namespace tavvik
