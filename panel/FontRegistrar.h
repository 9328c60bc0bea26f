#pragma once

#include "panel/ResourceBundle.h"

#include <QString>

#include <optional>

namespace tavvik {

// Makes the shipped seven-segment face known to this process. Main thread
// only, after the QGuiApplication exists and before the read-out is drawn.
class FontRegistrar {
public:
    static inline const QString resourceName = QStringLiteral("DSEG7Classic-Bold");
    static inline const QString resourceExtension = QStringLiteral("ttf");
    static inline const QString resourceSubdirectory = QStringLiteral("Fonts");

    FontRegistrar() = delete;

    // Registers the face from the program's resources, silently; a missing,
    // refused or damaged file (one that cannot draw every digit) leaves the
    // read-out on Qt's substitute face.
    static void registerBundledFonts();
    static void registerBundledFonts(const ResourceBundle& bundle);

    // The file registration uses: the top of the bundle first, then its
    // "Fonts" folder; the second place is only looked at when the first has
    // no file.
    static std::optional<QString> bundledFontPath(const ResourceBundle& bundle);

    // The family the read-out asks for: the registered file's own family, or
    // the resource name (which Qt then substitutes) when none was registered.
    static QString displayFontFamily();
};

} // namespace tavvik
