#include "app/FontPreload.h"

#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace tavvik;

namespace {

// Everything written to `fd` (a memfd) so far.
std::string contents(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    ::lseek(fd, 0, SEEK_SET);
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, std::size_t(got));
    }
    return text;
}

} // namespace

// Its own process, without a QApplication: nothing else here loads fontconfig.
class FontPreloadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whatFontconfigSaysReachesTheRealStandardErrorWhileItIsCaught()
    {
        // A configuration that fontconfig warns about as it loads it.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString config = folder.filePath(QStringLiteral("fonts.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n<fontconfig><tavvik-unknown-element/></fontconfig>\n");
        file.close();
        qputenv("FONTCONFIG_FILE", config.toLocal8Bit());

        const int terminal = ::memfd_create("terminal", MFD_CLOEXEC);
        const int caught = ::memfd_create("caught", MFD_CLOEXEC);
        const int saved = ::dup(STDERR_FILENO);
        QVERIFY(terminal >= 0 && caught >= 0 && saved >= 0);
        QVERIFY(::dup2(terminal, STDERR_FILENO) >= 0);
        {
            FontPreload preload;
            // As the message router does while Qt connects to the display.
            ::dup2(caught, STDERR_FILENO);
            preload.wait();
        }
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);

        const std::string onTerminal = contents(terminal);
        const std::string inCatch = contents(caught);
        ::close(terminal);
        ::close(caught);
        QVERIFY2(onTerminal.find("tavvik-unknown-element") != std::string::npos, onTerminal.c_str());
        QVERIFY2(inCatch.empty(), inCatch.c_str());
    }
};

QTEST_APPLESS_MAIN(FontPreloadTest)
#include "FontPreloadTest.moc"
