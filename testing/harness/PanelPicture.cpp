/*
 * Cuts the panel out of a screenshot, tells by size and corner colour whether it is drawn, and
 * counts the pixels in which two pictures differ.
 */
#include "testing/harness/PanelPicture.h"

#include "panel/ContentView.h"

#include <QColor>

namespace tavvik {

QSize PanelPicture::size()
{
    return {ContentView::panelWidth, ContentView::panelHeight};
}

QImage PanelPicture::cut(const QImage& screen, QPoint origin)
{
    // Parts outside the screen are filled in, so the result has the panel's size even then.
    return screen.copy(QRect(origin, size()));
}

bool PanelPicture::looksLikeThePanel(const QImage& panel)
{
    if (panel.size() != size()) {
        return false;
    }
    const int right = panel.width() - 3;
    const int bottom = panel.height() - 3;
    for (const QPoint corner : {QPoint(2, 2), QPoint(right, 2), QPoint(2, bottom), QPoint(right, bottom)}) {
        const QColor colour = panel.pixelColor(corner);
        // Red must be at least 150 and lead blue by more than 10: (200, 190, 180) passes, while
        // grey (200, 200, 200) fails.
        if (colour.red() <= colour.blue() + 10 || colour.red() < 150) {
            return false;
        }
    }
    return true;
}

int PanelPicture::differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return a.width() * a.height();
    }
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

} // namespace tavvik
