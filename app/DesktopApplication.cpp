#include "app/DesktopApplication.h"

#include <QApplication>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>

namespace tavvik {

namespace {
// More than the menus can nest: bounds the loop that closes them.
constexpr int maximumOpenPopups = 16;

// The program's own windows as the user sees them: no menus, tool tips or
// other popups.
template <typename Visit>
void forEachWindow(Visit visit)
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->isWindow() && window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip &&
            window->windowType() != Qt::Desktop) {
            visit(*window);
        }
    }
}
} // namespace

void DesktopApplication::activate()
{
    forEachWindow([](QWidget& window) {
        if (window.isVisible() && !window.isMinimized()) {
            window.raise();
            window.activateWindow();
        }
    });
}

void DesktopApplication::hide()
{
    // An open menu goes with its window, rather than stay on the screen.
    for (int open = 0; QApplication::activePopupWidget() && open < maximumOpenPopups; ++open) {
        QApplication::activePopupWidget()->close();
    }
    forEachWindow([](QWidget& window) {
        if (window.isVisible()) {
            window.showMinimized();
        }
    });
}

void DesktopApplication::hideOtherApplications() {}

void DesktopApplication::unhideAllApplications()
{
    forEachWindow([](QWidget& window) {
        if (window.isVisible() && window.isMinimized()) {
            window.showNormal();
        }
    });
    activate();
}

void DesktopApplication::terminate()
{
    QApplication::quit();
}

bool DesktopApplication::canMakeWindows()
{
    if (!QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        return true;
    }
    // Qt 6.4 has no public way to reach its Wayland connection; the
    // plugin's native interface names the wl_compositor it bound, null until
    // the compositor has announced one.
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native && native->nativeResourceForIntegration(QByteArrayLiteral("compositor"));
}

} // namespace tavvik
