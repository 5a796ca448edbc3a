#pragma once

#include <QString>

namespace vexlo {

// The application folder: the folder of the resolved executable, or, for a development run from
// the build tree, the project folder that holds src/.
QString _project_root();

// "engine" in the application folder when an entry of that name exists, else "vendor/bin".
QString engine_dir_for(const QString& app_root);

} // namespace vexlo
