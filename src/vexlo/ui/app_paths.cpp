/*
 * Finds the folder the program treats as its root and picks the engine folder below a given root.
 */
#include "vexlo/ui/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vexlo {

QString _project_root() {
    const QString exe_dir = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
#ifdef VEXLO_SOURCE_DIR
    // A program that runs from inside the project's build tree is a development run.
    const QString source = QFileInfo(QStringLiteral(VEXLO_SOURCE_DIR)).canonicalFilePath();
    // The added slash keeps a sibling such as /work/app-old from matching the source folder
    // /work/app.
    if (!source.isEmpty() && exe_dir.startsWith(source + QLatin1Char('/')) &&
        QFileInfo(QDir(source).filePath(QStringLiteral("src/vexlo"))).isDir())
        return source;
#endif
    return exe_dir;
}

QString engine_dir_for(const QString& app_root) {
    const QDir root(app_root);
    const QString engine = root.filePath(QStringLiteral("engine"));
    // exists() follows links, so isSymLink() is what makes a link with a missing target still
    // count.
    if (QFileInfo(engine).exists() || QFileInfo(engine).isSymLink())
        return engine;
    return root.filePath(QStringLiteral("vendor/bin"));
}

} // namespace vexlo
