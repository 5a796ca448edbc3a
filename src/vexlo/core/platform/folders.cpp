/*
 * Makes a folder path exist and reports the outcome as text.
 */
#include "vexlo/core/platform/folders.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace vexlo {

QString create_folder(const QString& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path.toStdU16String()), ec);
    if (ec)
        return QString::fromLocal8Bit(ec.message());
    // A call without an error does not prove that a folder stands there, so the disk is asked.
    if (!QFileInfo(path).isDir())
        return QStringLiteral("a file of that name is in the way");
    return QString();
}

} // namespace vexlo
