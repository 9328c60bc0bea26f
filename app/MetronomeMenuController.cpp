#include "app/MetronomeMenuController.h"

#include "app/DesktopApplication.h"
#include "app/MenuAccessible.h"
#include "app/MenuBarStyle.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSpacerItem>

#include <algorithm>
#include <utility>

namespace tavvik {

namespace {

// The About panel's room for the title in the window manager's frame,
// whose icon and buttons take their share of its width.
constexpr int aboutTitleRoom = 200;
constexpr int aboutMinimumWidth = 320;

} // namespace

MetronomeMenuController::MetronomeMenuController(std::shared_ptr<MetronomeModel> model)
    : MetronomeMenuController(std::move(model), &ApplicationInfo::infoDictionary,
                              [](QMessageBox& alert) { alert.exec(); })
{}

MetronomeMenuController::MetronomeMenuController(std::shared_ptr<MetronomeModel> model, InfoSource infoSource,
                                                 AlertPresenter presentAlert)
    : model_(std::move(model)), infoSource_(std::move(infoSource)), presentAlert_(std::move(presentAlert))
{
    // Before any item is made: the first interface asked for is the one kept.
    MenuAccessible::install();
}

MetronomeMenuController::~MetronomeMenuController()
{
    // A bar that no window adopted is still ours.
    if (mainMenu_ && !mainMenu_->parent()) {
        delete mainMenu_.data();
    }
}

void MetronomeMenuController::install()
{
    auto* bar = new QMenuBar;
    bar->setObjectName(QStringLiteral("MainMenu"));
    bar->setStyle(new MenuBarStyle(bar));
    bar->addAction(applicationMenuItem(bar));
    bar->addAction(optionsMenuItem(bar));
    const auto openFromKeyboard = [bar](QAction* top) {
        if (bar->activeAction() == top) {
            return;
        }
        bar->setActiveAction(top);
        // Opened from the keyboard: its first item is ready for Return.
        if (QMenu* menu = top->menu(); menu && !menu->actions().isEmpty()) {
            menu->setActiveAction(menu->actions().front());
        }
    };
    // F10 opens the first menu, as on GNOME and KDE, and Alt with a title's
    // mnemonic opens that one; Escape or a click outside closes it and
    // leaves the keys to the panel again. Application wide, as the program
    // has one window: on Wayland Qt may not count the window as active when
    // a new keyboard enters it.
    const auto addOpener = [bar](const QKeySequence& keys, auto open) {
        auto* opener = new QShortcut(keys, bar);
        opener->setContext(Qt::ApplicationShortcut);
        connect(opener, &QShortcut::activated, bar, open);
    };
    addOpener(QKeySequence(Qt::Key_F10), [bar, openFromKeyboard] {
        // With a menu open, F10 leaves it as it is.
        if (bar->activeAction() == nullptr) {
            openFromKeyboard(bar->actions().front());
        }
    });
    for (QAction* top : bar->actions()) {
        const QChar mnemonic = MenuBarStyle::mnemonicOf(top->text());
        // With a screen reader listening to keys, the chord's Alt press may
        // reach the menu only after it opened: the bar's style keeps it from
        // closing the menu again.
        addOpener(QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(mnemonic.unicode()))),
                  [top, openFromKeyboard] { openFromKeyboard(top); });
    }
    if (mainMenu_ && !mainMenu_->parent()) {
        delete mainMenu_.data();
    }
    mainMenu_ = bar;
}

