/*
 * Lets the view tests paint a widget into an image, read and compare its colours, and send it
 * mouse events without a real pointer. Positions are logical throughout: renderView() stores the
 * device pixel ratio in the image and pixelAt() reads it back, so the same point works at
 * different scales. The events go through sendEvent, so the widget has handled them when the call
 * returns. The two macros at the end wrap the colour check and the program's start.
 */
#pragma once

#include "panel/FontRegistrar.h"
#include "panel/ResourceBundle.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <QtTest>

#include <cmath>
#include <cstdlib>

namespace tavvik::testing {

// A view painted alone onto a known background, at a device pixel ratio.
inline QImage renderView(QWidget& view, const QColor& background = Qt::white, qreal ratio = 1.0)
{
    // Rounded up so that a fractional size loses no edge: a width of 57 at ratio 1.5 is 85.5,
    // which gives 86 pixels.
    QImage image(QSize(int(std::ceil(view.width() * ratio)), int(std::ceil(view.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    // DrawChildren without DrawWindowBackground keeps the given colour wherever the view paints
    // nothing, which the shadow checks rely on.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The pixel under a logical point.
inline QColor pixelAt(const QImage& image, QPointF point)
{
    // Logical x = 10.6 at ratio 2 is 21.2, so pixel 21. The point has to lie inside the image, or
    // the colour returned is invalid.
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(std::floor(point.x() * ratio)), int(std::floor(point.y() * ratio)));
}

// Blends each channel by itself and rounds it: 100 to 200 at 0.25 gives 125. Alpha is not carried
// over.
inline QColor mix(const QColor& from, const QColor& to, qreal t)
{
    const auto lerp = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(lerp(from.red(), to.red()), lerp(from.green(), to.green()), lerp(from.blue(), to.blue()));
}

// `top` colour drawn at `opacity` over `bottom`.
inline QColor over(const QColor& bottom, const QColor& top, qreal opacity)
{
    return mix(bottom, top, opacity);
}

// The largest difference in one channel, not the sum: (10, 20, 30) and (12, 20, 25) are 5 apart.
// Tolerances are therefore per channel.
inline int distance(const QColor& a, const QColor& b)
{
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

inline QString describe(const QColor& colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// An unweighted sum from 0 to 765; thresholds compared with it have to be on that scale.
inline int brightness(const QColor& colour)
{
    return colour.red() + colour.green() + colour.blue();
}

inline void sendMouse(QWidget& widget, QEvent::Type type, QPointF position,
                      Qt::MouseButton button = Qt::LeftButton)
{
    // Qt expects the buttons still down after the event: the pressed one for a press, none for a
    // release. A MouseMove sent from here has no button held, so a drag needs sendDrag().
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, position, widget.mapToGlobal(position),
                      type == QEvent::MouseMove ? Qt::NoButton : button,
                      type == QEvent::MouseMove ? Qt::MouseButtons(Qt::NoButton) : held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Only the move with the left button held; the press has to be sent before it and the release
// after it.
inline void sendDrag(QWidget& widget, QPointF position)
{
    QMouseEvent event(QEvent::MouseMove, position, widget.mapToGlobal(position), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

inline void registerShippedFont()
{
    FontRegistrar::registerBundledFonts(ResourceBundle(QStringLiteral(TAVVIK_SOURCE_DIR "/resources")));
}

} // namespace tavvik::testing

// Each argument is evaluated once, so a call that renders may be passed in. On failure QVERIFY2
// returns from the function around it, so this belongs directly in a test function that returns
// void.
#define TAVVIK_COMPARE_COLOUR(actual, expected, tolerance)                                                   \
    do {                                                                                                     \
        const QColor actualColour = (actual);                                                                \
        const QColor expectedColour = (expected);                                                            \
        QVERIFY2(::tavvik::testing::distance(actualColour, expectedColour) <= (tolerance),                   \
                 qPrintable(QStringLiteral("got %1, expected %2")                                            \
                                .arg(::tavvik::testing::describe(actualColour),                              \
                                     ::tavvik::testing::describe(expectedColour))));                         \
    } while (false)

// A QtTest main with the shipped face registered, as start-up does.
#define TAVVIK_VIEW_TEST_MAIN(TestClass)                                                                     \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        QApplication application(argc, argv);                                                                \
        ::tavvik::testing::registerShippedFont();                                                            \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
