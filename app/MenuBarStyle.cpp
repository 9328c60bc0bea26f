#include "app/MenuBarStyle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace tavvik {

MenuBarStyle::MenuBarStyle(QMenuBar* bar)
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), bar_(bar)
{
    setParent(bar);
    // Alt reaches whichever window has the keys, a menu's too.
    qApp->installEventFilter(this);
}

MenuBarStyle::~MenuBarStyle()
{
    qApp->removeEventFilter(this);
}

QChar MenuBarStyle::mnemonicOf(const QString& title)
{
    return title.isEmpty() ? QChar() : title.front().toUpper();
}

int MenuBarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    if (hint == SH_MenuBar_AltKeyNavigation) {
        return 0;
    }
    if (hint == SH_UnderlineShortcut) {
        return showsMnemonics_ ? 1 : 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void MenuBarStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuBarItem || item == nullptr || !showsMnemonics_ || item->text.isEmpty()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The mark only for drawing: an ampersand of the title stays one.
    QStyleOptionMenuItem marked = *item;
    marked.text =
        QStringLiteral("&") + QString(item->text).replace(QStringLiteral("&"), QStringLiteral("&&"));
    QProxyStyle::drawControl(element, &marked, painter, widget);
}

bool MenuBarStyle::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() != Qt::Key_Alt) {
            break;
        }
        setShowsMnemonics(event->type() == QEvent::KeyPress);
        // Alt alone leaves an open menu as it is, as it leaves the bar. A
        // menu would close on it, and with a screen reader listening to keys
        // the press of the very chord that opened the menu can come after it
        // opened: Qt's bridge holds each key event until the reader answers,
        // while the chord's shortcut acts at once.
        if (event->type() == QEvent::KeyPress && isOneOfTheBarsMenus(watched)) {
            return true;
        }
        break;
    }
    case QEvent::ApplicationDeactivate:
        // The release goes to another program.
        setShowsMnemonics(false);
        break;
    default:
        break;
    }
    return QProxyStyle::eventFilter(watched, event);
}

bool MenuBarStyle::isOneOfTheBarsMenus(const QObject* object) const
{
    if (bar_ == nullptr || qobject_cast<const QMenu*>(object) == nullptr) {
        return false;
    }
    // Each menu is a window of its own, a child of the bar or of its menu.
    for (const QObject* parent = object->parent(); parent != nullptr; parent = parent->parent()) {
        if (parent == bar_) {
            return true;
        }
    }
    return false;
}

void MenuBarStyle::setShowsMnemonics(bool shows)
{
    if (shows == showsMnemonics_) {
        return;
    }
    showsMnemonics_ = shows;
    if (bar_) {
        bar_->update();
    }
}

} // namespace tavvik
