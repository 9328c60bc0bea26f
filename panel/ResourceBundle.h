#pragma once

#include <QString>

#include <optional>

namespace tavvik {

// The program's resource folder: <executable dir>/../share/tavvik, in the
// build tree and in an installed prefix alike; never the working directory.
// Tests make bundles on folders of their own. Main thread only (the default
// root needs the QCoreApplication).
class ResourceBundle {
public:
    explicit ResourceBundle(QString root);
    static ResourceBundle main();

    const QString& root() const { return root_; }

    // The path of regular file `name`.`extension` at the top of the folder,
    // or in `subdirectory` of it, if there is one.
    std::optional<QString> pathForResource(const QString& name, const QString& extension,
                                           const QString& subdirectory = {}) const;

private:
    QString root_;
};

} // namespace tavvik
