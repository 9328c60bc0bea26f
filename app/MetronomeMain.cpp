#include "app/MetronomeMain.h"

#include "app/ApplicationInfo.h"
#include "app/CommandLine.h"
#include "app/DesktopApplication.h"
#include "app/MetronomeAppDelegate.h"
#include "app/QtMessageRouter.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "platform/audio/DefaultAudioDevice.h"
#include "platform/runtime/qt/QtMainLoop.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace tavvik {

namespace {
void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

int MetronomeMain::main(int argc, char** argv)
{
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

    // The window repaints a few small rectangles many times a second. Over
    // X11 shared memory Qt waits for the server after every frame; copying
    // them through the socket costs nothing like that round trip.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    QApplication::setApplicationName(ApplicationInfo::commandName);
    QApplication::setApplicationDisplayName(ApplicationInfo::displayName);
    QApplication::setApplicationVersion(ApplicationInfo::shortVersion(ApplicationInfo::infoDictionary()));
    // Lets the desktop match the window with the desktop entry and its icon.
    QGuiApplication::setDesktopFileName(ApplicationInfo::desktopId);
    // Qt's own messages stay off the terminal, and a display that fails
    // is one line and status 1; a signal to end waits for the loop.
    QtMessageRouter::install();
    TerminationSignals::install();
    QtMessageRouter::beginPlatformStart();
    QApplication application(argc, argv);
    QtMessageRouter::endPlatformStart();
    // Closing the window ends the program, with status 0.
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setWindowIcon(ApplicationInfo::icon());
    // A logout, Ctrl+C or kill ends the program as Quit does.
    const TerminationSignals terminationSignals([] { DesktopApplication::terminate(); });
    // A second launch in this session brings the first metronome forward
    // and ends, with status 0.
    SingleInstance instance([] { DesktopApplication::unhideAllApplications(); });
    if (instance.claim() == SingleInstance::Claim::handedOver) {
        return 0;
    }

    QtMainLoop loop;
    MetronomeAppDelegate delegate(loop, DefaultAudioDevice::make());
    // The window is up before the loop runs.
    delegate.startIfNeeded();
    // Qt has no "finished launching" notice: the first turn of the loop
    // stands in for it, and finds start-up done.
    QTimer::singleShot(0, &application, [&delegate] { delegate.applicationDidFinishLaunching(); });
    return QApplication::exec();
}

} // namespace tavvik
