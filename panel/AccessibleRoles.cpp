#include "panel/AccessibleRoles.h"

#include <QGuiApplication>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qspi_constant_mappings_p.h>
#include <QtGui/private/qspiaccessiblebridge_p.h>
#include <qpa/qplatformintegration.h>

namespace tavvik {

namespace {

// Just below Qt's user roles, which Qt's own roles stay far from: the
// enumeration holds no value above UserRole.
constexpr auto toggleButtonRole = QAccessible::Role(QAccessible::UserRole - 2);
constexpr auto checkMenuItemRole = QAccessible::Role(QAccessible::UserRole - 1);

// Qt 6.4's bridge looks every role up in one table, filled with Qt's own
// roles when the bridge is enabled; entries of other roles stay. Whether it
// took ours: answered once, as the platform's bridge is made once.
bool bridgeKnowsOurRoles()
{
    static const bool known = [] {
        QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
        auto* bridge =
            integration ? dynamic_cast<QSpiAccessibleBridge*>(integration->accessibility()) : nullptr;
        if (bridge == nullptr) {
            return false;
        }
        // The table is the bridge's own (no shared copy): it reads it as it
        // answers each role query.
        auto& roles = const_cast<QSpiAccessibleBridge::SpiRoleMapping&>(bridge->spiRoleNames());
        roles.insert(toggleButtonRole,
                     RoleNames(ATSPI_ROLE_TOGGLE_BUTTON, QStringLiteral("toggle button"),
                               QCoreApplication::translate("tavvik::AccessibleRoles", "toggle button")));
        roles.insert(checkMenuItemRole,
                     RoleNames(ATSPI_ROLE_CHECK_MENU_ITEM, QStringLiteral("check menu item"),
                               QCoreApplication::translate("tavvik::AccessibleRoles", "check menu item")));
        return true;
    }();
    return known;
}

} // namespace

namespace AccessibleRoles {

QAccessible::Role toggleButton()
{
    return bridgeKnowsOurRoles() ? toggleButtonRole : QAccessible::CheckBox;
}

QAccessible::Role checkMenuItem()
{
    return bridgeKnowsOurRoles() ? checkMenuItemRole : QAccessible::CheckBox;
}

} // namespace AccessibleRoles

} // namespace tavvik
