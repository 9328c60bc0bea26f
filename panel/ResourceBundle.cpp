/*
 * Looks up files below one root folder, asking the file system on each call, and gives an absolute
 * path or nothing.
 */
#include "panel/ResourceBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <utility>

namespace tavvik {

ResourceBundle::ResourceBundle(QString root) : root_(std::move(root)) {}

// cleanPath() folds the ".." in the text: an executable in /usr/bin gives /usr/share/tavvik.
ResourceBundle ResourceBundle::main()
{
    // applicationDirPath() comes from /proc/self/exe, not from argv or the
    // working directory.
    return ResourceBundle(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/tavvik"));
}

std::optional<QString> ResourceBundle::pathForResource(const QString& name, const QString& extension,
                                                       const QString& subdirectory) const
{
    QDir folder(root_);
    // cd() fails when the subdirectory does not exist; it moves the local folder, so root_ stays
    // as it was.
    if (!subdirectory.isEmpty() && !folder.cd(subdirectory)) {
        return std::nullopt;
    }
    const QFileInfo file(folder.filePath(name + "." + extension));
    if (!file.isFile()) {
        return std::nullopt;
    }
    return file.absoluteFilePath();
}

} // namespace tavvik
