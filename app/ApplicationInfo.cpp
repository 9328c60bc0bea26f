/*
 * Turns the two version macros into an information dictionary, reads version text back out of it,
 * and loads the icon from a resource path derived from the desktop id. No state is kept:
 * infoDictionary() builds a new map on each call, and callers pass it to the readers. An empty
 * macro never enters the map, so an empty build number reads back as "1".
 */
#include "app/ApplicationInfo.h"

#include <QMetaType>

#ifndef TAVVIK_SHORT_VERSION
#error "the build must define TAVVIK_SHORT_VERSION"
#endif
#ifndef TAVVIK_BUILD_NUMBER
#error "the build must define TAVVIK_BUILD_NUMBER"
#endif

namespace tavvik {

namespace {
QString textOr(const ApplicationInfo::Dictionary& info, const QString& key, const QString& fallback)
{
    // Tested first because the lookup below dereferences the optional.
    if (!info) {
        return fallback;
    }
    const auto found = info->constFind(key);
    // Only a string counts as text: a number or bytes under the key do not.
    if (found == info->constEnd() || found->typeId() != QMetaType::QString) {
        return fallback;
    }
    // An empty string stored under the key is returned as it is, not replaced by the fallback.
    return found->toString();
}
} // namespace

namespace {
QString iconPath()
{
    return QStringLiteral(":/icons/%1.png").arg(ApplicationInfo::desktopId);
}
} // namespace

QIcon ApplicationInfo::icon()
{
    return QIcon(iconPath());
}

QImage ApplicationInfo::iconImage()
{
    return QImage(iconPath());
}

ApplicationInfo::Dictionary ApplicationInfo::infoDictionary()
{
    QVariantMap info;
    // QStringLiteral needs a quoted literal, so a macro defined as a bare number does not compile.
    const QString shortVersion = QStringLiteral(TAVVIK_SHORT_VERSION);
    const QString buildNumber = QStringLiteral(TAVVIK_BUILD_NUMBER);
    if (!shortVersion.isEmpty()) {
        info.insert(shortVersionKey, shortVersion);
    }
    if (!buildNumber.isEmpty()) {
        info.insert(buildNumberKey, buildNumber);
    }
    return info;
}

QString ApplicationInfo::shortVersion(const Dictionary& info)
{
    return textOr(info, shortVersionKey, shortVersionFallback);
}

QString ApplicationInfo::buildNumber(const Dictionary& info)
{
    return textOr(info, buildNumberKey, buildNumberFallback);
}

} // namespace tavvik
