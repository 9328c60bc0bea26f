#pragma once

class QMenu;

namespace tavvik {

// What assistive technologies see of the menus beyond Qt's own: the items of
// a menu of options, a checkable item among them a check menu item, read
// with its state either way ("checked", "not checked", where Qt's plain menu
// item says nothing when it is off); and while a menu is open the reader's
// focus stays in the menus. Main thread only.
namespace MenuAccessible {

// Installs both; later calls do nothing.
void install();

// Has `menu` and its items described so, from the start: call it before
// the menu has a title or items, as the first interface asked for is kept.
void describeItems(QMenu* menu);

} // namespace MenuAccessible

} // namespace tavvik
