#pragma once

namespace tavvik {

// What assistive technologies see of the menus beyond Qt's own: a checkable
// item is a check menu item, read with its state either way ("checked", "not
// checked", where Qt's plain menu item says nothing when it is off); and
// while a menu is open the reader's focus stays in the menus. Main thread
// only.
namespace MenuAccessible {

// Installs both; later calls do nothing.
void install();

} // namespace MenuAccessible

} // namespace tavvik
