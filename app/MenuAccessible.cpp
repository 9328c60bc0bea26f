#include "app/MenuAccessible.h"

#include "panel/AccessibleRoles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QWidget>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace tavvik {

namespace {

const char* const describedProperty = "tavvikDescribesItems";

bool isDescribed(const QObject* menu)
{
    return menu != nullptr && menu->property(describedProperty).toBool();
}

// An item of a described menu, as Qt's menu item is but for its role when
// it is checkable: Qt 6.4's bridge passes no checkable state on, and a
// reader says "not checked" only for an item whose role says it can be
// checked. (Qt's own menu interface counts only its own roles among its
// children, so the described menu has an interface of ours too.)
class MenuItemInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemInterface(QMenu* menu, QAction* action) : menu_(menu), action_(action) {}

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
    QAccessible::Role role() const override
    {
        if (action_->isSeparator()) {
            return QAccessible::Separator;
        }
        return action_->isCheckable() ? AccessibleRoles::checkMenuItem() : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !menu_->isVisible() || !action_->isVisible();
        state.focusable = !action_->isSeparator();
        state.focused = menu_->activeAction() == action_;
        state.hotTracked = menu_->style()->styleHint(QStyle::SH_Menu_MouseTracking) != 0;
        state.disabled = action_->isSeparator() || !action_->isEnabled();
        state.checkable = action_->isCheckable();
        state.checked = action_->isChecked();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override
    {
        if (action_->isSeparator()) {
            return {};
        }
        return action_->isCheckable() ? QStringList{pressAction(), toggleAction()}
                                      : QStringList{pressAction()};
    }
    void doAction(const QString& name) override
    {
        if (actionNames().contains(name) && action_->isEnabled()) {
            action_->trigger();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

// A described menu: a popup menu whose children are its items, as Qt's is.
class DescribedMenuInterface final : public QAccessibleWidget {
public:
    explicit DescribedMenuInterface(QMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

    int childCount() const override { return int(menu().actions().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QAction*> items = menu().actions();
        return index >= 0 && index < items.size() ? QAccessible::queryAccessibleInterface(items.at(index))
                                                  : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(menu().actions().indexOf(qobject_cast<QAction*>(child->object()))) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAction* item = menu().actionAt(menu().mapFromGlobal(QPoint(x, y)));
        return item && !item->isSeparator() ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }
    QString text(QAccessible::Text type) const override
    {
        const QString text = QAccessibleWidget::text(type);
        return text.isEmpty() && type == QAccessible::Name ? menu().windowTitle() : text;
    }
    // The title that opens it, in the bar or the menu that holds it.
    QAccessibleInterface* parent() const override
    {
        QAction* title = menu().menuAction();
        for (QObject* holder : title->associatedObjects()) {
            if (holder == &menu() || !(qobject_cast<QMenuBar*>(holder) || qobject_cast<QMenu*>(holder))) {
                continue;
            }
            QAccessibleInterface* holderInterface = QAccessible::queryAccessibleInterface(holder);
            for (int i = 0; holderInterface && i < holderInterface->childCount(); ++i) {
                QAccessibleInterface* item = holderInterface->child(i);
                if (item && item->object() == title) {
                    return item;
                }
            }
        }
        return QAccessibleWidget::parent();
    }

private:
    QMenu& menu() const { return *static_cast<QMenu*>(object()); }
};

QAccessibleInterface* menuInterface(const QString&, QObject* object)
{
    if (auto* menu = qobject_cast<QMenu*>(object); menu && isDescribed(menu)) {
        return new DescribedMenuInterface(menu);
    }
    auto* action = qobject_cast<QAction*>(object);
    // An item's interface belongs to the menu that holds it, not to the
    // title that opens the menu (its own action).
    auto* menu = action ? qobject_cast<QMenu*>(action->parent()) : nullptr;
    if (menu == nullptr || !isDescribed(menu) || action == menu->menuAction()) {
        return nullptr;
    }
    return new MenuItemInterface(menu, action);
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
        QAccessible::installFactory(menuInterface);
        QAccessible::installUpdateHandler(focusStaysInMenus);
    }
}

void describeItems(QMenu* menu)
{
    install();
    menu->setProperty(describedProperty, true);
}

} // namespace MenuAccessible

} // namespace tavvik
