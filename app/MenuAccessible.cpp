#include "app/MenuAccessible.h"

#include "panel/AccessibleRoles.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QWidget>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace tavvik {

namespace {

// A checkable item of a menu, as Qt's menu item is but for its role: Qt 6.4's
// bridge passes no checkable state on, and a reader says "not checked" only
// for an item whose role says it can be checked.
class CheckMenuItemInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CheckMenuItemInterface(QMenu* menu, QAction* action) : menu_(menu), action_(action) {}

    bool isValid() const override { return menu_ && action_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name) {
            return QString(action_->text()).remove(QLatin1Char('&'));
        }
        if (type == QAccessible::Accelerator) {
            return action_->shortcut().toString(QKeySequence::NativeText);
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        const QRect box = menu_->actionGeometry(action_);
        return box.translated(menu_->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return AccessibleRoles::checkMenuItem(); }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !menu_->isVisible() || !action_->isVisible();
        state.focusable = true;
        state.focused = menu_->activeAction() == action_;
        state.hotTracked = menu_->style()->styleHint(QStyle::SH_Menu_MouseTracking) != 0;
        state.disabled = !action_->isEnabled();
        state.checkable = true;
        state.checked = action_->isChecked();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
    void doAction(const QString& name) override
    {
        if ((name == pressAction() || name == toggleAction()) && action_->isEnabled()) {
            action_->trigger();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

QAccessibleInterface* menuItemInterface(const QString&, QObject* object)
{
    auto* action = qobject_cast<QAction*>(object);
    if (action == nullptr || !action->isCheckable()) {
        return nullptr;
    }
    // The menu that holds it: the item's interface belongs to one menu.
    auto* menu = qobject_cast<QMenu*>(action->parent());
    return menu ? new CheckMenuItemInterface(menu, action) : nullptr;
}

// While a menu is open the reader's focus is in the menus. Switching from
// one menu of the bar to the next (Left, Right, a title's mnemonic), Qt
// hands the window's focus to the bar and back to the panel before the next
// menu shows, and tells of both as focus changes: a reader would leave the
// menu for the panel and stay there. Those are not told; the panel tells its
// focus again once the last menu has closed.
void focusStaysInMenus(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::Focus && QApplication::activePopupWidget() != nullptr) {
        const auto* widget = qobject_cast<const QWidget*>(event->object());
        if (widget != nullptr && widget->window()->windowType() != Qt::Popup) {
            return;
        }
    }
    if (QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration()) {
        if (QPlatformAccessibility* accessibility = integration->accessibility()) {
            accessibility->notifyAccessibilityUpdate(event);
        }
    }
}

} // namespace

namespace MenuAccessible {

void install()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(menuItemInterface);
        QAccessible::installUpdateHandler(focusStaysInMenus);
    }
}

} // namespace MenuAccessible

} // namespace tavvik