QAction* MetronomeMenuController::applicationMenuItem(QWidget* parent)
{
    auto* menu = new QMenu(ApplicationInfo::displayName, parent);
    const auto item = [&](const QString& title, const QKeySequence& shortcut,
                          void (MetronomeMenuController::*action)()) {
        QAction* added = menu->addAction(title);
        added->setShortcut(shortcut);
        // Also while a menu is open, as the item shows; a modal panel still
        // holds them off.
        added->setShortcutContext(Qt::ApplicationShortcut);
        connect(added, &QAction::triggered, this, [this, action] { (this->*action)(); });
        return added;
    };
    // The panel runs an event loop of its own until it is closed: queued, so
    // that whoever triggered the item is answered first. A screen reader's
    // Press over AT-SPI otherwise waits for its reply until the panel closes.
    QAction* about = menu->addAction(QStringLiteral("About Tavvik"));
    connect(about, &QAction::triggered, this, &MetronomeMenuController::showApplicationInformation,
            Qt::QueuedConnection);
    menu->addSeparator();
    // Linux has no services for programs to offer each other; the submenu
    // stays empty.
    auto* services = new QMenu(QStringLiteral("Services"), menu);
    menu->addMenu(services);
    menu->addSeparator();
    item(QStringLiteral("Hide Tavvik"), QKeySequence(Qt::CTRL | Qt::Key_H),
         &MetronomeMenuController::hideMetronome);
    item(QStringLiteral("Hide Others"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H),
         &MetronomeMenuController::hideOtherApplications);
    item(QStringLiteral("Show All"), {}, &MetronomeMenuController::showAllApplications);
    menu->addSeparator();
    item(QStringLiteral("Quit Tavvik"), QKeySequence(Qt::CTRL | Qt::Key_Q),
         &MetronomeMenuController::quitApplication);
    return menu->menuAction();
}

QAction* MetronomeMenuController::optionsMenuItem(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    MenuAccessible::describeItems(menu);
    menu->setTitle(QStringLiteral("Options"));
    QAction* accent = menu->addAction(QStringLiteral("Accent First Beat"));
    accent->setCheckable(true);
    accent->setChecked(model_->accentFirstBeat());
    connect(accent, &QAction::triggered, this, [this] { toggleAccentFirstBeat(); });
    accentItem_ = accent;
    return menu->menuAction();
}

void MetronomeMenuController::showApplicationInformation()
{
    const ApplicationInfo::Dictionary info = infoSource_();
    const QString shortVersion = ApplicationInfo::shortVersion(info);
    const QString buildNumber = ApplicationInfo::buildNumber(info);
    // Over the window that holds the menu, when one does.
    QWidget* window = mainMenu_ ? mainMenu_->parentWidget() : nullptr;
    QMessageBox alert(window ? window->window() : nullptr);
    DesktopApplication::activate();
    // Linux dialogs carry a title of their own in the window manager's frame.
    alert.setWindowTitle(QStringLiteral("About Tavvik"));
    alert.setText(ApplicationInfo::displayName);
    alert.setInformativeText(QStringLiteral("Version %1 (%2)").arg(shortVersion, buildNumber));
    // An informational panel carries the program's own icon.
    alert.setIconPixmap(ApplicationInfo::icon().pixmap(aboutIconSize, aboutIconSize));
    alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // The box sizes itself to its texts and guesses the title's room: wide
    // enough for the title in the frame too.
    const int titleWidth = alert.fontMetrics().horizontalAdvance(alert.windowTitle()) + aboutTitleRoom;
    if (auto* grid = qobject_cast<QGridLayout*>(alert.layout())) {
        grid->addItem(new QSpacerItem(std::max(titleWidth, aboutMinimumWidth), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    presentAlert_(alert);
}

void MetronomeMenuController::hideMetronome()
{
    DesktopApplication::hide();
}

void MetronomeMenuController::hideOtherApplications()
{
    DesktopApplication::hideOtherApplications();
}

void MetronomeMenuController::showAllApplications()
{
    DesktopApplication::unhideAllApplications();
}

void MetronomeMenuController::quitApplication()
{
    DesktopApplication::terminate();
}

void MetronomeMenuController::toggleAccentFirstBeat()
{
    model_->setAccentFirstBeat(!model_->accentFirstBeat());
    if (accentItem_) {
        accentItem_->setChecked(model_->accentFirstBeat());
    }
}

} // namespace tavvik
