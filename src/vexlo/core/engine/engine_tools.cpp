/*
 * Holds the table of engine programs and answers questions about it by scanning it. The lists of
 * names go through one filter, names_where(), so they share the table's order, which messages and
 * set-up steps rely on. The table is constant, so the functions can be called from any thread and
 * during static initialisation.
 */
#include "vexlo/core/engine/engine_tools.h"

#include "vexlo/core/platform/platform.h"

#include <iterator>

namespace vexlo {

namespace {

// Row order matters: engine_tool() falls back to the first row, and install_tool_name() takes the
// first row of an install, so ffmpeg has to stand before ffprobe and ffplay. A lone version
// argument is followed by nullptr.
constexpr EngineToolInfo ENGINE_TOOLS[] = {
    {EngineTool::YtDlp, "yt-dlp", {"--version", nullptr}, SetupTool::YtDlp, true, false, "yt-dlp"},
    {EngineTool::Ffmpeg, "ffmpeg", {"-hide_banner", "-version"}, SetupTool::Ffmpeg, true, false, "ffmpeg"},
    {EngineTool::Ffprobe, "ffprobe", {"-hide_banner", "-version"}, SetupTool::Ffmpeg, true, false, "ffmpeg"},
    {EngineTool::Ffplay, "ffplay", {"-hide_banner", "-version"}, SetupTool::Ffmpeg, true, true, "ffmpeg"},
    {EngineTool::Deno, "deno", {"--version", nullptr}, SetupTool::Deno, false, false, ""},
};

template <typename Keep> QStringList names_where(Keep keep) {
    QStringList names;
    for (const EngineToolInfo& info : ENGINE_TOOLS) {
        if (keep(info))
            names << QLatin1String(info.name);
    }
    return names;
}

} // namespace

std::span<const EngineToolInfo> engine_tools() {
    return ENGINE_TOOLS;
}

const EngineToolInfo& engine_tool(EngineTool tool) {
    for (const EngineToolInfo& info : ENGINE_TOOLS) {
        if (info.tool == tool)
            return info;
    }
    // Reached when a tool has no row; a new EngineTool value needs one, or it is answered as
    // yt-dlp.
    return ENGINE_TOOLS[0];
}

QString engine_tool_name(EngineTool tool) {
    return QLatin1String(engine_tool(tool).name);
}

QString engine_tool_file_name(EngineTool tool) {
    return platform::tool_file_name(engine_tool_name(tool));
}

QStringList engine_tool_version_arguments(EngineTool tool) {
    QStringList arguments;
    for (const char* argument : engine_tool(tool).version_arguments) {
        // For yt-dlp the nullptr in second place ends the list after "--version"; ffmpeg fills
        // both places and the loop ends by itself.
        if (!argument)
            break;
        arguments << QLatin1String(argument);
    }
    return arguments;
}

QStringList engine_tool_names() {
    return names_where([](const EngineToolInfo&) { return true; });
}

QStringList required_engine_tool_names() {
    return names_where([](const EngineToolInfo& info) { return info.required; });
}

QStringList engine_tool_names(SetupTool install) {
    return names_where([install](const EngineToolInfo& info) { return info.install == install; });
}

QStringList system_linked_engine_tool_names() {
    // The package name is an empty text, not a null pointer, when there is none, so its first
    // character can be read directly.
    return names_where([](const EngineToolInfo& info) { return *info.system_package != '\0'; });
}

QString install_tool_name(SetupTool install) {
    // value(0) gives an empty name for an install without rows, where indexing would be out of
    // range.
    return engine_tool_names(install).value(0);
}

} // namespace vexlo
