#include "app/MetronomeMain.h"

#include "app/ApplicationInfo.h"
#include "app/CommandLine.h"
#include "app/DesktopApplication.h"
#include "app/FontPreload.h"
#include "app/MetronomeAppDelegate.h"
#include "app/ProcessLifetime.h"
#include "app/QtMessageRouter.h"
#include "app/SessionBusPreload.h"
#include "app/SingleInstance.h"
#include "platform/audio/DefaultAudioDevice.h"
#include "platform/audio/DeferredAudioDevice.h"
#include "platform/runtime/qt/QtMainLoop.h"

#include <QApplication>
#include <QPixmap>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <future>
#include <memory>

namespace tavvik {

namespace {

// The process is running once a window shows on the display: a display
// that goes away before then never answered as one.
class FirstExposure final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose) {
            if (const auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed()) {
                ProcessLifetime::setPhase(ProcessLifetime::Phase::running);
                QCoreApplication::instance()->removeEventFilter(this);
            }
        }
        return false;
    }
};

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Qt's settings that only the environment carries. Made before any thread
// runs: setenv may move the environment's array and free the old one while
// another thread's getenv walks it (fontconfig's, at start-up, crashed so).
void setQtEnvironment()
{
    // The window repaints a few small rectangles many times a second. Over
    // X11 shared memory Qt waits for the server after every frame; copying
    // them through the socket costs nothing like that round trip.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    // The window is drawn in memory and handed to a Wayland compositor in
    // shared-memory buffers. Qt's EGL buffer integration, which it sets up
    // all the same, would map Mesa and, without a GPU, LLVM: some 50 MB
    // resident for nothing the program draws. "none" names no integration,
    // so Qt uses none (and says so to the message router, not the terminal).
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION")) {
        qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
    }
}
} // namespace

int MetronomeMain::main(int argc, char** argv)
{
    setQtEnvironment();
    // Before anything that takes time, so that a signal ends the process
    // with status 0 from the start; once the platform is up a signal goes
    // through the loop, and ends the process by itself when the main thread
    // is stuck waiting for a display.
    ProcessLifetime::install();

    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const CommandLine::Outcome commandLine = CommandLine::parse(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::showHelp:
    case CommandLine::Action::showVersion:
        print(stdout, commandLine.text);
        return commandLine.exitStatus;
    case CommandLine::Action::refuse:
        print(stderr, commandLine.text);
        return commandLine.exitStatus;
    case CommandLine::Action::run:
        break;
    }
    if (const QString reason = CommandLine::missingDisplay(commandLine); !reason.isEmpty()) {
        print(stderr, reason);
        return CommandLine::noDisplayStatus;
    }
    // While Qt connects to the display, which takes the longest of start-up.
    FontPreload fonts;

    QApplication::setApplicationName(ApplicationInfo::commandName);
    QApplication::setApplicationDisplayName(ApplicationInfo::displayName);
    QApplication::setApplicationVersion(ApplicationInfo::shortVersion(ApplicationInfo::infoDictionary()));
    // Lets the desktop match the window with the desktop entry and its icon.
    QGuiApplication::setDesktopFileName(ApplicationInfo::desktopId);
    // Qt's own messages stay off the terminal, and a display that fails,
    // does not answer or is lost is one line and status 1.
    QtMessageRouter::install(
        {ProcessLifetime::heard, ProcessLifetime::displayLost, ProcessLifetime::platformFailed});
    const QString xDisplay =
        commandLine.display.isEmpty() ? qEnvironmentVariable("DISPLAY") : commandLine.display;
    const QString waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    ProcessLifetime::beginPlatformStart({CommandLine::platformsToTry(commandLine), xDisplay, waylandDisplay});
    QApplication application(argc, argv);
    // Qt's font database may still be filling on the preload's thread:
    // never while the application goes, whichever way main returns.
    const auto fontsDone = qScopeGuard([&fonts] { fonts.wait(); });
    // A Wayland compositor that closed the connection before it said
    // anything leaves Qt started without one. Qt's event threads say so and
    // end the process soon after, but on a busy machine this thread would
    // make the window first, on a compositor that does not exist: the line
    // they would give, from here.
    if (!DesktopApplication::canMakeWindows()) {
        ProcessLifetime::displayLost();
    }
    ProcessLifetime::endPlatformStart();
    // Qt's font database fills beside the single-instance claim, which
    // mostly waits on the bus.
    fonts.platformStarted();
    // Decoded beside the single-instance claim and the window's making, in
    // the pixmap's own format, so that the window takes it as it shows.
    std::future<QImage> iconImage = std::async(std::launch::async, [] {
        return ApplicationInfo::iconImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    });
    ProcessLifetime::setDisplay(
        QtMessageRouter::displayName(QGuiApplication::platformName(), xDisplay, waylandDisplay));
    // From here a signal ends the program as Quit does, and a platform plugin
    // that ends the process on its own still leaves one line.
    ProcessLifetime::setPhase(ProcessLifetime::Phase::shown);
    FirstExposure firstExposure;
    application.installEventFilter(&firstExposure);
    // Closing the window ends the program, with status 0.
    QApplication::setQuitOnLastWindowClosed(true);
    // A logout, Ctrl+C or kill ends the program as Quit does.
    const ProcessLifetime::SignalWatcher signalWatcher([] { DesktopApplication::terminate(); });
    // A second launch in this session brings the first metronome forward
    // and ends, with status 0.
    SingleInstance instance([] { DesktopApplication::unhideAllApplications(); });
    if (instance.claim() == SingleInstance::Claim::handedOver) {
        return 0;
    }
    // On a thread of its own, beside the window's making: the menu bar asks
    // Qt's own connection to the bus whether a global menu is there.
    const SessionBusPreload sessionBus;

    QtMainLoop loop;
    // The sound backend loads beside the window's making; a Start that
    // comes sooner waits for it.
    MetronomeAppDelegate delegate(
        loop, std::make_unique<DeferredAudioDevice>([] { return DefaultAudioDevice::make(); }));
    fonts.wait();
    // The window is up before the loop runs; it takes the icon just before
    // it shows.
    delegate.startIfNeeded(
        [&iconImage] { QApplication::setWindowIcon(QIcon(QPixmap::fromImage(iconImage.get()))); });
    // Qt has no "finished launching" notice: the first turn of the loop
    // stands in for it, and finds start-up done.
    QTimer::singleShot(0, &application, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    // The window and the stream go now; a display that stopped answering
    // must not hold the end.
    ProcessLifetime::beginEnding(status);
    return status;
}

} // namespace tavvik
