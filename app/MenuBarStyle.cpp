#include "app/MenuBarStyle.h"

#include <QApplication>
#include <QKeyEvent>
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
        if (key->key() == Qt::Key_Alt) {
            setShowsMnemonics(event->type() == QEvent::KeyPress);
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
