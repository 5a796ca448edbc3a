#pragma once

#include <QString>
#include <QStringList>

#include <span>

namespace vexlo {

// The one table of the programs the engine folders hold. Everything that names a tool (the
// controller's paths, the missing-tools error, the engine folders, the engine and set-up windows,
// the installs) reads it; the scripts and the Linux package read packaging/engine-tools.txt, which
// a test holds to this table.

enum class EngineTool { YtDlp, Ffmpeg, Ffprobe, Ffplay, Deno };

// The install that brings a tool into the per-user engine folder, from the tool's own releases:
// yt-dlp's from the yt-dlp project, ffmpeg's (ffmpeg, ffprobe and ffplay together) from yt-dlp's
// FFmpeg builds, deno's from the deno project. Also the set-up's steps, in the order it runs them.
enum class SetupTool { YtDlp, Ffmpeg, Deno };

struct EngineToolInfo {
    EngineTool tool;
    const char* name;                 // the base name; the file is platform::tool_file_name(name)
    const char* version_arguments[2]; // what answers with its version (nullptr ends it)
    SetupTool install;                // the install that brings it (see SetupTool)
    bool required;                    // every preview and download needs it
    bool release_may_omit;            // its install's release may leave it out
    const char* system_package;       // the Debian package the scripts and the Linux package
                                      // link engine/ to (/usr/bin/<name>); empty: none
};

// Every tool, in the order the program names them ("Missing required tools: ..." keeps it).
std::span<const EngineToolInfo> engine_tools();
const EngineToolInfo& engine_tool(EngineTool tool);

QString engine_tool_name(EngineTool tool);
// The tool's file name on this system ("ffmpeg", "ffmpeg.exe").
QString engine_tool_file_name(EngineTool tool);
QStringList engine_tool_version_arguments(EngineTool tool);

// Base names, in the table's order: every tool; the required ones; those `install` brings; those
// engine/ links to the system's copies.
QStringList engine_tool_names();
QStringList required_engine_tool_names();
QStringList engine_tool_names(SetupTool install);
QStringList system_linked_engine_tool_names();

// The program an install is named after in its texts ("Installing ffmpeg..."): its first tool.
QString install_tool_name(SetupTool install);

} // namespace vexlo
