/*
 * Installs an ffmpeg set from a release archive into the per-user engine folder, and swaps it with
 * the set it replaced. install_ffmpeg() works in a fixed order: checksum list, archive download,
 * unpacking into staged files, a trial run of each program, and only then the placing, so no new
 * program replaces one in use before it has answered. One index ties the unpacking, the trial and
 * the placing together: the selection, the staged files and the placements all hold the programs
 * first and the licence last. A step that fails ends the work with a result naming that step.
 */
#include "vexlo/core/engine/ffmpeg_install.h"

#include "vexlo/core/engine/engine_files.h"
#include "vexlo/core/engine/engine_tools.h"
#include "vexlo/core/engine/release_fetch.h"
#include "vexlo/core/engine/zip_member.h"
#include "vexlo/core/platform/platform.h"

#include <QDir>
#include <QFile>

#include <optional>
#include <vector>

namespace vexlo {

namespace {

const QString FFMPEG = engine_tool_name(EngineTool::Ffmpeg);
// Built from FFMPEG, so it has to stay below it: the globals of one source file are initialised in
// the order they are written.
const InstallVoice VOICE{FFMPEG, QStringLiteral("Installing ffmpeg was cancelled.")};
// The staged licence's name in the engine folder.
const QString LICENSE_BASE = QStringLiteral("ffmpeg-LICENSE");

UpdateResult failure(UpdateStep step, const QString& reason) {
    return VOICE.failure(step, reason);
}

// Goes by the ending alone, and the case counts: "x.zip" is a zip, "x.ZIP" is nothing known.
// ffmpeg_archive_folder() cuts the same two endings, so the two must be changed together.
std::optional<ArchiveFormat> archive_format(const QString& asset) {
    if (asset.endsWith(QLatin1String(".zip")))
        return ArchiveFormat::Zip;
    if (asset.endsWith(QLatin1String(".tar.xz")))
        return ArchiveFormat::TarXz;
    return std::nullopt;
}

// The set's names in the per-user folder: the programs, then the licence.
QList<Placement> ffmpeg_set(const QString& user_engine) {
    // `fresh` starts empty in each placement. install_ffmpeg() fills it for the members the
    // archive held, while use_previous_ffmpeg() passes the set on with all of them empty.
    QList<Placement> set;
    for (const QString& program : ffmpeg_programs())
        set << Placement{QString(), user_ffmpeg_program_path(user_engine, program),
                         previous_ffmpeg_program_path(user_engine, program)};
    const QDir folder(user_engine);
    // The licence stays last, so that the indexes below programs.size() are programs.
    set << Placement{QString(), folder.filePath(FFMPEG_LICENSE_FILE),
                     folder.filePath(PREVIOUS_FFMPEG_LICENSE_FILE)};
    return set;
}

} // namespace

QStringList ffmpeg_programs() {
    return engine_tool_names(SetupTool::Ffmpeg);
}

ReleaseChannel ffmpeg_release_channel() {
    ReleaseChannel channel = checksum_only_channel(FFMPEG_RELEASES_VARIABLE, DEFAULT_FFMPEG_RELEASE_BASE,
                                                   platform::ffmpeg_release_asset());
    // The limits travel inside the channel because download_checked() is handed the channel and no
    // limits of its own.
    channel.program_limits = FFMPEG_FETCH_LIMITS;
    return channel;
}

QString ffmpeg_archive_folder(const QString& asset) {
    // The whole ending goes, so "build.tar.xz" gives "build" and not "build.tar". A name with
    // neither ending comes back unchanged.
    for (const char* extension : {".tar.xz", ".zip"}) {
        if (asset.endsWith(QLatin1String(extension)))
            return asset.chopped(qsizetype(qstrlen(extension)));
    }
    return asset;
}

QString user_ffmpeg_program_path(const QString& user_engine, const QString& program) {
    return QDir(user_engine).filePath(platform::tool_file_name(program));
}

QString previous_ffmpeg_program_path(const QString& user_engine, const QString& program) {
    // The suffix is added before the name becomes a file name, so a system's program ending stays
    // last: "ffmpeg-previous.exe".
    return QDir(user_engine).filePath(platform::tool_file_name(program + QStringLiteral("-previous")));
}

QString ffmpeg_button_caption(const EngineFolders& folders) {
    // The empty folder is ruled out first because QDir takes an empty path as the current
    // directory, and an ffmpeg lying there would count. An ffmpeg in the application's own folder
    // does not change the caption.
    return !folders.user_engine.isEmpty() &&
                   runnable_file(user_ffmpeg_program_path(folders.user_engine, FFMPEG))
               ? QStringLiteral("Update ffmpeg")
               : QStringLiteral("Install ffmpeg");
}

// The early returns leave tidying to the StagedFile objects: a file whose placed() was not called
// is removed with its object.
UpdateResult install_ffmpeg(const ReleaseChannel& channel, const QString& user_engine, UpdateTask& task) {
    // The per-user folder, which must be this user's own real folder, and the archive's new file in it.
    task.set_step(UpdateStep::Prepare);
    // The asset's name is settled before the folder is touched, so a system without a build leaves
    // nothing behind.
    if (channel.asset.isEmpty())
        return failure(UpdateStep::Prepare,
                       QStringLiteral("yt-dlp's FFmpeg builds have none for this system"));
    const std::optional<ArchiveFormat> format = archive_format(channel.asset);
    if (!format)
        return failure(
            UpdateStep::Prepare,
            QStringLiteral("the release file %1 is neither a zip nor a tar.xz archive").arg(channel.asset));
    const QString unusable = prepare_engine_folder(user_engine);
    if (!unusable.isEmpty())
        return failure(UpdateStep::Prepare, unusable);
    // Has to come before the first StagedFile is opened, so that it meets only files of earlier
    // runs.
    remove_update_leftovers(user_engine);
    StagedFile archive_file(user_engine, FFMPEG);
    if (const QString why = archive_file.open(); !why.isEmpty())
        return failure(UpdateStep::Prepare, why);
    // Holds `task` by reference and is handed to both the list's fetch and the unpacking, so each
    // can stop midway.
    const FetchCancelled cancelled = [&task] { return task.cancelled(); };

    task.set_step(UpdateStep::FetchChecksums);
    QByteArray list;
    const FetchOutcome listed = fetch_release_file(QUrl(channel.base_url + FFMPEG_CHECKSUMS_NAME),
                                                   channel.list_limits, cancelled, list);
    if (!listed.ok)
        return VOICE.fetch_failure(UpdateStep::FetchChecksums, listed);
    // Looked up before the archive is fetched: a release that does not list the asset fails here,
    // not after a long download.
    const QByteArray expected = listed_checksum(list, channel.asset);
    if (expected.isEmpty())
        return failure(
            UpdateStep::FetchChecksums,
            QStringLiteral("%1 lists no SHA-256 checksum for %2").arg(FFMPEG_CHECKSUMS_NAME, channel.asset));

    // A value here is the result to hand back; none means the archive arrived and the install goes
    // on.
    if (auto failed = download_checked(channel, expected, archive_file, task, VOICE))
        return *failed;
    // False because the archive is no program; the unpacked programs pass true further down.
    if (const QString why = archive_file.finish(false); !why.isEmpty())
        return failure(UpdateStep::Download, why);

    // The chosen members out of the archive, each into a new file of its own; nothing of the
    // archive's names decides where they go.
    task.set_step(UpdateStep::Unpack);
    QFile archive(archive_file.path());
    if (!archive.open(QIODevice::ReadOnly))
        return failure(
            UpdateStep::Unpack,
            QStringLiteral("the downloaded archive cannot be read (%1)").arg(archive.errorString()));
    // For the asset "build.zip" this is "build/", so the programs are looked for as
    // "build/bin/..." and the licence as "build/LICENSE.txt".
    const QString top = ffmpeg_archive_folder(channel.asset) + QLatin1Char('/');
    ArchiveSelection selection;
    selection.format = *format;
    selection.folder = top;
    selection.closed_folder = top + QStringLiteral("bin/");
    std::vector<std::unique_ptr<StagedFile>> staged;
    const QStringList programs = ffmpeg_programs();
    // This walk must give the same tools in the same order as ffmpeg_programs(). Further down one
    // index reads `programs`, `selection.files`, `staged` and `set` alike, so a different order
    // would put a program under another one's name.
    for (const EngineToolInfo& tool : engine_tools()) {
        if (tool.install != SetupTool::Ffmpeg)
            continue;
        // ffplay is the one a release may leave out.
        selection.files << ArchiveFile{selection.closed_folder + engine_tool_file_name(tool.tool),
                                       !tool.release_may_omit, MAX_FFMPEG_PROGRAM_BYTES};
        staged.push_back(std::make_unique<StagedFile>(user_engine, QLatin1String(tool.name)));
    }
    // Not required, so a release without a licence file still installs; its placement then keeps
    // an empty `fresh`.
    selection.files << ArchiveFile{top + QStringLiteral("LICENSE.txt"), false, MAX_FFMPEG_LICENSE_BYTES};
    staged.push_back(std::make_unique<StagedFile>(user_engine, LICENSE_BASE));
    // All of them are opened before the unpacking starts, since the callback below writes straight
    // into them.
    for (const auto& file : staged) {
        if (const QString why = file->open(); !why.isEmpty())
            return failure(UpdateStep::Unpack, why);
    }
    // The index handed to the callback is the member's place in selection.files, which is also its
    // staged file's place. What write() returns goes back to the unpacker.
    const UnpackOutcome unpacked = unpack_selected_members(
        archive, selection,
        [&](int index, const QByteArray& piece) { return staged.at(size_t(index))->write(piece); },
        cancelled);
    archive.close();
    // Asked before `ok`, so that a cancelled unpacking is reported as cancelled and not as a
    // broken archive.
    if (unpacked.cancelled)
        return VOICE.cancelled(UpdateStep::Unpack);
    if (!unpacked.ok)
        return failure(UpdateStep::Unpack, unpacked.reason);
    QList<Placement> set = ffmpeg_set(user_engine);
    // With no ffplay in the release, indexes 0, 1 and 3 (ffmpeg, ffprobe, the licence) get a fresh
    // file and set[2].fresh stays empty. The later steps read an empty `fresh` as "not in this
    // release".
    for (qsizetype i = 0; i < selection.files.size(); ++i) {
        if (!unpacked.found.contains(selection.files.at(i).name))
            continue;
        const bool program = i < programs.size();
        if (const QString why = staged.at(size_t(i))->finish(program); !why.isEmpty())
            return failure(UpdateStep::Unpack, why);
        // Set only after finish() succeeded, so a path in `fresh` always names a completed file.
        set[i].fresh = staged.at(size_t(i))->path();
    }

    // Each program must answer as itself before any of them replaces the ones in use.
    task.set_step(UpdateStep::TryRun);
    QString version;
    // Stops at programs.size(), which leaves out the licence: it is placed but never run.
    for (qsizetype i = 0; i < programs.size(); ++i) {
        if (set.at(i).fresh.isEmpty())
            continue;
        const QString& program = programs.at(i);
        const TrialRun trial =
            run_version_trial(set.at(i).fresh, FFMPEG_TRY_RUN_TIMEOUT_MS, task, QStringLiteral("-version"));
        if (trial.cancelled)
            return VOICE.cancelled(UpdateStep::TryRun);
        if (!trial.ok)
            return failure(UpdateStep::TryRun, QStringLiteral("%1: %2").arg(program, trial.reason));
        // The name is part of the test, so an ffprobe unpacked as ffmpeg is caught: it answers
        // "ffprobe version ...". The message quotes at most 200 characters of a wrong answer.
        if (!trial.version.startsWith(program + QStringLiteral(" version ")))
            return failure(UpdateStep::TryRun, QStringLiteral("%1 answered \"%2\", not \"%1 version ...\"")
                                                   .arg(program, trial.version.left(200)));
        // The set is reported under ffmpeg's version; the answers of the other programs serve only
        // as the check above.
        if (program == FFMPEG)
            version = ffmpeg_version_from_line(trial.version);
    }

    // Into place, all together: the copies they replace are kept for going back.
    task.set_step(UpdateStep::Install);
    // Gets the whole set in one call, after the last trial, so one program that fails its trial
    // keeps the others out too.
    if (const QString why = put_set_in_place(set); !why.isEmpty())
        return failure(UpdateStep::Install, why);
    // Only the ones put in place: a file for a member the archive lacked is still removed.
    for (qsizetype i = 0; i < set.size(); ++i) {
        if (!set.at(i).fresh.isEmpty())
            staged.at(size_t(i))->placed();
    }
    const QString target = user_ffmpeg_program_path(user_engine, FFMPEG);
    UpdateResult result;
    result.ok = true;
    result.step = UpdateStep::Install;
    result.version = version;
    // Index 2 is ffplay, the third program; a change to the order of the programs has to be
    // carried over here.
    const QString with = set.at(2).fresh.isEmpty() ? QStringLiteral("with ffprobe; the release has no ffplay")
                                                   : QStringLiteral("with ffprobe and ffplay");
    // Asks again at the final path, as the trials ran the staged files. The result is `ok` either
    // way; only the message differs.
    result.message =
        runnable_file(target)
            ? QStringLiteral("ffmpeg %1 is installed and in use (%2). It was checked against the "
                             "release's SHA-256 checksum; yt-dlp's FFmpeg builds are not signed.")
                  .arg(version, with)
            : QStringLiteral("ffmpeg %1 is installed, but it cannot be run from %2.")
                  .arg(version, QDir::toNativeSeparators(target));
    return result;
}

std::shared_ptr<UpdateTask> install_ffmpeg_async(const ReleaseChannel& channel, const QString& user_engine) {
    // The channel and the folder are captured by value, because the work may outlast the caller's
    // own copies.
    return run_update_async(
        [channel, user_engine](UpdateTask& task) { return install_ffmpeg(channel, user_engine, task); });
}

UpdateResult use_previous_ffmpeg(const QString& user_engine) {
    // The set includes the licence, so it changes places along with the programs it belongs to.
    if (const QString why = swap_set_with_previous(user_engine, ffmpeg_set(user_engine), FFMPEG);
        !why.isEmpty())
        return failure(UpdateStep::Swap, why);
    // Which ffmpeg is there now is what the folder holds, not what the swap meant to leave there.
    UpdateResult result;
    result.ok = true;
    result.step = UpdateStep::Swap;
    result.message = runnable_file(user_ffmpeg_program_path(user_engine, FFMPEG))
                         ? QStringLiteral("The previous ffmpeg is in use again.")
                         : QStringLiteral("The application's own ffmpeg is in use again.");
    return result;
}

std::shared_ptr<UpdateTask> use_previous_ffmpeg_async(const QString& user_engine) {
    return run_swap_async([user_engine] { return use_previous_ffmpeg(user_engine); });
}

} // namespace vexlo
