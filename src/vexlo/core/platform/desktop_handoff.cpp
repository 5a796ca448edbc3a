#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/platform/media_files.h"
#include "vexlo/core/platform/platform.h"

#include <QDir>
#include <QFileInfo>

namespace vexlo {

void YtDlpController::open_file(const QString& file_path) const {
    if (file_path.isEmpty() || !QFileInfo::exists(file_path))
        return;
    // The window warns before it gets here; this keeps any other caller to the same rule.
    if (const QString refusal = media_file_refusal(file_path, MediaFileUse::OpenOrPlay); !refusal.isEmpty())
        throw EngineError(refusal.toStdString());
    platform::open_path(file_path);
}

void YtDlpController::open_folder(const QString& file_path) const {
    if (file_path.isEmpty())
        return;
    const QFileInfo info(file_path);
    if (info.exists()) {
        // A folder opens itself; a file opens the folder that holds it.
        platform::open_path(info.isDir() ? file_path : info.absolutePath());
        return;
    }
    // A file that was moved or deleted still shows where it was, when that folder is there.
    const QString parent = info.absolutePath();
    if (QFileInfo(parent).isDir())
        platform::open_path(parent);
}

void YtDlpController::open_console(const QString& working_directory) const {
    const QString script = QDir(app_root).filePath(platform::console_script_name());
    if (QFileInfo::exists(script))
        platform::start_console_script(script, working_directory, app_root);
    else
        platform::start_console(
            working_directory, runtime_temp,
            engine_path_folders({engine_dir, user_engine_dir}).join(QDir::listSeparator()));
}

} // namespace vexlo
