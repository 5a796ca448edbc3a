#pragma once

#include <QString>

namespace vexlo {

// Creates the folder and any missing parents. Returns an empty text when the folder exists
// afterwards, else the reason it does not (the system's error, or a file in the way).
QString create_folder(const QString& path);

} // namespace vexlo
