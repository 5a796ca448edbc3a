#include "vexlo/widgets/app_paths.h"

#include "vexlo/core/store/storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vexlo {

QString _project_root() {
    const QString exe_dir = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    // A program that runs from the project's build tree (build/<preset>/ or a folder below it) is
    // a development run: its application folder is the project folder, found by its layout, so
    // no path of the build machine is built into the program.
    QDir dir(exe_dir);
    for (int up = 0; up < 4 && dir.cdUp(); ++up) {
        if (exe_dir.startsWith(dir.path() + QStringLiteral("/build/")) && is_development_tree(dir.path()))
            return dir.path();
    }
    return exe_dir;
}

QString engine_dir_for(const QString& app_root) {
    const QDir root(app_root);
    const QString engine = root.filePath(QStringLiteral("engine"));
    if (QFileInfo(engine).exists() || QFileInfo(engine).isSymLink())
        return engine;
    return root.filePath(QStringLiteral("vendor/bin"));
}

} // namespace vexlo
