/*
 * Works out which engine programs are absent, which installs would bring them, and how to word
 * that for the user. plan_setup() turns the missing names into installs, then decides on deno from
 * the yt-dlp that will be in use, so the yt-dlp answer has to be known first. The caller then
 * hands each planned tool to start_setup_step(), which picks the matching release channel and
 * returns the running task. Nothing is kept between calls; the folders and the environment are
 * read afresh, apart from version answers cached in the data folder.
 */
#include "vexlo/core/engine/engine_setup.h"

#include "vexlo/core/engine/deno_install.h"
#include "vexlo/core/engine/ffmpeg_install.h"
#include "vexlo/core/engine/js_runtime.h"
#include "vexlo/core/platform/platform.h"

#include <QDir>
#include <QFileInfo>

namespace vexlo {

namespace {

// is_missing_tools_error() recognises the error by this text alone, so it has to stay identical to
// the start of the message that previews and downloads report.
const QString MISSING_TOOLS_PREFIX = QStringLiteral("Missing required tools: ");

// Where a channel's files come from: the project's own release, or the folder a variable names.
QString release_place(const char* variable, const QString& project_release, const ReleaseChannel& channel) {
    // A variable that is set but empty counts as unset, as it does in release_channel(), so the
    // text shown and the address used agree.
    const QString place = qEnvironmentVariableIsEmpty(variable)
                              ? project_release
                              : QStringLiteral("the release folder %1").arg(channel.base_url);
    return QStringLiteral("%1 (%2)").arg(place, channel.asset);
}

// "a, b and c".
QString spoken_list(const QStringList& items) {
    // With no items this gives an empty text, with one the item itself; constLast() below needs at
    // least one.
    if (items.size() < 2)
        return items.join(QString());
    // For ffmpeg, ffprobe and ffplay, the first two are joined with a comma and the last follows
    // "and": "ffmpeg, ffprobe and ffplay".
    return QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.constLast();
}

} // namespace

QStringList required_engine_programs() {
    return required_engine_tool_names();
}

QStringList missing_engine_programs(const EngineFolders& folders) {
    QStringList missing;
    for (const QString& program : required_engine_programs()) {
        // engine_tool_path() falls back to the application folder's path whether or not a file is
        // there, so this test settles it. A per-user copy that cannot run is passed over, while an
        // application copy counts as present merely by existing.
        if (!QFileInfo::exists(engine_tool_path(folders, program)))
            missing << program;
    }
    return missing;
}

QString missing_programs_notice(const QStringList& missing) {
    QStringList names;
    for (const QString& program : missing)
        names << platform::tool_file_name(program);
    return QStringLiteral("Vexlo cannot preview or download yet: %1 %2 missing. Tools > \"Set up Vexlo...\" "
                          "installs %3.")
        .arg(spoken_list(names), names.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
             names.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

bool is_missing_tools_error(const QString& message) {
    return message.startsWith(MISSING_TOOLS_PREFIX);
}

SetupPlan plan_setup(const EngineFolders& folders, const QString& data_root) {
    SetupPlan plan;
    plan.missing_programs = missing_engine_programs(folders);
    // Each install that brings a missing program, in the set-up's order.
    for (const SetupTool install : {SetupTool::YtDlp, SetupTool::Ffmpeg}) {
        // One install can bring several programs. If ffprobe and ffplay are both missing, the
        // first match adds Ffmpeg and the break keeps it from being added again.
        for (const QString& program : engine_tool_names(install)) {
            if (plan.missing_programs.contains(program)) {
                plan.tools << install;
                break;
            }
        }
    }
    // Read from the plan before deno is considered: a missing yt-dlp has no version to ask for, so
    // the branch below relies on the release to be installed instead.
    const bool yt_dlp_missing = plan.tools.contains(SetupTool::YtDlp);

    // deno: only a yt-dlp from 2025.11.12 on needs a runtime, and the release installed is one.
    QString needs;
    if (yt_dlp_missing) {
        needs = QStringLiteral("the yt-dlp it installs needs a JavaScript runtime for YouTube");
    } else {
        // Without a data folder the cache path is empty. Otherwise an unchanged yt-dlp is answered
        // from the cache and not started.
        const QString version =
            known_version_line(data_root.isEmpty() ? QString() : engine_version_cache_path(data_root),
                               engine_tool_path(folders, engine_tool_name(EngineTool::YtDlp)),
                               engine_tool_version_arguments(EngineTool::YtDlp));
        if (yt_dlp_takes_js_runtimes(version))
            needs = QStringLiteral("yt-dlp %1 needs a JavaScript runtime for YouTube").arg(version);
    }
    // An empty reason means that no runtime is needed, and the search for one is skipped
    // altogether.
    if (!needs.isEmpty()) {
        const QString runtime_cache =
            data_root.isEmpty() ? QString() : js_runtime_version_cache_path(data_root);
        // The remembered answer comes first because read_js_runtime() may have to start a program;
        // it is called when nothing is remembered.
        const std::optional<JsRuntimeFacts> remembered = remembered_js_runtime(folders, runtime_cache);
        const JsRuntimeFacts runtime = remembered ? *remembered : read_js_runtime(folders, runtime_cache);
        // Deno is appended last, after any yt-dlp install, which keeps the plan in the order of
        // SetupTool.
        if (!js_runtime_in_use(runtime)) {
            plan.tools << SetupTool::Deno;
            plan.deno_reason = needs + QStringLiteral(", and it finds no deno it accepts (%1)")
                                           .arg(js_runtime_requirement(QStringLiteral("deno")));
        }
    }
    return plan;
}

QString setup_tool_name(SetupTool tool) {
    return spoken_list(engine_tool_names(tool));
}

QString setup_tool_origin(SetupTool tool, const QString& app_root) {
    switch (tool) {
    case SetupTool::YtDlp: {
        const ReleaseChannel channel = release_channel(app_root);
        const QString place = release_place(
            RELEASES_VARIABLE, QStringLiteral("the yt-dlp project's latest release on GitHub"), channel);
        // release_channel() requires a signature exactly when no release folder of one's own is
        // named, so the first wording belongs to yt-dlp's own address and the second to a mirror.
        return channel.require_signature
                   ? QStringLiteral("From %1, checked against the release's SHA-256 list (%2) and the list's "
                                    "signature by yt-dlp's release key.")
                         .arg(place, CHECKSUMS_NAME)
                   : QStringLiteral(
                         "From %1, checked against the release's SHA-256 list (%2), and against the "
                         "list's signature when the folder publishes one.")
                         .arg(place, CHECKSUMS_NAME);
    }
    case SetupTool::Ffmpeg:
        return QStringLiteral("From %1, checked against the release's SHA-256 list (%2); the builds are not "
                              "signed.")
            .arg(release_place(FFMPEG_RELEASES_VARIABLE,
                               QStringLiteral("yt-dlp's own FFmpeg build, the latest release of the "
                                              "yt-dlp/FFmpeg-Builds project on GitHub"),
                               ffmpeg_release_channel()),
                 FFMPEG_CHECKSUMS_NAME);
    case SetupTool::Deno: {
        const ReleaseChannel channel = deno_release_channel();
        return QStringLiteral(
                   "From %1, checked against its published SHA-256 checksum (%2.sha256sum); deno's "
                   "releases are not signed.")
            .arg(release_place(DENO_RELEASES_VARIABLE,
                               QStringLiteral("the deno project's latest release on GitHub"), channel),
                 channel.asset);
    }
    }
    // Reached only by a value outside the enum, since each case above returns.
    return QString();
}

std::shared_ptr<UpdateTask> start_setup_step(SetupTool tool, const QString& app_root,
                                             const QString& user_engine) {
    switch (tool) {
    case SetupTool::YtDlp:
        return install_update_async(release_channel(app_root), user_engine);
    case SetupTool::Ffmpeg:
        return install_ffmpeg_async(ffmpeg_release_channel(), user_engine);
    // Deno leaves the switch and is started below it, so the function returns a task on every
    // path.
    case SetupTool::Deno:
        break;
    }
    return install_deno_async(deno_release_channel(), user_engine);
}

} // namespace vexlo
