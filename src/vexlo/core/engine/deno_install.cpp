/*
 * Installs deno into the user's engine folder and can swap it back for the copy it replaced.
 * install_deno runs in a fixed order: checksum, zip, unpacked program, trial run, and only then
 * the replacement of the deno in use. A failure or cancellation on the way returns at once, with
 * the step it happened in. The two async functions hand the blocking ones to a runner and return
 * its task, and DENO and VOICE give the results their shared wording.
 */
#include "vexlo/core/engine/deno_install.h"

#include "vexlo/core/engine/engine_files.h"
#include "vexlo/core/engine/engine_tools.h"
#include "vexlo/core/engine/js_runtime.h"
#include "vexlo/core/engine/release_fetch.h"
#include "vexlo/core/engine/zip_member.h"
#include "vexlo/core/platform/platform.h"

#include <QDir>
#include <QRegularExpression>

namespace vexlo {

namespace {

// Must stay above VOICE, whose initializer reads it: objects at namespace scope in one source file
// are initialized in the order they are defined.
const QString DENO = engine_tool_name(EngineTool::Deno);
const InstallVoice VOICE{DENO, QStringLiteral("Installing deno was cancelled.")};

UpdateResult failure(UpdateStep step, const QString& reason) {
    return VOICE.failure(step, reason);
}

UpdateResult cancelled_result(UpdateStep step) {
    return VOICE.cancelled(step);
}

} // namespace

ReleaseChannel deno_release_channel() {
    return checksum_only_channel(DENO_RELEASES_VARIABLE, DEFAULT_DENO_RELEASE_BASE,
                                 platform::deno_release_asset());
}

QByteArray deno_checksum_from(const QByteArray& text) {
    // The look-arounds demand a whole word of exactly 64 digits, so a 128-digit SHA-512 value
    // yields no match instead of its first half.
    static const QRegularExpression word(QStringLiteral("(?<![0-9A-Za-z])[0-9A-Fa-f]{64}(?![0-9A-Za-z])"));
    QByteArray found;
    QRegularExpressionMatchIterator it = word.globalMatch(QString::fromLatin1(text));
    while (it.hasNext()) {
        // Lower-cased before the comparison, so one checksum listed as "AB..." and again as
        // "ab..." counts as the same.
        const QByteArray hex = it.next().captured().toLatin1().toLower();
        if (!found.isEmpty() && found != hex)
            return QByteArray(); // two different checksums: neither can be trusted
        found = hex;
    }
    return found;
}

UpdateResult install_deno(const ReleaseChannel& channel, const QString& user_engine, UpdateTask& task) {
    // The per-user folder, which must be this user's own real folder, and the zip's new file in it.
    task.set_step(UpdateStep::Prepare);
    // An empty asset name ends the run before the folder is touched.
    if (channel.asset.isEmpty())
        return failure(UpdateStep::Prepare, QStringLiteral("deno publishes no release for this system"));
    // Here and in the checks below, the returned text is the reason for a failure, and an empty
    // one means success.
    const QString unusable = prepare_engine_folder(user_engine);
    if (!unusable.isEmpty())
        return failure(UpdateStep::Prepare, unusable);
    // Comes before this run's own staged files are opened, so the cleanup cannot meet them.
    remove_update_leftovers(user_engine);
    StagedFile zip(user_engine, DENO);
    if (const QString why = zip.open(); !why.isEmpty())
        return failure(UpdateStep::Prepare, why);
    const FetchCancelled cancelled = [&task] { return task.cancelled(); };

    task.set_step(UpdateStep::FetchChecksums);
    const QString checksum_name = channel.asset + QStringLiteral(".sha256sum");
    QByteArray checksum_text;
    // The name is joined to base_url with nothing between them, so base_url must end in a slash,
    // as the default one does.
    const FetchOutcome listed = fetch_release_file(QUrl(channel.base_url + checksum_name),
                                                   channel.list_limits, cancelled, checksum_text);
    if (!listed.ok)
        return VOICE.fetch_failure(UpdateStep::FetchChecksums, listed);
    const QByteArray expected = deno_checksum_from(checksum_text);
    // Stops before the zip is requested: without one clear checksum there is nothing to compare
    // the download with.
    if (expected.isEmpty())
        return failure(UpdateStep::FetchChecksums,
                       QStringLiteral("%1 holds no single SHA-256 checksum").arg(checksum_name));

    if (auto failed = download_checked(channel, expected, zip, task, VOICE))
        return *failed;
    if (const QString why = zip.finish(false); !why.isEmpty())
        return failure(UpdateStep::Download, why);

    // The one program out of the zip, into a second new file.
    task.set_step(UpdateStep::Unpack);
    QFile archive(zip.path());
    if (!archive.open(QIODevice::ReadOnly))
        return failure(UpdateStep::Unpack,
                       QStringLiteral("the downloaded zip cannot be read (%1)").arg(archive.errorString()));
    StagedFile program(user_engine, DENO);
    if (const QString why = program.open(); !why.isEmpty())
        return failure(UpdateStep::Unpack, why);
    // Unpacking is capped at MAX_DENO_BYTES, 536,870,912 bytes, whatever the size of the zip.
    const UnpackOutcome unpacked = unpack_single_member(
        archive, platform::tool_file_name(DENO), MAX_DENO_BYTES,
        [&](const QByteArray& piece) { return program.write(piece); }, cancelled);
    archive.close();
    // Asked before ok, so that a cancelled run gets the cancellation message and not a failure
    // reason.
    if (unpacked.cancelled)
        return cancelled_result(UpdateStep::Unpack);
    if (!unpacked.ok)
        return failure(UpdateStep::Unpack, unpacked.reason);
    if (const QString why = program.finish(true); !why.isEmpty())
        return failure(UpdateStep::Unpack, why);

    task.set_step(UpdateStep::TryRun);
    // Runs the staged copy, so a program that does not start here never replaces the deno in use.
    const TrialRun trial = run_version_trial(program.path(), DENO_TRY_RUN_TIMEOUT_MS, task);
    if (trial.cancelled)
        return cancelled_result(UpdateStep::TryRun);
    if (!trial.ok)
        return failure(UpdateStep::TryRun, trial.reason);
    // The reply is cut to 200 characters for the message. Both values go into a single arg() call,
    // so a "%2" inside the reply stays plain text.
    if (!js_runtime_accepted(DENO, trial.version))
        return failure(UpdateStep::TryRun, QStringLiteral("it answered \"%1\"; yt-dlp needs deno %2")
                                               .arg(trial.version.left(200), js_runtime_requirement(DENO)));

    // Into place: the copy it replaces is kept for going back.
    task.set_step(UpdateStep::Install);
    const QString target = user_deno_path(user_engine);
    if (const QString why = put_in_place(program.path(), target, previous_deno_path(user_engine));
        !why.isEmpty())
        return failure(UpdateStep::Install, why);
    // Reached only once put_in_place has reported success; on the earlier returns the staged
    // program is never marked as placed.
    program.placed();
    UpdateResult result;
    result.ok = true;
    result.step = UpdateStep::Install;
    result.version = runtime_version_number(trial.version).toString();
    // ok stays true either way: the file is in place, and only the message tells whether it can be
    // run.
    result.message =
        runnable_file(target)
            ? QStringLiteral("deno %1 is installed and in use. It was checked against its published "
                             "SHA-256 checksum; deno's releases are not signed.")
                  .arg(result.version)
            : QStringLiteral("deno %1 is installed, but it cannot be run from %2.")
                  .arg(result.version, QDir::toNativeSeparators(target));
    return result;
}

std::shared_ptr<UpdateTask> install_deno_async(const ReleaseChannel& channel, const QString& user_engine) {
    // Channel and folder are captured by value, since the caller's references may be gone by the
    // time the work runs.
    return run_update_async(
        [channel, user_engine](UpdateTask& task) { return install_deno(channel, user_engine, task); });
}

UpdateResult use_previous_deno(const QString& user_engine) {
    const QString current = user_deno_path(user_engine);
    if (const QString why = swap_with_previous(user_engine, current, previous_deno_path(user_engine), DENO);
        !why.isEmpty())
        return failure(UpdateStep::Swap, why);
    // Which deno is there now is what the folder holds, not what the swap meant to leave there.
    UpdateResult result;
    result.ok = true;
    result.step = UpdateStep::Swap;
    result.message =
        runnable_file(current)
            ? QStringLiteral("The previous deno is in use again.")
            : QStringLiteral("Your own deno is set aside; yt-dlp uses none from your engine folder.");
    return result;
}

std::shared_ptr<UpdateTask> use_previous_deno_async(const QString& user_engine) {
    // The swap gets no UpdateTask, so unlike the install it reports no steps along the way and
    // checks for no cancellation.
    return run_swap_async([user_engine] { return use_previous_deno(user_engine); });
}

} // namespace vexlo
