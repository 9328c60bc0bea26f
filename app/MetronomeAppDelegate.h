#pragma once

#include "app/MetronomeMenuController.h"
#include "core/MetronomeModel.h"
#include "panel/ContentView.h"
#include "panel/ResourceBundle.h"
#include "platform/audio/AudioDevice.h"
#include "platform/runtime/MainLoop.h"

#include <QMainWindow>

#include <functional>
#include <memory>

namespace tavvik {

// Owns the model, the one window and the menu controller for the whole run,
// and builds them once at start-up. Main thread only.
class MetronomeAppDelegate final : public QObject {
    Q_OBJECT
public:
    static constexpr int contentWidth = ContentView::panelWidth;
    static constexpr int contentHeight = ContentView::panelHeight;
    // Title, close and minimise buttons; no maximise, no resize.
    static constexpr Qt::WindowFlags windowFlags = Qt::Window | Qt::WindowTitleHint |
                                                   Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                                   Qt::CustomizeWindowHint;

    // Makes the model on `device`; the window and the controller come later.
    // `resources` is where the font is found.
    MetronomeAppDelegate(MainLoop& loop, std::unique_ptr<AudioDevice> device,
                         ResourceBundle resources = ResourceBundle::main());
    ~MetronomeAppDelegate() override;
    MetronomeAppDelegate(const MetronomeAppDelegate&) = delete;
    MetronomeAppDelegate& operator=(const MetronomeAppDelegate&) = delete;

    // Registers the font, installs the menu, builds, centres and shows the
    // window. `beforeShow`, if given, runs once the window is built, just
    // before it shows: it may set the application's icon, which the window
    // takes then. Only the first call does anything.
    void startIfNeeded(const std::function<void()>& beforeShow = {});
    // What the platform's "finished launching" would run: start-up already
    // ran, so it normally does nothing.
    void applicationDidFinishLaunching() { startIfNeeded(); }

    bool hasStarted() const { return hasStarted_; }
    const std::shared_ptr<MetronomeModel>& model() const { return model_; }
    QMainWindow* window() const { return window_.get(); }
    // Made on first use from the model; the same one afterwards.
    MetronomeMenuController& menuController();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void centreOnScreen();

    MainLoop& loop_;
    ResourceBundle resources_;
    std::shared_ptr<MetronomeModel> model_;
    std::unique_ptr<MetronomeMenuController> menuController_;
    std::unique_ptr<QMainWindow> window_;
    bool hasStarted_ = false;
};

} // namespace tavvik
