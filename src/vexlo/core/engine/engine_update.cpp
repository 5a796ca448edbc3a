#include "vexlo/core/engine/engine_update.h"

#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/platform/folders.h"
#include "vexlo/core/platform/platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <functional>

namespace vexlo {

namespace {

constexpr qint64 MAX_CHECKSUMS_BYTES = 1024 * 1024;
constexpr qint64 MAX_ASSET_BYTES = 512LL * 1024 * 1024;
constexpr int TRANSFER_TIMEOUT_MS = 30000;
constexpr int CANCEL_POLL_MS = 50;
const QString NEW_FILE_PREFIX = QStringLiteral(".yt-dlp-update-");
const QString DENO_FILE_PREFIX = DENO_NEW_FILE_PREFIX;

QString decode(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

UpdateResult failure(UpdateStep step, const QString& reason) {
    UpdateResult result;
    result.step = step;
    result.reason = reason;
    result.message =
        QStringLiteral("%1 failed: %2. The yt-dlp in use is unchanged.").arg(update_step_text(step), reason);
    return result;
}

UpdateResult cancelled_result(UpdateStep step) {
    UpdateResult result = failure(step, QStringLiteral("cancelled"));
    result.cancelled = true;
    result.message = QStringLiteral("Update cancelled. The yt-dlp in use is unchanged.");
    return result;
}

using Fetched = ReleaseFetch;

Fetched fetch(const QUrl& address, qint64 max_bytes, UpdateTask* task,
              const std::function<QString(const QByteArray&)>& sink,
              const std::function<void(qint64, qint64)>& progress = {}) {
    return fetch_release_file(address, max_bytes, task, sink, progress);
}

} // namespace

ReleaseFetch fetch_release_file(const QUrl& address, qint64 max_bytes, UpdateTask* task,
                                const std::function<QString(const QByteArray&)>& sink,
                                const std::function<void(qint64, qint64)>& progress) {
    ReleaseFetch outcome;
    QEventLoop loop; // first, so this worker thread has an event dispatcher for the network objects
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Vexlo engine update"));
    request.setRawHeader("Accept-Encoding", "identity"); // the bytes as served, never unpacked
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(TRANSFER_TIMEOUT_MS);
    QNetworkReply* reply = manager.get(request);
    QString refused;
    qint64 expected = -1;
    const auto refuse = [&](const QString& why) {
        if (refused.isEmpty())
            refused = why;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            expected = length.toLongLong();
        if (expected > max_bytes)
            refuse(QStringLiteral("the file is larger than %1 bytes").arg(max_bytes));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray piece = reply->readAll();
        if (status < 200 || status > 299 || !refused.isEmpty())
            return; // an error page is not the file
        outcome.received += piece.size();
        if (outcome.received > max_bytes) {
            refuse(QStringLiteral("the file is larger than %1 bytes").arg(max_bytes));
            return;
        }
        const QString sink_error = sink(piece);
        if (!sink_error.isEmpty()) {
            refuse(sink_error);
            return;
        }
        if (progress)
            progress(outcome.received, expected);
    });
    QTimer cancel_watch;
    if (task) {
        QObject::connect(&cancel_watch, &QTimer::timeout, reply, [&] {
            if (task->cancelled()) {
                outcome.cancelled = true;
                reply->abort();
            }
        });
        cancel_watch.start(CANCEL_POLL_MS);
    }
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    cancel_watch.stop();
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (outcome.cancelled || (task && task->cancelled())) {
        outcome.cancelled = true;
        return outcome;
    }
    if (!refused.isEmpty()) {
        outcome.reason = refused;
        return outcome;
    }
    if (outcome.status != 0 && (outcome.status < 200 || outcome.status > 299)) {
        outcome.reason =
            QStringLiteral("the server answered HTTP %1 for %2").arg(outcome.status).arg(address.toString());
        return outcome;
    }
    if (reply->error() != QNetworkReply::NoError) {
        outcome.reason = reply->errorString();
        if (expected >= 0 && outcome.received < expected)
            outcome.reason = QStringLiteral("the download ended after %1 of %2 bytes (%3)")
                                 .arg(outcome.received)
                                 .arg(expected)
                                 .arg(reply->errorString());
        return outcome;
    }
    if (expected >= 0 && outcome.received != expected) {
        outcome.reason =
            QStringLiteral("the download ended after %1 of %2 bytes").arg(outcome.received).arg(expected);
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

namespace {

// The SHA-256 the list gives for `name` (lower case hex); empty when the list does not name it.
QByteArray checksum_for(const QByteArray& list, const QString& name) {
    for (const QByteArray& raw : list.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            continue;
        QByteArray file = line.mid(space).trimmed();
        if (file.startsWith('*')) // binary-mode mark of sha256sum
            file.remove(0, 1);
        if (QString::fromUtf8(file) == name)
            return line.left(space).toLower();
    }
    return QByteArray();
}

// Fetches and checks the checksum list; on success `list` holds it.
std::optional<UpdateResult> fetch_checksums(const ReleaseChannel& channel, UpdateTask& task,
                                            QByteArray& list) {
    task.set_step(UpdateStep::FetchChecksums);
    const Fetched fetched = fetch(QUrl(channel.base_url + CHECKSUMS_NAME), MAX_CHECKSUMS_BYTES, &task,
                                  [&](const QByteArray& piece) {
                                      list += piece;
                                      return QString();
                                  });
    if (fetched.cancelled)
        return cancelled_result(UpdateStep::FetchChecksums);
    if (!fetched.ok)
        return failure(UpdateStep::FetchChecksums, fetched.reason);
    if (checksum_for(list, channel.asset).size() != 64)
        return failure(UpdateStep::FetchChecksums,
                       QStringLiteral("the checksum list names no file %1").arg(channel.asset));
    return std::nullopt;
}

// Checks the list's signature where the release has one and gpgv is present. Empty when it is
// fine (or there is nothing to check); `note` tells which.
std::optional<UpdateResult> verify_signature(const ReleaseChannel& channel, const QByteArray& list,
                                             UpdateTask& task, QString& note) {
    task.set_step(UpdateStep::VerifySignature);
    QByteArray signature;
    const Fetched fetched = fetch(QUrl(channel.base_url + SIGNATURE_NAME), MAX_CHECKSUMS_BYTES, &task,
                                  [&](const QByteArray& piece) {
                                      signature += piece;
                                      return QString();
                                  });
    if (fetched.cancelled)
        return cancelled_result(UpdateStep::VerifySignature);
    if (!fetched.ok) {
        if (fetched.status == 404) {
            note = QStringLiteral("The release publishes no signature.");
            return std::nullopt;
        }
        return failure(UpdateStep::VerifySignature, fetched.reason);
    }
    if (channel.gpgv.isEmpty()) {
        note = QStringLiteral("The signature was not checked: gpgv is not installed.");
        return std::nullopt;
    }
    QFile key_file(channel.keyring);
    if (!key_file.open(QIODevice::ReadOnly))
        return failure(UpdateStep::VerifySignature, QStringLiteral("the release key %1 cannot be read")
                                                        .arg(QDir::toNativeSeparators(channel.keyring)));
    QByteArray key = key_file.readAll();
    if (key.contains("-----BEGIN PGP"))
        key = dearmor(key);
    if (key.isEmpty())
        return failure(UpdateStep::VerifySignature, QStringLiteral("the release key is not an OpenPGP key"));
    QTemporaryDir work;
    if (!work.isValid())
        return failure(UpdateStep::VerifySignature, work.errorString());
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(work.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    };
    if (!write(QStringLiteral("key.gpg"), key) || !write(CHECKSUMS_NAME, list) ||
        !write(SIGNATURE_NAME, signature))
        return failure(UpdateStep::VerifySignature, QStringLiteral("the files to check cannot be written"));
    QProcess gpgv;
    gpgv.setProgram(channel.gpgv);
    gpgv.setArguments({QStringLiteral("--homedir"), work.path(), QStringLiteral("--keyring"),
                       work.filePath(QStringLiteral("key.gpg")), work.filePath(SIGNATURE_NAME),
                       work.filePath(CHECKSUMS_NAME)});
    gpgv.setStandardInputFile(QProcess::nullDevice());
    gpgv.setProcessChannelMode(QProcess::MergedChannels);
    platform::hide_console_window(gpgv);
    gpgv.start();
    if (!gpgv.waitForStarted(10000))
        return failure(UpdateStep::VerifySignature, gpgv.errorString());
    if (!gpgv.waitForFinished(30000)) {
        gpgv.kill();
        gpgv.waitForFinished(2000);
        return failure(UpdateStep::VerifySignature, QStringLiteral("gpgv did not answer"));
    }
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

QString file_sha256(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        if (error)
            *error = file.errorString();
        return QString();
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString random_suffix() {
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

QString release_asset_name() {
    return platform::yt_dlp_release_asset();
}

ReleaseChannel release_channel(const QString& app_root) {
    ReleaseChannel channel;
    const QString own_base = qEnvironmentVariable(RELEASES_VARIABLE);
    channel.base_url = own_base.isEmpty() ? DEFAULT_RELEASE_BASE : own_base;
    if (!channel.base_url.endsWith(QLatin1Char('/')))
        channel.base_url += QLatin1Char('/');
    channel.asset = release_asset_name();
    channel.keyring = QDir(app_root).filePath(SHIPPED_KEY);
    const QString own_key = qEnvironmentVariable(KEYRING_VARIABLE);
    if (!own_base.isEmpty() && !own_key.isEmpty())
        channel.keyring = own_key;
    channel.gpgv = QStandardPaths::findExecutable(QStringLiteral("gpgv"));
    return channel;
}

QString user_yt_dlp_path(const QString& user_engine) {
    return QDir(user_engine).filePath(platform::tool_file_name(QStringLiteral("yt-dlp")));
}

QString previous_yt_dlp_path(const QString& user_engine) {
    return QDir(user_engine).filePath(platform::tool_file_name(QStringLiteral("yt-dlp-previous")));
}

QString update_step_text(UpdateStep step, const QString& tool) {
    switch (step) {
    case UpdateStep::Prepare:
        return QStringLiteral("Preparing the engine folder");
    case UpdateStep::FetchChecksums:
        return tool == QLatin1String("yt-dlp") ? QStringLiteral("Fetching the checksum list")
                                               : QStringLiteral("Fetching the checksum");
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

UpdateTask::Snapshot UpdateTask::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void UpdateTask::set_step(UpdateStep step) {
    std::lock_guard lock(mutex_);
    state_.step = step;
}

void UpdateTask::set_progress(qint64 received, qint64 total) {
    std::lock_guard lock(mutex_);
    state_.received = received;
    state_.total = total;
}

void UpdateTask::finish(UpdateResult result) {
    std::lock_guard lock(mutex_);
    state_.result = std::move(result);
}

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
    for (++at; at < lines.size(); ++at) {
        const QByteArray line = lines[at].trimmed();
        if (line.startsWith("-----END") || line.startsWith('='))
            break; // "=" starts the checksum line
        base64 += line;
    }
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

UpdateResult check_for_update(const ReleaseChannel& channel, const QString& yt_dlp_in_use, UpdateTask& task) {
    QByteArray list;
    if (auto failed = fetch_checksums(channel, task, list))
        return *failed;
    QString note;
    if (auto failed = verify_signature(channel, list, task, note))
        return *failed;
    task.set_step(UpdateStep::Compare);
    const QString expected = QString::fromLatin1(checksum_for(list, channel.asset));
    QString error;
    const QString in_use = file_sha256(yt_dlp_in_use, &error);
    UpdateResult result;
    result.ok = true;
    result.step = UpdateStep::Compare;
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

NewEngineFile::NewEngineFile(const QString& folder, const QString& prefix)
    // With the tool's own extension: Windows runs only an ".exe" as a program.
    : folder_(folder), path_(QDir(folder).filePath(platform::tool_file_name(prefix + random_suffix()))) {}

NewEngineFile::~NewEngineFile() {
    if (file_.isOpen())
        file_.close();
    if (named_ && !keep_)
        QFile::remove(path_);
}

QString NewEngineFile::open() {
    if (platform::open_unnamed_file(file_, folder_))
        return QString();
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadWrite | QIODevice::NewOnly))
        return QStringLiteral("no file can be written in %1 (%2)")
            .arg(QDir::toNativeSeparators(folder_), file_.errorString());
    named_ = true;
    return QString();
}

QString NewEngineFile::write(const QByteArray& bytes) {
    errno = 0;
    if (file_.write(bytes) == bytes.size())
        return QString();
    // A file opened from a handle may carry no error text of its own: the system's.
    const QString why = errno != 0 ? qt_error_string(errno) : file_.errorString();
    return QStringLiteral("writing %1 failed (%2)").arg(QDir::toNativeSeparators(folder_), why);
}

QString NewEngineFile::finish_writing() {
    if (!file_.flush())
        return QStringLiteral("writing %1 failed (%2)")
            .arg(QDir::toNativeSeparators(folder_), file_.errorString());
    const QString synced = platform::sync_file_data(file_);
    if (!synced.isEmpty())
        return QStringLiteral("writing %1 failed (%2)").arg(QDir::toNativeSeparators(folder_), synced);
    return QString();
}

QString NewEngineFile::name_and_close() {
    if (!named_) {
        const QString why = platform::name_unnamed_file(file_, path_);
        if (!why.isEmpty())
            return QStringLiteral("the new file cannot be named (%1)").arg(why);
        named_ = true;
    }
    file_.close();
    return QString();
}

TrialRun run_version_trial(const QString& program, int timeout_ms, UpdateTask& task) {
    TrialRun outcome;
    if (!QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther)) {
        outcome.reason = QStringLiteral("the new file cannot be made executable");
        return outcome;
    }
    QProcess trial;
    trial.setProgram(program);
    trial.setArguments({QStringLiteral("--version")});
    trial.setStandardInputFile(QProcess::nullDevice());
    trial.setProcessChannelMode(QProcess::SeparateChannels);
    platform::hide_console_window(trial);
    trial.start();
    if (!trial.waitForStarted(timeout_ms)) {
        outcome.reason = QStringLiteral("it does not start (%1)").arg(trial.errorString());
        return outcome;
    }
    bool ended = false;
    for (int waited = 0; waited < timeout_ms && !task.cancelled(); waited += 100) {
        if (trial.waitForFinished(100)) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        trial.kill();
        trial.waitForFinished(2000);
        outcome.cancelled = task.cancelled();
        outcome.reason =
            outcome.cancelled
                ? QStringLiteral("cancelled")
                : QStringLiteral("it did not answer --version within %1 s").arg(timeout_ms / 1000);
        return outcome;
    }
    const QString out = decode(trial.readAllStandardOutput()).trimmed();
    if (trial.exitStatus() != QProcess::NormalExit || trial.exitCode() != 0) {
        QString said = decode(trial.readAllStandardError()).trimmed();
        if (said.isEmpty())
            said = out;
        if (said.size() > 200)
            said = said.left(200) + QStringLiteral("...");
        outcome.reason = QStringLiteral("it ended with exit code %1 on --version%2")
                             .arg(trial.exitCode())
                             .arg(said.isEmpty() ? QString() : QStringLiteral(" (") + said + ')');
        return outcome;
    }
    outcome.version = out.section(QLatin1Char('\n'), 0, 0).trimmed();
    outcome.cancelled = task.cancelled();
    outcome.ok = !outcome.cancelled;
    return outcome;
}

QString put_in_place(const QString& new_path, const QString& target, const QString& previous) {
    const bool had_own = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    if (QFileInfo::exists(previous) && !QFile::remove(previous))
        return QStringLiteral("the older previous version cannot be removed");
    if (had_own) {
        QFile current(target);
        if (!current.rename(previous))
            return QStringLiteral("the copy in use cannot be kept aside (%1)").arg(current.errorString());
    }
    QFile fresh(new_path);
    if (!fresh.rename(target)) {
        const QString why = fresh.errorString();
        if (had_own)
            QFile::rename(previous, target);
        return why;
    }
    return QString();
}

UpdateResult install_update(const ReleaseChannel& channel, const QString& user_engine, UpdateTask& task) {
    // The per-user folder, and the new file in it.
    task.set_step(UpdateStep::Prepare);
    const QString made = create_folder(user_engine);
    if (!made.isEmpty())
        return failure(UpdateStep::Prepare, QStringLiteral("the folder %1 cannot be created (%2)")
                                                .arg(QDir::toNativeSeparators(user_engine), made));
    remove_update_leftovers(user_engine);
    NewEngineFile fresh(user_engine, NEW_FILE_PREFIX);
    if (const QString why = fresh.open(); !why.isEmpty())
        return failure(UpdateStep::Prepare, why);

    QByteArray list;
    if (auto failed = fetch_checksums(channel, task, list))
        return *failed;

    task.set_step(UpdateStep::Download);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const Fetched fetched = fetch(
        QUrl(channel.base_url + channel.asset), MAX_ASSET_BYTES, &task,
        [&](const QByteArray& piece) {
            hash.addData(piece);
            return fresh.write(piece);
        },
        [&](qint64 received, qint64 total) { task.set_progress(received, total); });
    if (fetched.cancelled)
        return cancelled_result(UpdateStep::Download);
    if (!fetched.ok)
        return failure(UpdateStep::Download, fetched.reason);
    if (const QString why = fresh.finish_writing(); !why.isEmpty())
        return failure(UpdateStep::Download, why);

    task.set_step(UpdateStep::VerifyChecksum);
    const QByteArray expected = checksum_for(list, channel.asset);
    const QByteArray actual = hash.result().toHex();
    if (actual != expected)
        return failure(UpdateStep::VerifyChecksum,
                       QStringLiteral("the downloaded file's SHA-256 is %1, the release lists %2")
                           .arg(QString::fromLatin1(actual), QString::fromLatin1(expected)));

    QString note;
    if (auto failed = verify_signature(channel, list, task, note))
        return *failed;
    if (task.cancelled())
        return cancelled_result(UpdateStep::VerifySignature);

    task.set_step(UpdateStep::TryRun);
    if (const QString why = fresh.name_and_close(); !why.isEmpty())
        return failure(UpdateStep::TryRun, why);
    const TrialRun trial = run_version_trial(fresh.path(), TRY_RUN_TIMEOUT_MS, task);
    if (trial.cancelled)
        return cancelled_result(UpdateStep::TryRun);
    if (!trial.ok)
        return failure(UpdateStep::TryRun, trial.reason);

    // Into place: the copy it replaces becomes the previous version.
    task.set_step(UpdateStep::Install);
    if (const QString why =
            put_in_place(fresh.path(), user_yt_dlp_path(user_engine), previous_yt_dlp_path(user_engine));
        !why.isEmpty())
        return failure(UpdateStep::Install, why);
    fresh.keep();
    UpdateResult result;
    result.ok = true;
    result.step = UpdateStep::Install;
    result.version = trial.version;
    result.message = QStringLiteral("yt-dlp %1 is installed and in use.").arg(trial.version);
    if (!note.isEmpty())
        result.message += QLatin1Char(' ') + note;
    return result;
}

UpdateResult use_previous_version(const QString& user_engine) {
    const QString current = user_yt_dlp_path(user_engine);
    const QString previous = previous_yt_dlp_path(user_engine);
    const bool has_current = QFileInfo::exists(current);
    const bool has_previous = QFileInfo::exists(previous);
    UpdateResult result;
    result.step = UpdateStep::Swap;
    const auto fail = [&](const QString& why) {
        result.reason = why;
        result.message = QStringLiteral("%1 failed: %2. The yt-dlp in use is unchanged.")
                             .arg(update_step_text(UpdateStep::Swap), why);
        return result;
    };
    if (!has_current && !has_previous)
        return fail(QStringLiteral("there is no previous version"));
    if (has_current && has_previous) {
        const QString aside =
            QDir(user_engine).filePath(NEW_FILE_PREFIX + QStringLiteral("swap-") + random_suffix());
        if (!QFile::rename(current, aside))
            return fail(QStringLiteral("the copy in use cannot be moved"));
        if (!QFile::rename(previous, current)) {
            QFile::rename(aside, current);
            return fail(QStringLiteral("the previous version cannot be moved"));
        }
        if (!QFile::rename(aside, previous)) {
            // Both are kept: the previous one is in use, the other waits under the aside name.
            result.ok = true;
            result.message = QStringLiteral("The previous yt-dlp is in use again.");
            return result;
        }
    } else if (has_current) {
        if (!QFile::rename(current, previous))
            return fail(QStringLiteral("the copy in use cannot be moved"));
    } else if (!QFile::rename(previous, current)) {
        return fail(QStringLiteral("the previous version cannot be moved"));
    }
    result.ok = true;
    result.message = has_previous ? QStringLiteral("The previous yt-dlp is in use again.")
                                  : QStringLiteral("The application's own yt-dlp is in use again.");
    return result;
}

void remove_update_leftovers(const QString& user_engine) {
    const QDir folder(user_engine);
    const QStringList names =
        folder.entryList({NEW_FILE_PREFIX + QLatin1Char('*'), DENO_FILE_PREFIX + QLatin1Char('*')},
                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!name.startsWith(NEW_FILE_PREFIX + QStringLiteral("swap-")))
            QFile::remove(folder.filePath(name));
    }
}

std::shared_ptr<UpdateTask> run_update_async(std::function<UpdateResult(UpdateTask&)> body) {
    auto task = std::make_shared<UpdateTask>();
    start_worker([task, body = std::move(body)] {
        // The download, the checks and the trial run yield to the window.
        platform::lower_this_thread_priority();
        UpdateResult result;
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
    return run_update_async([channel, yt_dlp_in_use](UpdateTask& task) {
        return check_for_update(channel, yt_dlp_in_use, task);
    });
}

std::shared_ptr<UpdateTask> install_update_async(const ReleaseChannel& channel, const QString& user_engine) {
    return run_update_async(
        [channel, user_engine](UpdateTask& task) { return install_update(channel, user_engine, task); });
}

std::shared_ptr<UpdateTask> use_previous_version_async(const QString& user_engine) {
    return run_update_async([user_engine](UpdateTask& task) {
        task.set_step(UpdateStep::Swap);
        return use_previous_version(user_engine);
    });
}

} // namespace vexlo
