#include "panel/FontRegistrar.h"

#include "ViewTestSupport.h"
#include "panel/ResourceBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavvik;

namespace {
const QString shippedFont = QStringLiteral(TAVVIK_SOURCE_DIR "/resources/DSEG7Classic-Bold.ttf");

void place(const QTemporaryDir& root, const QString& subdirectory, bool realFont)
{
    const QString folder = subdirectory.isEmpty() ? root.path() : root.filePath(subdirectory);
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + "/DSEG7Classic-Bold.ttf";
    if (realFont) {
        QVERIFY(QFile::copy(shippedFont, target));
    } else {
        QFile junk(target);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a font");
    }
}
// The shipped font with one table's bytes all zero, found through the
// table directory at the top of the file; with `mended`, the directory's
// checksum is made to match, so that only the face itself is wrong.
QByteArray withTableZeroed(QByteArray font, const char* tag, bool mended = false)
{
    const auto word = [&](qsizetype at) {
        return quint32(quint8(font[at])) << 24 | quint32(quint8(font[at + 1])) << 16 |
               quint32(quint8(font[at + 2])) << 8 | quint32(quint8(font[at + 3]));
    };
    const int tables = quint8(font[4]) << 8 | quint8(font[5]);
    for (int i = 0; i < tables; ++i) {
        const qsizetype record = 12 + 16 * qsizetype(i);
        if (font.mid(record, 4) == QByteArray(tag)) {
            const qsizetype offset = word(record + 8);
            const qsizetype length = word(record + 12);
            font.replace(offset, length, QByteArray(length, '\0'));
            if (mended) {
                font.replace(record + 4, 4, QByteArray(4, '\0'));
            }
            return font;
        }
    }
    return {};
}

} // namespace

class FontRegistrarTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Before any registration: whether the fonts this run's fontconfig
    // configuration shows hold a copy of the face (fonts-dseg's, say).
    void initTestCase()
    {
        systemHasTheFace_ = QFontDatabase::families().contains(QStringLiteral("DSEG7 Classic"));
        qInfo("the machine's fonts %s the face", systemHasTheFace_ ? "hold" : "lack");
        // Under ctest, which configuration that is: the private one hides a
        // machine's copy, the one with fonts-dseg's folder shows it.
        const QByteArray expected = qgetenv("TAVVIK_TEST_SYSTEM_FACE");
        if (!expected.isEmpty()) {
            QCOMPARE(systemHasTheFace_, expected == "1");
        }
    }

    void lookupPrefersTheTopOfTheResources_data()
    {
        QTest::addColumn<bool>("atTop");
        QTest::addColumn<bool>("inFonts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("top only") << true << false << "DSEG7Classic-Bold.ttf";
        QTest::newRow("Fonts only") << false << true << "Fonts/DSEG7Classic-Bold.ttf";
        QTest::newRow("both") << true << true << "DSEG7Classic-Bold.ttf";
        QTest::newRow("neither") << false << false << "";
    }

    void lookupPrefersTheTopOfTheResources()
    {
        QFETCH(bool, atTop);
        QFETCH(bool, inFonts);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        if (atTop) {
            place(root, {}, true);
        }
        if (inFonts) {
            place(root, "Fonts", true);
        }
        const std::optional<QString> path = FontRegistrar::bundledFontPath(ResourceBundle(root.path()));
        if (expected.isEmpty()) {
            QVERIFY(!path.has_value());
        } else {
            QVERIFY(path.has_value());
            QCOMPARE(*path, QDir(root.path()).absoluteFilePath(expected));
        }
    }

    void aFolderNamedLikeTheFontIsNoFont()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir("DSEG7Classic-Bold.ttf"));
        place(root, "Fonts", true);
        QCOMPARE(FontRegistrar::bundledFontPath(ResourceBundle(root.path())),
                 std::optional<QString>(root.filePath("Fonts/DSEG7Classic-Bold.ttf")));
    }

    // Runs before any registration in this process.
    void missingFileFallsBackToTheFaceName()
    {
        QTemporaryDir empty;
        FontRegistrar::registerBundledFonts(ResourceBundle(empty.path()));
        QCOMPARE(FontRegistrar::displayFontFamily(), QStringLiteral("DSEG7Classic-Bold"));
        // A file that is not a font is refused just as silently.
        QTemporaryDir broken;
        place(broken, {}, false);
        FontRegistrar::registerBundledFonts(ResourceBundle(broken.path()));
        QCOMPARE(FontRegistrar::displayFontFamily(), QStringLiteral("DSEG7Classic-Bold"));
    }

    void aDamagedFontFallsBackAsAMissingOneDoes_data()
    {
        QFile file(shippedFont);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray font = file.readAll();
        QTest::addColumn<QByteArray>("damaged");
        QTest::newRow("cut in half") << font.left(font.size() / 2);
        QTest::newRow("cut after the table directory") << font.left(512);
        for (const char* tag : {"glyf", "cmap", "loca", "hmtx", "head"}) {
            const QByteArray damaged = withTableZeroed(font, tag);
            QVERIFY2(!damaged.isEmpty(), tag);
            QTest::addRow("%s zeroed", tag) << damaged;
        }
        // Well-formed files whose digits have no outline, or no width.
        for (const char* tag : {"glyf", "hmtx"}) {
            QTest::addRow("%s zeroed, checksum mended", tag) << withTableZeroed(font, tag, true);
        }
    }

    // Also before any good registration: a damaged face must not stay known.
    void aDamagedFontFallsBackAsAMissingOneDoes()
    {
        QFETCH(QByteArray, damaged);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QTemporaryDir root;
        QFile copy(root.filePath(QStringLiteral("DSEG7Classic-Bold.ttf")));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        QCOMPARE(copy.write(damaged), damaged.size());
        copy.close();
        FontRegistrar::registerBundledFonts(ResourceBundle(root.path()));
        QCOMPARE(FontRegistrar::displayFontFamily(), QStringLiteral("DSEG7Classic-Bold"));
        // No application font at all: ids count from 0, and a font Qt
        // refuses leaves its id without families.
        for (int id = 0; id < 32; ++id) {
            QVERIFY2(QFontDatabase::applicationFontFamilies(id).isEmpty(), qPrintable(QString::number(id)));
        }
        // The family is known only where the machine's fonts hold a copy of it.
        QCOMPARE(QFontDatabase::families().contains(QStringLiteral("DSEG7 Classic")), systemHasTheFace_);
        // What the read-out then asks for draws every digit (a substitute face).
        QFont readOut(FontRegistrar::displayFontFamily());
        readOut.setPixelSize(56);
        readOut.setWeight(QFont::Bold);
        const QRawFont face = QRawFont::fromFont(readOut);
        for (const quint32 glyph : face.glyphIndexesForString(QStringLiteral("0123456789"))) {
            QVERIFY(glyph != 0 && !face.pathForGlyph(glyph).isEmpty());
        }
    }

    void registersTheFileFromFontsAndNamesItsFamily()
    {
        QTemporaryDir root;
        place(root, "Fonts", true);
        FontRegistrar::registerBundledFonts(ResourceBundle(root.path()));
        QCOMPARE(FontRegistrar::displayFontFamily(), QStringLiteral("DSEG7 Classic"));
        QVERIFY(QFontDatabase::styles("DSEG7 Classic").contains("Bold"));
    }

    void mainBundleLivesBesideTheExecutable()
    {
        // This test runs from <build>/tests/panel, so its bundle is
        // <build>/tests/share/tavvik, whatever the working directory.
        const QString expected =
            QFileInfo(QStringLiteral(TAVVIK_BINARY_DIR)).canonicalFilePath() + "/tests/share/tavvik";
        QCOMPARE(ResourceBundle::main().root(), expected);
        const QString before = QDir::currentPath();
        QDir::setCurrent(QDir::tempPath());
        QCOMPARE(ResourceBundle::main().root(), expected);
        QDir::setCurrent(before);
    }

private:
    bool systemHasTheFace_ = false;
};

// No font registered up front: the fallback test needs a clean process.
QTEST_MAIN(FontRegistrarTest)
#include "FontRegistrarTest.moc"
