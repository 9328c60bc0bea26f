#pragma once

#include <QAccessible>

namespace tavvik {

// Roles that Qt's own list lacks but AT-SPI has, and that screen readers
// speak a state for: a toggle button ("pressed", "not pressed") and a check
// menu item ("checked", "not checked"). Each is a role of our own that the
// AT-SPI bridge is taught to report; where there is no such bridge (another
// platform, no accessibility), the nearest role Qt has stands in. Main
// thread only.
namespace AccessibleRoles {

QAccessible::Role toggleButton();
QAccessible::Role checkMenuItem();

} // namespace AccessibleRoles

} // namespace tavvik
