// Shows the front panel in a plain fixed-size window until the application
// shell (menus, About) takes over start-up.

#include "app/KeyboardEventView.h"
#include "core/MetronomeModel.h"
#include "panel/ContentView.h"
#include "panel/FontRegistrar.h"
#include "platform/audio/PulseAudioDevice.h"
#include "platform/runtime/qt/QtMainLoop.h"

#include <QApplication>
#include <QWidget>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    tavvik::QtMainLoop loop;
    // Before any view: the read-out asks for the face when it is made.
    tavvik::FontRegistrar::registerBundledFonts();
    const auto model = tavvik::MetronomeModel::create(loop, std::make_unique<tavvik::PulseAudioDevice>());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tavvik"));
    window.setFixedSize(tavvik::ContentView::panelWidth, tavvik::ContentView::panelHeight);
    auto* panel = new tavvik::ContentView(model, loop, &window);
    new tavvik::KeyboardEventView(*panel);
    window.show();
    return application.exec();
}
