#include "panel/FontRegistrar.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainterPath>
#include <QRawFont>
#include <QStringList>

#include <cmath>

namespace tavvik {

namespace {

QString registeredFamily;

quint32 bigEndian32(const QByteArray& data, qsizetype at)
{
    return quint32(quint8(data[at])) << 24 | quint32(quint8(data[at + 1])) << 16 |
           quint32(quint8(data[at + 2])) << 8 | quint32(quint8(data[at + 3]));
}

// Whether `data` is a whole font file: every table the directory lists lies
// inside the file and adds up to its recorded checksum. A cut file or a
// table overwritten on disk fails, even where the font engine would load
// what is left.
bool tablesIntact(const QByteArray& data)
{
    if (data.size() < 12) {
        return false;
    }
    const quint32 version = bigEndian32(data, 0);
    if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */) {
        return false;
    }
    const qsizetype tables = quint8(data[4]) << 8 | quint8(data[5]);
    if (tables == 0 || 12 + 16 * tables > data.size()) {
        return false;
    }
    for (qsizetype i = 0; i < tables; ++i) {
        const qsizetype record = 12 + 16 * i;
        const quint32 expected = bigEndian32(data, record + 4);
        const qsizetype offset = bigEndian32(data, record + 8);
        const qsizetype length = bigEndian32(data, record + 12);
        if (offset > data.size() || length > data.size() - offset) {
            return false;
        }
        const bool isHead = data.mid(record, 4) == "head";
        quint32 sum = 0;
        for (qsizetype at = 0; at < length; at += 4) {
            // The head table's own checksum adjustment is left out of its sum.
            if (isHead && at == 8) {
                continue;
            }
            quint32 word = 0;
            for (qsizetype b = 0; b < 4; ++b) {
                word = word << 8 | (at + b < length ? quint8(data[offset + at + b]) : 0u);
            }
            sum += word;
        }
        if (sum != expected) {
            return false;
        }
    }
    return true;
}

// Whether the face in `data` can draw the read-out: a glyph with an outline
// for every digit, each as wide as "8". A file that loads but is truncated or
// has a damaged table fails here and is treated as no font at all.
bool drawsTheDigits(const QByteArray& data)
{
    const QRawFont face(data, 56);
    if (!face.isValid()) {
        return false;
    }
    const QList<quint32> glyphs = face.glyphIndexesForString(QStringLiteral("0123456789"));
    if (glyphs.size() != 10) {
        return false;
    }
    const QList<QPointF> advances = face.advancesForGlyphIndexes(glyphs);
    const qreal eightAdvance = advances.value(8).x();
    if (!(eightAdvance > 0)) {
        return false;
    }
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i] == 0 || face.pathForGlyph(glyphs[i]).boundingRect().isEmpty() ||
            std::abs(advances.value(i).x() - eightAdvance) > 0.01) {
            return false;
        }
    }
    return true;
}

} // namespace

void FontRegistrar::registerBundledFonts()
{
    registerBundledFonts(ResourceBundle::main());
}

void FontRegistrar::registerBundledFonts(const ResourceBundle& bundle)
{
    registeredFamily.clear();
    const std::optional<QString> path = bundledFontPath(bundle);
    if (!path) {
        return;
    }
    // Read once, so that the face checked is the face registered.
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray data = file.readAll();
    if (!tablesIntact(data) || !drawsTheDigits(data)) {
        return;
    }
    const int id = QFontDatabase::addApplicationFontFromData(data);
    if (id < 0) {
        return;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) {
        registeredFamily = families.front();
    }
}

std::optional<QString> FontRegistrar::bundledFontPath(const ResourceBundle& bundle)
{
    if (auto top = bundle.pathForResource(resourceName, resourceExtension)) {
        return top;
    }
    return bundle.pathForResource(resourceName, resourceExtension, resourceSubdirectory);
}

QString FontRegistrar::displayFontFamily()
{
    return registeredFamily.isEmpty() ? resourceName : registeredFamily;
}

} // namespace tavvik
