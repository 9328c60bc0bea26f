#include "app/MetronomeAppDelegate.h"

#include "app/ApplicationInfo.h"
#include "app/DesktopApplication.h"
#include "app/KeyboardEventView.h"
#include "panel/ContentView.h"
#include "panel/FontRegistrar.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLayout>
#include <QScreen>
#include <QWindow>

#include <utility>

namespace tavvik {

MetronomeAppDelegate::MetronomeAppDelegate(MainLoop& loop, std::unique_ptr<AudioDevice> device,
                                           ResourceBundle resources)
    : loop_(loop), resources_(std::move(resources)), model_(MetronomeModel::create(loop, std::move(device)))
{}

// The window goes first: its panel holds the model and the loop.
MetronomeAppDelegate::~MetronomeAppDelegate() = default;

MetronomeMenuController& MetronomeAppDelegate::menuController()
{
    if (!menuController_) {
        menuController_ = std::make_unique<MetronomeMenuController>(model_);
    }
    return *menuController_;
}

void MetronomeAppDelegate::startIfNeeded(const std::function<void()>& beforeShow)
{
    if (hasStarted_) {
        return;
    }
    // First, so that a call made during start-up returns at once.
    hasStarted_ = true;

    // Before any view: the read-out asks for the face when it is made.
    FontRegistrar::registerBundledFonts(resources_);
    menuController().install();

    auto window = std::make_unique<QMainWindow>(nullptr, windowFlags);
    window->setMenuBar(menuController().mainMenu());
    window->setWindowTitle(ApplicationInfo::displayName);

    // The one place the panel is built: its buttons and the keys behind it
    // are connected to the model here, once; its refreshes push values only.
    auto* panel = new ContentView(model_, loop_);
    new KeyboardEventView(*panel);
    window->setCentralWidget(panel);
    // After the content is in: whatever size it proposed, the panel is
    // exactly this, and the window is its frame around it, menu bar
    // included, fixed on both bounds.
    panel->setFixedSize(contentWidth, contentHeight);
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->layout()->activate();

    window_ = std::move(window);
    // A Wayland client cannot place its toplevel: the compositor does, and
    // centres it or tiles it as it sees fit.
    if (QGuiApplication::platformName() != QStringLiteral("wayland")) {
        centreOnScreen();
        // The frame's size is only known once the window manager has framed
        // the window: centre once more then, with the title bar counted.
        window_->winId();
        window_->windowHandle()->installEventFilter(this);
    }
    if (beforeShow) {
        beforeShow();
    }
    // Built in: desktops that show the window's own icon get it without a
    // file read. The window shows the application's icon where it has one,
    // so that one decoded copy serves both; set before the window is
    // mapped, where the window manager reads it.
    if (QGuiApplication::windowIcon().isNull()) {
        window_->setWindowIcon(ApplicationInfo::icon());
    }
    window_->show();
    DesktopApplication::activate();
}

bool MetronomeAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && window_ && watched == window_->windowHandle() &&
        !window_->windowHandle()->frameMargins().isNull()) {
        watched->removeEventFilter(this);
        centreOnScreen();
    }
    return QObject::eventFilter(watched, event);
}

void MetronomeAppDelegate::centreOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    QRect frame = window_->frameGeometry();
    frame.moveCenter(available.center());
    window_->move(frame.topLeft());
}

} // namespace tavvik
