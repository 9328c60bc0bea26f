#pragma once

#include <QColor>

namespace tavvik::Design {

// The panel's own colours. Any thread may read them: they are constants,
// built at compile time, so there is nothing to initialise or lock.

namespace detail {
// Components are 0..255 integers, opacity a fraction; QColor keeps 16 bits
// per channel, so an 8-bit component c is stored exactly as c * 0x101.
constexpr QColor rgb(int red, int green, int blue, double opacity = 1.0)
{
    return QColor(QColor::Rgb, static_cast<ushort>(opacity * 65535.0 + 0.5), static_cast<ushort>(red * 0x101),
                  static_cast<ushort>(green * 0x101), static_cast<ushort>(blue * 0x101));
}
} // namespace detail

inline constexpr QColor bodyTop = detail::rgb(236, 234, 216);
inline constexpr QColor bodyBottom = detail::rgb(227, 224, 200);
inline constexpr QColor primaryText = detail::rgb(58, 53, 48);
inline constexpr QColor lcdTopBottom = detail::rgb(184, 201, 138);
inline constexpr QColor lcdMiddle = detail::rgb(201, 216, 154);
inline constexpr QColor lcdLive = detail::rgb(20, 35, 5, 0.92);
inline constexpr QColor lcdGhost = detail::rgb(40, 55, 15, 0.1);
inline constexpr QColor lcdMark = detail::rgb(40, 55, 15);
inline constexpr QColor nudgeTop = detail::rgb(251, 250, 246);
inline constexpr QColor nudgeBottom = detail::rgb(227, 221, 210);
inline constexpr QColor nudgePressedTop = detail::rgb(216, 211, 203);
inline constexpr QColor nudgePressedBottom = detail::rgb(235, 229, 219);
inline constexpr QColor quickTop = detail::rgb(246, 242, 234);
inline constexpr QColor quickBottom = detail::rgb(227, 221, 210);
inline constexpr QColor quickHoverTop = detail::rgb(251, 250, 246);
inline constexpr QColor quickHoverBottom = detail::rgb(232, 226, 214);
inline constexpr QColor quickActiveTop = detail::rgb(74, 142, 219);
inline constexpr QColor quickActiveBottom = detail::rgb(47, 111, 196);
inline constexpr QColor startTop = detail::rgb(78, 201, 106);
inline constexpr QColor startBottom = detail::rgb(46, 168, 74);
inline constexpr QColor startHoverTop = detail::rgb(90, 208, 120);
inline constexpr QColor startHoverBottom = detail::rgb(52, 179, 82);
inline constexpr QColor stopTop = detail::rgb(232, 90, 82);
inline constexpr QColor stopBottom = detail::rgb(195, 61, 54);
inline constexpr QColor stopHoverTop = detail::rgb(237, 102, 94);
inline constexpr QColor stopHoverBottom = detail::rgb(207, 70, 64);
// The keyboard focus ring: a deep shade of the lit preset's blue, on a white
// band that parts it from the plate.
inline constexpr QColor focusRing = detail::rgb(28, 72, 140);
inline constexpr QColor focusRingBand = detail::rgb(255, 255, 255);

} // namespace tavvik::Design
