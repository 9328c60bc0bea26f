#pragma once

#include "platform/runtime/ApplicationId.h"

#include <QIcon>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tavvik {

// What the build tells the program about itself: its names and the
// information dictionary the About panel reads. Any thread.
class ApplicationInfo {
public:
    // The dictionary may be absent as a whole.
    using Dictionary = std::optional<QVariantMap>;

    static inline const QString displayName = QStringLiteral("Tavvik");
    // The command's name, used by --help and --version.
    static inline const QString commandName = QStringLiteral("tavvik");
    // The reverse-DNS id shared by the desktop entry, the icon and the
    // metainfo, so that the desktop matches the window with its entry.
    static inline const QString desktopId = QString::fromLatin1(ApplicationId::name);

    static inline const QString shortVersionKey = QStringLiteral("CFBundleShortVersionString");
    static inline const QString buildNumberKey = QStringLiteral("CFBundleVersion");
    static inline const QString shortVersionFallback = QStringLiteral("1.0");
    static inline const QString buildNumberFallback = QStringLiteral("1");

    ApplicationInfo() = delete;

    // The program's icon, built in: no file to read, on any desktop.
    static QIcon icon();
    // The same icon's pixels, decoded. Unlike icon(), any thread: start-up
    // decodes them beside the main thread's work.
    static QImage iconImage();

    // The two version values the build supplied; a value the build left
    // empty is missing from the map, so that its fallback applies.
    static Dictionary infoDictionary();

    // Each value is read on its own: the text under its key, or its fallback
    // when the dictionary, the key or a text value is missing.
    static QString shortVersion(const Dictionary& info);
    static QString buildNumber(const Dictionary& info);
};

} // namespace tavvik
