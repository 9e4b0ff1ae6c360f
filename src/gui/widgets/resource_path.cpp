#include "gui/widgets/resource_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The install prefix when application_dir is <prefix>/<bindir>; empty otherwise. A build
// configured with an absolute bindir names its data directory absolutely too.
QString install_prefix(const QString& application_dir) {
    const QString dir = QDir::cleanPath(application_dir);
    const QString bindir = QDir::cleanPath(INVENTORY_INSTALL_BINDIR);
    if (QDir::isAbsolutePath(bindir))
        return dir == bindir && QDir::isAbsolutePath(INVENTORY_INSTALL_DATADIR)
                   ? QStringLiteral("/")
                   : QString();
    const QString suffix = "/" + bindir;
    if (!dir.endsWith(suffix)) return {};
    const QString prefix = dir.left(dir.size() - suffix.size());
    return prefix.isEmpty() ? QStringLiteral("/") : prefix;
}

}  // namespace

QString resource_path_for(const QString& application_dir, const QString& name) {
    const QString prefix = install_prefix(application_dir);
    if (!prefix.isEmpty()) {
        const QDir data_dir(QDir(prefix).filePath(INVENTORY_INSTALL_DATADIR));
        if (QFileInfo(data_dir.path()).isDir()) return data_dir.absoluteFilePath(name);
    }
    return QDir::current().absoluteFilePath(name);
}

QString resource_path(const QString& name) {
    return resource_path_for(QCoreApplication::applicationDirPath(), name);
}
