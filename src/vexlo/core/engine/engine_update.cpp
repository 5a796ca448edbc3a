/*
 * Checks for, installs and takes back yt-dlp releases, and supplies the checksum, trial-run, swap
 * and worker parts that other installs can share. An install goes through fixed steps: prepare the
 * folder, fetch the checksum list, download and hash, verify the list's signature, run the new
 * file once, and put it in place. Each step either lets the next one start or returns the final
 * UpdateResult. The work runs on a worker thread, and the UpdateTask is the state it shares with
 * the window: step, progress and result go out, the cancel request comes in.
 */
#include "vexlo/core/engine/engine_update.h"

#include "vexlo/core/engine/engine_files.h"
#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/engine/engine_tools.h"
#include "vexlo/core/engine/release_fetch.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/platform/platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

namespace vexlo {

namespace {

// The new file's name in the engine folder, and the prefix of what an unfinished update leaves.
const QString YT_DLP_BASE = engine_tool_name(EngineTool::YtDlp);

// Bytes that are not valid UTF-8 become replacement characters instead of failing, so a program's
// odd output can still be quoted in a message.
QString decode(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

UpdateResult failure(UpdateStep step, const QString& reason) {
    return update_failure(step, reason, YT_DLP_BASE);
}

UpdateResult cancelled_result(UpdateStep step) {
    return update_cancelled(step, YT_DLP_BASE, QStringLiteral("Update cancelled."));
}

// Has to stay below YT_DLP_BASE: objects in one source file are initialised from top to bottom,
// and this one copies that name.
const InstallVoice YT_DLP_VOICE{YT_DLP_BASE, QStringLiteral("Update cancelled.")};

// The returned function refers to the task and does not own it, so the task has to outlive the
// fetch. In a worker, run_update_async() holds it until the body has returned.
FetchCancelled cancel_check(UpdateTask& task) {
    return [&task] { return task.cancelled(); };
}

// Fetches and checks the checksum list; on success `list` holds it.
std::optional<UpdateResult> fetch_checksums(const ReleaseChannel& channel, UpdateTask& task,
                                            QByteArray& list) {
    task.set_step(UpdateStep::FetchChecksums);
    const FetchOutcome fetched = fetch_release_file(QUrl(channel.base_url + CHECKSUMS_NAME),
                                                    channel.list_limits, cancel_check(task), list);
    if (fetched.cancelled)
        return cancelled_result(UpdateStep::FetchChecksums);
    if (!fetched.ok)
        return failure(UpdateStep::FetchChecksums, fetched.reason);
    // Checked before anything large is downloaded. An empty answer covers both a list that lacks
    // the file and an entry whose checksum is not 64 hex digits, so later steps can count on a
    // usable checksum.
    if (listed_checksum(list, channel.asset).isEmpty())
        return failure(UpdateStep::FetchChecksums,
                       QStringLiteral("the checksum list names no file %1").arg(channel.asset));
    // An empty optional means "go on"; a value is the finished result, which the caller returns as
    // it stands.
    return std::nullopt;
}

// Checks the list's signature. Empty when it is fine, or when the channel lets it go unchecked;
// `note` tells which. A channel that requires a signature fails without one, and on a system where
// gpgv belongs to the package, without gpgv.
std::optional<UpdateResult> verify_signature(const ReleaseChannel& channel, const QByteArray& list,
                                             UpdateTask& task, QString& note) {
    task.set_step(UpdateStep::VerifySignature);
    QByteArray signature;
    const FetchOutcome fetched = fetch_release_file(QUrl(channel.base_url + SIGNATURE_NAME),
                                                    channel.list_limits, cancel_check(task), signature);
    // Tested before ok, so that a cancel is told as a cancel and not as a failed fetch.
    if (fetched.cancelled)
        return cancelled_result(UpdateStep::VerifySignature);
    if (!fetched.ok) {
        if (channel.require_signature)
            return failure(
                UpdateStep::VerifySignature,
                QStringLiteral("the release's signature cannot be fetched (%1)").arg(fetched.reason));
        // Only a plain "not found" is read as a mirror without signatures. A time-out or a server
        // error still fails, because it says nothing about whether a signature exists.
        if (fetched.status == 404) {
            note = QStringLiteral("The mirror publishes no signature: this yt-dlp was checked by its SHA-256 "
                                  "only.");
            return std::nullopt;
        }
        return failure(UpdateStep::VerifySignature, fetched.reason);
    }
    if (channel.gpgv.isEmpty()) {
        // On a mirror that does not require gpgv the update goes on with the checksum alone, and
        // the note carries that into the final message.
        if (channel.require_gpgv)
            return failure(UpdateStep::VerifySignature, QStringLiteral("gpgv is not installed"));
        note = QStringLiteral("The signature was not checked: gpgv is not installed.");
        return std::nullopt;
    }
    QFile key_file(channel.keyring);
    if (!key_file.open(QIODevice::ReadOnly))
        return failure(UpdateStep::VerifySignature, QStringLiteral("the release key %1 cannot be read")
                                                        .arg(QDir::toNativeSeparators(channel.keyring)));
    QByteArray key = key_file.readAll();
    // gpgv reads binary keyrings, so a key in text form is converted first; a binary key file
    // passes through unchanged. A text that dearmor() cannot read comes back empty and is refused
    // just below.
    if (key.contains("-----BEGIN PGP"))
        key = dearmor(key);
    if (key.isEmpty())
        return failure(UpdateStep::VerifySignature, QStringLiteral("the release key is not an OpenPGP key"));
    // The folder and the files in it are deleted when the function returns, on every path. It also
    // serves as gpgv's home folder, in place of the user's own GnuPG folder.
    QTemporaryDir work;
    if (!work.isValid())
        return failure(UpdateStep::VerifySignature, work.errorString());
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(work.filePath(name));
        // write() may merely fill QFile's buffer, so a full disk can first show at flush(). The
        // file closes as the lambda returns, before gpgv opens it.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    };
    if (!write(QStringLiteral("key.gpg"), key) || !write(CHECKSUMS_NAME, list) ||
        !write(SIGNATURE_NAME, signature))
        return failure(UpdateStep::VerifySignature, QStringLiteral("the files to check cannot be written"));
    QProcess gpgv;
    gpgv.setProgram(channel.gpgv);
    // gpgv expects the signature first and the signed file after it. The list given here is the
    // one already in memory from which the checksum is taken, not a second fetch that might
    // differ.
    gpgv.setArguments({QStringLiteral("--homedir"), work.path(), QStringLiteral("--keyring"),
                       work.filePath(QStringLiteral("key.gpg")), work.filePath(SIGNATURE_NAME),
                       work.filePath(CHECKSUMS_NAME)});
    gpgv.setStandardInputFile(QProcess::nullDevice());
    // gpgv reports on its error channel; merging the channels lets readAll() below pick up its
    // explanation.
    gpgv.setProcessChannelMode(QProcess::MergedChannels);
    platform::hide_console_window(gpgv);
    gpgv.start();
    if (!gpgv.waitForStarted(10000))
        return failure(UpdateStep::VerifySignature, gpgv.errorString());
    if (!gpgv.waitForFinished(30000)) {
        gpgv.kill();
        // Waits for the killed process to go, so that it no longer uses the temporary folder when
        // that is deleted.
        gpgv.waitForFinished(2000);
        return failure(UpdateStep::VerifySignature, QStringLiteral("gpgv did not answer"));
    }
    // The exit code means nothing after a crash, so a normal end is required as well as a zero.
    if (gpgv.exitStatus() != QProcess::NormalExit || gpgv.exitCode() != 0) {
        QString said;
        for (const QString& line : decode(gpgv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            said = line.trimmed(); // its last line says why
        return failure(
            UpdateStep::VerifySignature,
            QStringLiteral("the checksum list's signature does not match yt-dlp's release key (%1)")
                .arg(said));
    }
    note = QStringLiteral("The release's signature was verified.");
    return std::nullopt;
}

// An empty text stands for failure alone: even a file of zero bytes has a digest of 64 hex digits.
QString file_sha256(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file piece by piece through the device, so a large program is not held in memory
    // whole.
    if (!hash.addData(&file)) {
        if (error)
            *error = file.errorString();
        return QString();
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

UpdateResult update_failure(UpdateStep step, const QString& reason, const QString& tool) {
    UpdateResult result;
    result.step = step;
    result.reason = reason;
    // For a failed download of yt-dlp this reads "Downloading yt-dlp failed: <reason>. The yt-dlp
    // in use is unchanged." The reason therefore carries no full stop, and the call belongs before
    // the new file has been put in place.
    result.message = QStringLiteral("%1 failed: %2. The %3 in use is unchanged.")
                         .arg(update_step_text(step, tool), reason, tool);
    return result;
}

UpdateResult update_cancelled(UpdateStep step, const QString& tool, const QString& sentence) {
    // Built on a failure so that step and reason are filled in too; the flag and the message are
    // then replaced, which spares the user the word "failed" for their own choice.
    UpdateResult result = update_failure(step, QStringLiteral("cancelled"), tool);
    result.cancelled = true;
    result.message = QStringLiteral("%1 The %2 in use is unchanged.").arg(sentence, tool);
    return result;
}

UpdateResult InstallVoice::failure(UpdateStep step, const QString& reason) const {
    return update_failure(step, reason, tool);
}

UpdateResult InstallVoice::cancelled(UpdateStep step) const {
    return update_cancelled(step, tool, cancelled_sentence);
}

// For a fetch that did not succeed; it does not look at ok itself.
UpdateResult InstallVoice::fetch_failure(UpdateStep step, const FetchOutcome& fetched) const {
    return fetched.cancelled ? cancelled(step) : failure(step, fetched.reason);
}

// Reads sha256sum's format, a checksum, blanks and a file name per line, with "*" before the name
// in binary mode. The answer is in lower case, or empty when the name is not listed or its
// checksum is malformed.
QByteArray listed_checksum(const QByteArray& list, const QString& name) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    for (const QByteArray& raw : list.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype space = line.indexOf(' ');
        // Skips empty lines and lines of a single word, for which indexOf() gives -1.
        if (space <= 0)
            continue;
        QByteArray file = line.mid(space).trimmed();
        if (file.startsWith('*')) // binary-mode mark of sha256sum
            file.remove(0, 1);
        // The whole name has to match: a list usually holds both "yt-dlp" and "yt-dlp.exe", and a
        // test by prefix could take the wrong checksum.
        if (QString::fromUtf8(file) == name) {
            const QByteArray sum = line.left(space);
            // The first line with the name decides, even if its checksum is malformed. Lower case
            // matters because the computed digest comes from toHex(), which writes lower case, and
            // the two are compared byte by byte.
            return hex.match(QString::fromLatin1(sum)).hasMatch() ? sum.toLower() : QByteArray();
        }
    }
    return QByteArray();
}

// `expected` has to be lower-case hex as listed_checksum() returns it. An empty one cannot match a
// digest, so it ends in a checksum failure rather than a pass. `file` has to be open already.
std::optional<UpdateResult> download_checked(const ReleaseChannel& channel, const QByteArray& expected,
                                             StagedFile& file, UpdateTask& task, const InstallVoice& voice) {
    task.set_step(UpdateStep::Download);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each piece is hashed as it is written, so the checksum is ready when the download ends and
    // the file need not be read again.
    const FetchOutcome fetched = fetch_release_file(
        QUrl(channel.base_url + channel.asset), channel.program_limits, cancel_check(task),
        [&](const QByteArray& piece) {
            hash.addData(piece);
            return file.write(piece);
        },
        [&](qint64 received, qint64 total) { task.set_progress(received, total); });
    if (!fetched.ok)
        return voice.fetch_failure(UpdateStep::Download, fetched);

    task.set_step(UpdateStep::VerifyChecksum);
    const QByteArray actual = hash.result().toHex();
    if (actual != expected)
        return voice.failure(UpdateStep::VerifyChecksum,
                             QStringLiteral("the downloaded file's SHA-256 is %1, the release lists %2")
                                 .arg(QString::fromLatin1(actual), QString::fromLatin1(expected)));
    return std::nullopt;
}

QString release_asset_name() {
    return platform::yt_dlp_release_asset();
}

ReleaseChannel release_channel(const QString& app_root) {
    ReleaseChannel channel;
    const QString own_base = qEnvironmentVariable(RELEASES_VARIABLE);
    channel.base_url = own_base.isEmpty() ? DEFAULT_RELEASE_BASE : own_base;
    // File names are appended directly to the address, so "mirror" has to become "mirror/";
    // otherwise the list would be looked for under the joined name.
    if (!channel.base_url.endsWith(QLatin1Char('/')))
        channel.base_url += QLatin1Char('/');
    channel.asset = release_asset_name();
    channel.keyring = QDir(app_root).filePath(SHIPPED_KEY);
    const QString own_key = qEnvironmentVariable(KEYRING_VARIABLE);
    // The key variable counts only together with a release address of one's own. With yt-dlp's own
    // address the shipped key stays in force, whatever the variable says.
    if (!own_base.isEmpty() && !own_key.isEmpty())
        channel.keyring = own_key;
    // The gpgv beside the programs (the Windows installer ships one), else the system's.
    const QString shipped_gpgv = QDir(app_root).filePath(platform::tool_file_name(QStringLiteral("gpgv")));
    // When neither place has gpgv, findExecutable() gives an empty path, which verify_signature()
    // takes as "not installed".
    channel.gpgv = QFileInfo(shipped_gpgv).isFile() ? shipped_gpgv
                                                    : QStandardPaths::findExecutable(QStringLiteral("gpgv"));
    // yt-dlp signs its releases; a mirror of one's own may not.
    channel.require_signature = own_base.isEmpty();
    // The Linux package depends on gpgv and the Windows installer ships it: without it, an update
    // from yt-dlp's own address fails rather than going unchecked.
    channel.require_gpgv = channel.require_signature;
    return channel;
}

QString user_yt_dlp_path(const QString& user_engine) {
    return QDir(user_engine).filePath(engine_tool_file_name(EngineTool::YtDlp));
}

QString previous_yt_dlp_path(const QString& user_engine) {
    return QDir(user_engine).filePath(platform::tool_file_name(QStringLiteral("yt-dlp-previous")));
}

// The texts serve as progress lines and, with " failed" added by update_failure(), as the start of
// an error sentence, so they have to read well both ways and carry no full stop.
QString update_step_text(UpdateStep step, const QString& tool) {
    switch (step) {
    case UpdateStep::Prepare:
        return QStringLiteral("Preparing the engine folder");
    case UpdateStep::FetchChecksums:
        // deno publishes one checksum beside each file; yt-dlp and ffmpeg a list.
        return tool == QLatin1String("deno") ? QStringLiteral("Fetching the checksum")
                                             : QStringLiteral("Fetching the checksum list");
    case UpdateStep::Download:
        return QStringLiteral("Downloading %1").arg(tool);
    case UpdateStep::VerifyChecksum:
        return QStringLiteral("Checking the SHA-256 checksum");
    case UpdateStep::VerifySignature:
        return QStringLiteral("Checking the signature");
    case UpdateStep::TryRun:
        return QStringLiteral("Running the new %1").arg(tool);
    case UpdateStep::Install:
        return QStringLiteral("Putting the new %1 in place").arg(tool);
    case UpdateStep::Compare:
        return QStringLiteral("Comparing with the %1 in use").arg(tool);
    case UpdateStep::Swap:
        return QStringLiteral("Going back to the previous version");
    case UpdateStep::Unpack:
        return QStringLiteral("Unpacking %1").arg(tool);
    }
    return QString();
}

// Returns a copy taken under the lock, so step, progress and result belong to the same moment
// while the worker goes on.
UpdateTask::Snapshot UpdateTask::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void UpdateTask::set_step(UpdateStep step) {
    {
        std::lock_guard lock(mutex_);
        state_.step = step;
    }
    // Called after mutex_ is released, so that a listener can call snapshot(), which takes that
    // lock itself. The other setters keep the same order.
    changed();
}

void UpdateTask::set_progress(qint64 received, qint64 total) {
    {
        std::lock_guard lock(mutex_);
        state_.received = received;
        state_.total = total;
    }
    changed();
}

void UpdateTask::finish(UpdateResult result) {
    {
        std::lock_guard lock(mutex_);
        // The result is stored before the listener is told, so a snapshot taken from that call
        // already holds it.
        state_.result = std::move(result);
    }
    changed();
}

void UpdateTask::set_listener(std::function<void()> listener) {
    {
        std::lock_guard lock(listener_mutex_);
        listener_ = std::move(listener);
    }
    // The new listener is called once straight away. Set after some steps, or even after the task
    // has finished, it still learns that there is something to read.
    changed();
}

void UpdateTask::changed() {
    // The lock is held during the call, so set_listener() on another thread waits for a running
    // call to end; once it returns, the old listener is no longer in use. A listener must
    // therefore not call set_listener() itself, and it should return quickly, since the worker
    // waits for it.
    std::lock_guard lock(listener_mutex_);
    if (listener_)
        listener_();
}

// Turns the text form of an OpenPGP key into its bytes: finds the BEGIN line, skips the headers up
// to the empty line, and decodes the base64 up to the checksum or END line. Anything it cannot
// read gives an empty array. Lines are trimmed, so Windows line ends do no harm.
QByteArray dearmor(const QByteArray& armoured) {
    const QList<QByteArray> lines = armoured.split('\n');
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].trimmed().startsWith("-----BEGIN PGP"))
        ++at;
    if (at == lines.size())
        return QByteArray();
    ++at;
    // Header lines ("Version: ...") end at the first empty line.
    while (at < lines.size() && !lines[at].trimmed().isEmpty())
        ++at;
    QByteArray base64;
    // The first ++at steps over the empty line. If the text has none, `at` is already at the end,
    // nothing is collected and the answer is empty.
    for (++at; at < lines.size(); ++at) {
        const QByteArray line = lines[at].trimmed();
        if (line.startsWith("-----END") || line.startsWith('='))
            break; // "=" starts the checksum line
        base64 += line;
    }
    // Stops at a foreign character; the default decoding would skip it and return a damaged key as
    // if it were whole.
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// Compares checksums, not version numbers: any copy that differs from the release's file counts as
// an available update, including one that is newer than the release. Nothing is installed or
// changed.
UpdateResult check_for_update(const ReleaseChannel& channel, const QString& yt_dlp_in_use, UpdateTask& task) {
    QByteArray list;
    if (auto failed = fetch_checksums(channel, task, list))
        return *failed;
    QString note;
    // Comes before the comparison, so that a list whose signature does not match is never used to
    // tell the user about an update.
    if (auto failed = verify_signature(channel, list, task, note))
        return *failed;
    task.set_step(UpdateStep::Compare);
    const QString expected = QString::fromLatin1(listed_checksum(list, channel.asset));
    QString error;
    const QString in_use = file_sha256(yt_dlp_in_use, &error);
    UpdateResult result;
    result.ok = true;
    result.step = UpdateStep::Compare;
    // An unreadable or missing program has an empty checksum, and `expected` is not empty after
    // fetch_checksums(), so this is true and the release is offered as a replacement.
    result.update_available = in_use != expected;
    if (in_use.isEmpty())
        result.message =
            QStringLiteral("The yt-dlp in use cannot be read (%1); the release's %2 can replace it.")
                .arg(error, channel.asset);
    else if (result.update_available)
        result.message =
            QStringLiteral("A different yt-dlp is available: the release's %1 is not the copy in use. Press "
                           "\"Update now\" to install it.")
                .arg(channel.asset);
    else
        result.message = QStringLiteral("The yt-dlp in use is the current release.");
    if (!note.isEmpty())
        result.message += QLatin1Char(' ') + note;
    return result;
}

// Starts the program with one argument and takes the first line of its output as the version. It
// blocks for up to `timeout_ms` for the start and about as long again for the answer, so it
// belongs on a worker.
TrialRun run_version_trial(const QString& program, int timeout_ms, UpdateTask& task,
                           const QString& question) {
    TrialRun outcome;
    QProcess trial;
    trial.setProgram(program);
    trial.setArguments({question});
    trial.setStandardInputFile(QProcess::nullDevice());
    trial.setProcessChannelMode(QProcess::SeparateChannels);
    platform::hide_console_window(trial);
    trial.start();
    if (!trial.waitForStarted(timeout_ms)) {
        outcome.reason = QStringLiteral("it does not start (%1)").arg(trial.errorString());
        return outcome;
    }
    bool ended = false;
    // Waits in slices of 100 ms so that a cancel is noticed within about one slice. With a limit
    // of 20000 ms that makes up to 200 rounds.
    for (int waited = 0; waited < timeout_ms && !task.cancelled(); waited += 100) {
        if (trial.waitForFinished(100)) {
            ended = true;
            break;
        }
    }
    // Either the time ran out or the user cancelled. The program is killed in both cases, and the
    // task's flag then tells which reason to report.
    if (!ended) {
        trial.kill();
        trial.waitForFinished(2000);
        outcome.cancelled = task.cancelled();
        outcome.reason =
            outcome.cancelled
                ? QStringLiteral("cancelled")
                : QStringLiteral("it did not answer %1 within %2 s").arg(question).arg(timeout_ms / 1000);
        return outcome;
    }
    const QString out = decode(trial.readAllStandardOutput()).trimmed();
    if (trial.exitStatus() != QProcess::NormalExit || trial.exitCode() != 0) {
        // The error channel usually says why; a program that wrote nothing there is quoted from
        // its normal output. The quote is cut at 200 characters to keep the message readable.
        QString said = decode(trial.readAllStandardError()).trimmed();
        if (said.isEmpty())
            said = out;
        if (said.size() > 200)
            said = said.left(200) + QStringLiteral("...");
        outcome.reason = QStringLiteral("it ended with exit code %1 on %2%3")
                             .arg(trial.exitCode())
                             .arg(question)
                             .arg(said.isEmpty() ? QString() : QStringLiteral(" (") + said + ')');
        return outcome;
    }
    // Some programs, deno among them, answer in several lines; the first one names the program's
    // own version.
    outcome.version = out.section(QLatin1Char('\n'), 0, 0).trimmed();
    // A cancel that arrives just as the program ends still counts, so the caller does not go on to
    // install.
    outcome.cancelled = task.cancelled();
    outcome.ok = !outcome.cancelled;
    return outcome;
}

UpdateResult install_update(const ReleaseChannel& channel, const QString& user_engine, UpdateTask& task) {
    // The per-user folder, which must be this user's own real folder, and the new file in it.
    task.set_step(UpdateStep::Prepare);
    const QString unusable = prepare_engine_folder(user_engine);
    if (!unusable.isEmpty())
        return failure(UpdateStep::Prepare, unusable);
    // Runs before the new staged file is opened; afterwards it could take that file for a
    // leftover.
    remove_update_leftovers(user_engine);
    StagedFile file(user_engine, YT_DLP_BASE);
    const QString not_open = file.open();
    if (!not_open.isEmpty())
        return failure(UpdateStep::Prepare, not_open);

    QByteArray list;
    if (auto failed = fetch_checksums(channel, task, list))
        return *failed;

    // The download is checked against a list whose signature is still unverified. That is sound
    // because the signature check follows before the file is first run: a bad list ends the
    // install there.
    if (auto failed =
            download_checked(channel, listed_checksum(list, channel.asset), file, task, YT_DLP_VOICE))
        return *failed;

    QString note;
    if (auto failed = verify_signature(channel, list, task, note))
        return *failed;
    // verify_signature() does not look at the cancel flag while gpgv runs, so a cancel from that
    // time is caught here, before the new program is started.
    if (task.cancelled())
        return cancelled_result(UpdateStep::VerifySignature);

    task.set_step(UpdateStep::TryRun);
    // The file has to be completed before it can be run: a program still open for writing cannot
    // be started on Linux.
    const QString unfinished = file.finish(true);
    // The step to blame is told from the wording: a reason that starts with "writing" belongs to
    // the download, any other to making the file ready to run. Both sides have to keep that word.
    if (!unfinished.isEmpty())
        return failure(unfinished.startsWith(QStringLiteral("writing")) ? UpdateStep::Download
                                                                        : UpdateStep::TryRun,
                       unfinished);
    const QString new_path = file.path();
    // The new program has to answer before it replaces anything, so one that cannot run on this
    // system leaves the copy in use untouched.
    const TrialRun trial = run_version_trial(new_path, TRY_RUN_TIMEOUT_MS, task);
    if (trial.cancelled)
        return cancelled_result(UpdateStep::TryRun);
    if (!trial.ok)
        return failure(UpdateStep::TryRun, trial.reason);
    const QString version = trial.version;

    // Into place: the copy it replaces becomes the previous version. When the per-user folder held
    // none, the application folder's copy was in use, and going back means using it again: an
    // older previous version has nothing to do with it any more.
    task.set_step(UpdateStep::Install);
    const QString target = user_yt_dlp_path(user_engine);
    const QString not_placed = put_in_place(new_path, target, previous_yt_dlp_path(user_engine));
    if (!not_placed.isEmpty())
        return failure(UpdateStep::Install, not_placed);
    // Comes after the move has succeeded; on the failure path above, the staged file has not been
    // marked as placed.
    file.placed();
    UpdateResult result;
    result.ok = true;
    result.step = UpdateStep::Install;
    result.version = version;
    // The trial ran the staged file under its temporary name, so the final path is tested once
    // more. The result stays ok either way, since the file is installed; just the message differs.
    result.message = runnable_file(target)
                         ? QStringLiteral("yt-dlp %1 is installed and in use.").arg(version)
                         : QStringLiteral("yt-dlp %1 is installed, but it cannot be run from %2.")
                               .arg(version, QDir::toNativeSeparators(target));
    if (!note.isEmpty())
        result.message += QLatin1Char(' ') + note;
    return result;
}

QString swap_with_previous(const QString& user_engine, const QString& current, const QString& previous,
                           const QString& base_name) {
    // A set of one. The empty first field says that there is no new file, just two existing paths
    // to exchange.
    return swap_set_with_previous(user_engine, {Placement{QString(), current, previous}}, base_name);
}

QString swap_set_with_previous(const QString& user_engine, const QList<Placement>& set,
                               const QString& base_name) {
    const QString unusable = engine_folder_problem(user_engine);
    // A missing folder is the ordinary state before the first update, so it is told as "no
    // previous version" ahead of any problem found with the folder.
    if (!platform::entry_exists(user_engine))
        return QStringLiteral("there is no previous version");
    if (!unusable.isEmpty())
        return unusable;
    QString why;
    switch (exchange_set_with_previous(set, base_name, &why)) {
    case Exchange::NothingToSwap:
        return QStringLiteral("there is no previous version");
    case Exchange::Failed:
        return why;
    // The remaining outcomes count as success, told by an empty text.
    default:
        return QString();
    }
}

UpdateResult use_previous_version(const QString& user_engine) {
    UpdateResult result;
    result.step = UpdateStep::Swap;
    // The failed result keeps the step set above and leaves ok as it was made, so ok is set to
    // true only after the swap has worked.
    const auto fail = [&](const QString& why) {
        result.reason = why;
        result.message = QStringLiteral("%1 failed: %2. The yt-dlp in use is unchanged.")
                             .arg(update_step_text(UpdateStep::Swap), why);
        return result;
    };
    const QString current = user_yt_dlp_path(user_engine);
    if (const QString why =
            swap_with_previous(user_engine, current, previous_yt_dlp_path(user_engine), YT_DLP_BASE);
        !why.isEmpty())
        return fail(why);
    // Which copy runs now is what the folder holds, not what the swap meant to leave there.
    result.ok = true;
    // Uses the test by which engine_tool_path() prefers the per-user copy. If no runnable file is
    // left there, programs are taken from the application folder again, and the message says so.
    result.message = runnable_file(current) ? QStringLiteral("The previous yt-dlp is in use again.")
                                            : QStringLiteral("The application's own yt-dlp is in use again.");
    return result;
}

void remove_update_leftovers(const QString& user_engine) {
    QStringList bases = engine_tool_names();
    // The licence file comes with ffmpeg but is no tool, so the table does not list it and its
    // base name is added by hand.
    bases << QStringLiteral("ffmpeg-LICENSE");
    for (const QString& base : bases)
        remove_staged_leftovers(user_engine, base);
}

// Caller and worker share ownership of the task, so the caller may drop its pointer while the work
// goes on. The result arrives through the task, by snapshot() or the listener.
std::shared_ptr<UpdateTask> run_update_async(std::function<UpdateResult(UpdateTask&)> body) {
    auto task = std::make_shared<UpdateTask>();
    start_worker([task, body = std::move(body)] {
        // The download, the checks and the trial run yield to the window.
        platform::lower_this_thread_priority();
        UpdateResult result;
        // An exception must not leave the worker: finish() would be skipped, and a window waiting
        // for the result would wait for ever. The step reported is the last one the body had set.
        try {
            result = body(*task);
        } catch (const std::exception& e) {
            result = failure(task->snapshot().step, QString::fromUtf8(e.what()));
        } catch (...) {
            result = failure(task->snapshot().step, QStringLiteral("an unexpected error"));
        }
        task->finish(std::move(result));
    });
    return task;
}

std::shared_ptr<UpdateTask> check_for_update_async(const ReleaseChannel& channel,
                                                   const QString& yt_dlp_in_use) {
    // Channel and path are captured by value because the worker runs on after this call has
    // returned, when the caller's objects may be gone.
    return run_update_async([channel, yt_dlp_in_use](UpdateTask& task) {
        return check_for_update(channel, yt_dlp_in_use, task);
    });
}

std::shared_ptr<UpdateTask> install_update_async(const ReleaseChannel& channel, const QString& user_engine) {
    return run_update_async(
        [channel, user_engine](UpdateTask& task) { return install_update(channel, user_engine, task); });
}

// The swap is not given the task, so it cannot see a cancel and is not stopped between its
// renames.
std::shared_ptr<UpdateTask> run_swap_async(std::function<UpdateResult()> swap) {
    return run_update_async([swap = std::move(swap)](UpdateTask& task) {
        task.set_step(UpdateStep::Swap);
        return swap();
    });
}

std::shared_ptr<UpdateTask> use_previous_version_async(const QString& user_engine) {
    return run_swap_async([user_engine] { return use_previous_version(user_engine); });
}

// Builds the address by the same rules as release_channel(), with the empty variable and the
// closing slash. Key, gpgv and the signature requirements keep the defaults of ReleaseChannel, as
// there is no signature to check.
ReleaseChannel checksum_only_channel(const char* variable, const QString& default_base,
                                     const QString& asset) {
    ReleaseChannel channel;
    const QString own_base = qEnvironmentVariable(variable);
    channel.base_url = own_base.isEmpty() ? default_base : own_base;
    if (!channel.base_url.endsWith(QLatin1Char('/')))
        channel.base_url += QLatin1Char('/');
    channel.asset = asset;
    return channel;
}

} // namespace vexlo
