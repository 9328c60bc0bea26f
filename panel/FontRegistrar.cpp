#include "panel/FontRegistrar.h"

#include <QFontDatabase>
#include <QStringList>

namespace tavvik {

namespace {
QString registeredFamily;
}

void FontRegistrar::registerBundledFonts()
{
    registerBundledFonts(ResourceBundle::main());
}

void FontRegistrar::registerBundledFonts(const ResourceBundle& bundle)
{
    const std::optional<QString> path = bundledFontPath(bundle);
    if (!path) {
        return;
    }
    const int id = QFontDatabase::addApplicationFont(*path);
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
