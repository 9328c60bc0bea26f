#pragma once

#include <QRectF>
#include <QWidget>

namespace tavvik {

// A panel view whose look spills past its layout frame (drop shadows,
// highlights): the widget is the frame grown by a margin on each side, and
// the view paints and hit-tests relative to frame(). Main thread only.
class FramedView : public QWidget {
    Q_OBJECT
public:
    explicit FramedView(qreal margin, QWidget* parent = nullptr);

    // Places the view so that its frame covers `frame`, in parent coordinates.
    void setFrame(const QRectF& frameInParent);
    // The layout frame in the widget's own coordinates.
    QRectF frame() const { return frame_; }
    QRectF frameInParent() const { return frame_.translated(pos()); }

protected:
    // Called after the frame moved or changed size, for dropping cached looks.
    virtual void frameChanged() {}

private:
    qreal margin_;
    QRectF frame_;
};

} // namespace tavvik
