#pragma once

#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/engine/engine_tools.h"
#include "vexlo/core/engine/engine_update.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace vexlo {

// The set-up of the engine: what a start needs that the engine folders do not hold, and the
// installs that bring it into the per-user engine folder, one after another.

// The programs every preview and download needs, by their base names, in the engine tools' order.
QStringList required_engine_programs();
// Those of them that neither engine folder holds (the path the tools are taken from does not
// exist, as the missing-tools error says), in the order above. Looks at files only.
QStringList missing_engine_programs(const EngineFolders& folders);

// The start-up's line for the status line and the log about `missing` (base names, not empty).
QString missing_programs_notice(const QStringList& missing);
// Whether an error's text is the missing-tools error of a preview or a download.
bool is_missing_tools_error(const QString& message);

// What the set-up would install, in the order it installs it.
struct SetupPlan {
    QStringList missing_programs; // as missing_engine_programs() gives them
    QList<SetupTool> tools;
    // Why deno is in the plan ("the yt-dlp it installs needs it", ...); empty when it is not.
    QString deno_reason;
    bool empty() const { return tools.isEmpty(); }
};
// The plan for the engine folders: yt-dlp when it is missing, ffmpeg when any of its three
// programs is, and deno when the yt-dlp to be used needs a JavaScript runtime (one from 2025.11.12
// on; the release the set-up installs always is) and yt-dlp finds none it accepts. May run the
// yt-dlp and deno in use for their versions (remembered in the data folder `data_root`): workers
// only.
SetupPlan plan_setup(const EngineFolders& folders, const QString& data_root);

// The tool's name as the window lists it ("yt-dlp", "ffmpeg, ffprobe and ffplay", "deno").
QString setup_tool_name(SetupTool tool);
// Where the tool comes from and how it is checked, for the release channels of this start
// (`app_root` holds the shipped release key and gpgv).
QString setup_tool_origin(SetupTool tool, const QString& app_root);

// Starts the install of `tool` into the per-user engine folder `user_engine` on a worker, from the
// release channel of this start; the task reports its outcome as the engine window's installs do.
std::shared_ptr<UpdateTask> start_setup_step(SetupTool tool, const QString& app_root,
                                             const QString& user_engine);

} // namespace vexlo
