/*
 * Checks the panel's recognition, its cutting out of a screenshot and the count of differing
 * pixels, all on pictures painted in memory. Plain beige stands for the panel's body, and single
 * pixels of another colour show which positions the code looks at.
 */
#include "testing/harness/PanelPicture.h"

#include <QColor>
#include <gtest/gtest.h>

#include <string>

namespace tavvik {
namespace {

const QColor beige(0xd8, 0xcc, 0xb4);

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(PanelPicture, IsThePanelOnlyWhenTheBodyShowsInEveryCorner)
{
    const QSize size = PanelPicture::size();
    ASSERT_EQ(size, QSize(420, 262));
    const struct {
        std::string what;
        QImage picture;
        bool panel;
    } cases[] = {
        {"the beige body", filled(size, beige), true},
        {"a window not drawn yet", filled(size, Qt::black), false},
        {"a grey window", filled(size, QColor(200, 200, 200)), false},
        {"a cut of another size", filled(size - QSize(1, 0), beige), false},
        {"nothing", QImage(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PanelPicture::looksLikeThePanel(c.picture), c.panel) << c.what;
    }
    // Each point lies two pixels in from its edges: 420 - 1 - 2 = 417 and 262 - 1 - 2 = 259. One
    // wrong corner must be enough to refuse the picture.
    for (const QPoint corner : {QPoint(2, 2), QPoint(417, 2), QPoint(2, 259), QPoint(417, 259)}) {
        QImage picture = filled(size, beige);
        picture.setPixelColor(corner, Qt::blue);
        EXPECT_FALSE(PanelPicture::looksLikeThePanel(picture)) << corner.x() << "," << corner.y();
    }
}

TEST(PanelPicture, CutsThePanelAndItsReadOutOutOfAScreen)
{
    QImage screen = filled(QSize(800, 600), Qt::black);
    const QPoint origin(100, 150);
    for (int y = 0; y < 262; ++y) {
        for (int x = 0; x < 420; ++x) {
            screen.setPixelColor(origin + QPoint(x, y), beige);
        }
    }
    // One pixel in the read-out's top-left corner.
    screen.setPixelColor(origin + QPoint(92, 20), Qt::red);
    const QImage panel = PanelPicture::cut(screen, origin);
    EXPECT_TRUE(PanelPicture::looksLikeThePanel(panel));
    const QImage readOut = PanelPicture::readOut(panel);
    EXPECT_EQ(readOut.size(), QSize(236, 100));
    // The only red pixel was put at (92, 20) of the panel, so the read-out must start exactly
    // there.
    EXPECT_EQ(readOut.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(readOut.pixelColor(1, 0), beige);
    // Moved by 4, the right-hand corner point falls on screen column 104 + 417 = 521, past the
    // panel's last column 519, and is black. A shift of 2 would still find beige in all four
    // corners.
    EXPECT_FALSE(PanelPicture::looksLikeThePanel(PanelPicture::cut(screen, origin + QPoint(4, 4))));
}

TEST(PanelPicture, CountsTheDifferingPixels)
{
    const QImage a = filled(QSize(10, 5), beige);
    // Shares its pixels with `a` until the first write, which gives `b` its own copy.
    QImage b = a;
    EXPECT_EQ(PanelPicture::differingPixels(a, b), 0);
    b.setPixelColor(3, 4, Qt::black);
    // Differs from beige by one step of blue, so there is no tolerance.
    b.setPixelColor(9, 0, QColor(0xd8, 0xcc, 0xb5));
    EXPECT_EQ(PanelPicture::differingPixels(a, b), 2);
    // Pictures of different shape differ in all 50 pixels, though their pixel counts are equal.
    EXPECT_EQ(PanelPicture::differingPixels(a, filled(QSize(5, 10), beige)), 50) << "another size";
}

} // namespace
} // namespace tavvik
