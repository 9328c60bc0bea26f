#pragma once

#include "app/ApplicationInfo.h"
#include "core/MetronomeModel.h"

#include <QAction>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace tavvik {

// Builds the main menu (the application menu and Options) and carries out
// its items, the About panel among them. Main thread only.
//
// The bar is made before there is a window to hold it: the controller owns
// it until a window adopts it (QMainWindow::setMenuBar) and forgets it if
// that window deletes it.
class MetronomeMenuController final : public QObject {
    Q_OBJECT
public:
    using InfoSource = std::function<ApplicationInfo::Dictionary()>;
    // The About panel's icon, in device-independent pixels.
    static constexpr int aboutIconSize = 64;
    // Shows the About panel and returns once it is dismissed.
    using AlertPresenter = std::function<void(QMessageBox& alert)>;

    explicit MetronomeMenuController(std::shared_ptr<MetronomeModel> model);
    // For tests: a dictionary of their own, and a presenter that looks at
    // the panel instead of running it modally.
    MetronomeMenuController(std::shared_ptr<MetronomeModel> model, InfoSource infoSource,
                            AlertPresenter presentAlert);
    ~MetronomeMenuController() override;

    // Builds the main menu; the bar comes from mainMenu().
    void install();
    QMenuBar* mainMenu() const { return mainMenu_; }

    // The top-level menus, each as the action that carries its submenu; the
    // submenu is a child of `parent`.
    QAction* applicationMenuItem(QWidget* parent);
    QAction* optionsMenuItem(QWidget* parent);

    // The "Accent First Beat" item while the Options menu holds it.
    QAction* accentItem() const { return accentItem_; }

    void showApplicationInformation();
    void hideMetronome();
    void hideOtherApplications();
    void showAllApplications();
    void quitApplication();
    void toggleAccentFirstBeat();

private:
    std::shared_ptr<MetronomeModel> model_;
    InfoSource infoSource_;
    AlertPresenter presentAlert_;
    QPointer<QMenuBar> mainMenu_;
    QPointer<QAction> accentItem_;
};

} // namespace tavvik
