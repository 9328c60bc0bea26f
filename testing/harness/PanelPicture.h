#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

namespace tavvik {

// The front panel as a picture, in its own coordinates, however it was
// taken (a screenshot of any display, or a widget grabbed offscreen): where
// its controls are, and what tells it is there and drawn. Any thread.
class PanelPicture {
public:
    struct Point {
        int x;
        int y;
    };
    static constexpr Point startStopButton{210, 216};
    // The six presets, left to right: 60, 80, 100, 120, 140, 160 BPM.
    static constexpr Point presetButtons[] = {{50, 156},  {114, 156}, {178, 156},
                                              {242, 156}, {306, 156}, {370, 156}};
    // The read-out, digits and frame.
    static constexpr int lcdLeft = 92;
    static constexpr int lcdTop = 20;
    static constexpr int lcdWidth = 236;
    static constexpr int lcdHeight = 100;

    // The panel's size, as the program itself defines it.
    static QSize size();

    // The panel's part of `screen`, whose top-left corner is at `origin`.
    static QImage cut(const QImage& screen, QPoint origin);
    static QImage readOut(const QImage& panel) { return panel.copy(lcdLeft, lcdTop, lcdWidth, lcdHeight); }
    // True if `panel` has the panel's size and its beige body shows in the
    // four corners: the window is drawn, not just mapped.
    static bool looksLikeThePanel(const QImage& panel);

    // Distinct pixels of two images of one size; all of them if the sizes differ.
    static int differingPixels(const QImage& a, const QImage& b);
};

} // namespace tavvik
