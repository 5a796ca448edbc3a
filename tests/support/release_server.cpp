/*
 * Builds test releases of yt-dlp, deno and ffmpeg and serves them over HTTP, with a yt-dlp
 * checksum list signed by a key made on the spot. The free functions make the bytes: version
 * programs, archive members and, through libarchive, packed archives. ReleaseServer makes its key
 * in the constructor, so error() has to be asked before signatures are relied on. The publish
 * functions turn such bytes into routes, and the channel functions or serve_every_install() hand
 * the matching addresses to the code under test. Key making and signing go through gpg(), which
 * passes the work to unix_gpg() under Wine.
 */
#include "release_server.h"

#include "fixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QUuid>

#include "vexlo/core/engine/deno_install.h"
#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/engine/ffmpeg_install.h"
#include "vexlo/core/platform/platform.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vexlo::test {

namespace {

#ifdef Q_OS_WIN
// Throws instead of returning empty bytes, so a file that cannot be opened is not taken for an
// empty one.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path).toStdString());
    return file.readAll();
}

// Wine's own call for the Linux path of a Windows one; null on Windows itself.
using UnixFileName = char* (*)(const wchar_t*);
// Doubles as the test for Wine: gpg() and the destructor take the Linux route when this is not
// null. kernel32.dll is loaded in every Windows process, so its handle needs no LoadLibrary. The
// cast goes through void* because compilers warn about a direct cast between unlike function
// types.
UnixFileName wine_unix_file_name() {
    return reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Gives an empty string on Windows itself and when Wine cannot convert the path; unix_gpg() treats
// that as a failure.
QString unix_path(const QString& path) {
    const UnixFileName convert = wine_unix_file_name();
    const std::wstring native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
    char* unix = convert ? convert(native.c_str()) : nullptr;
    if (!unix)
        return QString();
    // Copied before the free below: Wine allocates the name on the process heap and leaves it to
    // the caller to release.
    const QString result = QString::fromLocal8Bit(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Makes one word for sh out of any text. Nothing is special between single quotes except the quote
// itself, so each one closes the quoting, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
QString shell_quoted(const QString& word) {
    return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}
#endif

} // namespace

QString test_gpgv() {
#ifdef Q_OS_WIN
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("programs/gpgv.exe"));
#else
    return QStringLiteral("/usr/bin/gpgv");
#endif
}

// The answer is part of the program's bytes, so each version and exit code gives a different file
// with its own checksum. On Linux, version "1.2" and exit code 3 give a script that prints 1.2 and
// exits with 3. The version stands between single quotes there and must not hold one.
QByteArray version_script(const QString& version, int exit_code) {
#ifdef Q_OS_WIN
    // The stand-in reads the answer after its mark at the end of its own file; Windows loads the
    // program and leaves what follows it alone.
    return file_bytes(standin_program()) + QStringLiteral("\n#vexlo-standin-answer\nversion=%1\nexit=%2\n")
                                               .arg(version)
                                               .arg(exit_code)
                                               .toUtf8();
#else
    return QStringLiteral("#!/bin/sh\necho '%1'\nexit %2\n").arg(version).arg(exit_code).toUtf8();
#endif
}

// Makes the folder if needed and replaces a program already there. A failed write throws, so a
// returned path names a file whose bytes were all accepted.
QString write_version_program(const QString& folder, const QString& name, const QString& version,
                              int exit_code) {
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(platform::tool_file_name(name));
    // A link in the folder is replaced, never written through.
    QFile::remove(path);
    const QByteArray bytes = version_script(version, exit_code);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
    // Closed before the program can be run: this flushes the bytes, and Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return path;
}

namespace {

// A release file's route: closed after `cut_after` bytes, or stalled after `stall_after` (-1: not).
Route body_route(const QByteArray& body, qint64 cut_after, qint64 stall_after) {
    // Zero is a real limit here, and only a negative number turns one off. With both given, both
    // flags are set but the stall's count wins: cut_after 100 and stall_after 50 leave send_bytes
    // at 50.
    Route route;
    route.body = body;
    if (cut_after >= 0) {
        route.cut = true;
        route.send_bytes = cut_after;
    }
    if (stall_after >= 0) {
        route.stall = true;
        route.send_bytes = stall_after;
    }
    return route;
}

} // namespace

QString ffmpeg_release_top() {
    return ffmpeg_archive_folder(platform::ffmpeg_release_asset()) + QLatin1Char('/');
}

QByteArray ffmpeg_license_text() {
    return "GNU GENERAL PUBLIC LICENSE, Version 3 (a stand-in)\n";
}

#ifdef Q_OS_WIN
namespace {
// The first line the Windows release's programs answer to -version.
QString standin_ffmpeg_line(const QString& program) {
    return program + QStringLiteral(" version 7.1-standin Copyright (c) 2000-2024 the FFmpeg developers");
}
} // namespace
#endif

// On Linux the bytes come from the installed program, and an unreadable one gives empty bytes,
// which ffmpeg_release_members() packs as an empty file.
QByteArray ffmpeg_release_program(const QString& program) {
#ifdef Q_OS_WIN
    return version_script(standin_ffmpeg_line(program));
#else
    QFile file(QStringLiteral("/usr/bin/") + program);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
#endif
}

// Reads the version with the same parser the install code offers, from the same line the packed
// programs answer, so a test can compare the two without knowing which ffmpeg the system has.
QString ffmpeg_release_version() {
#ifdef Q_OS_WIN
    return ffmpeg_version_from_line(standin_ffmpeg_line(QStringLiteral("ffmpeg")));
#else
    return ffmpeg_version_from_line(
        program_version_line(QStringLiteral("/usr/bin/ffmpeg"), {QStringLiteral("-version")}));
#endif
}

// `without` takes bare program names such as "ffprobe", compared before tool_file_name() turns
// them into file names. `with` is appended unchanged: its names need the top folder written out,
// and a name already in the list is packed a second time, not replaced.
QList<ZipMember> ffmpeg_release_members(const QStringList& without, const QList<ZipMember>& with) {
    const QString top = ffmpeg_release_top();
    QList<ZipMember> members{{top, {}, {}}, {top + QStringLiteral("bin/"), {}, {}}};
    for (const QString& program : ffmpeg_programs()) {
        if (without.contains(program))
            continue;
        members << ZipMember{top + QStringLiteral("bin/") + platform::tool_file_name(program),
                             ffmpeg_release_program(program),
                             {}};
    }
    members << ZipMember{top + QStringLiteral("LICENSE.txt"), ffmpeg_license_text(), {}}
            << ZipMember{top + QStringLiteral("doc/"), {}, {}}
            << ZipMember{top + QStringLiteral("doc/ffmpeg.html"), "<html>the manual</html>", {}};
    return members + with;
}

QByteArray ffmpeg_release_archive(const QStringList& without, const QList<ZipMember>& with) {
    // The asset's name decides the format, so the two cannot disagree: a name ending in .zip gives
    // a zip, any other a tar.xz.
    const bool zip = platform::ffmpeg_release_asset().endsWith(QStringLiteral(".zip"));
    return make_archive(zip ? ArchiveFormat::Zip : ArchiveFormat::TarXz,
                        ffmpeg_release_members(without, with));
}

// The same size and seed give the same bytes in each run. Only whole 32-bit words are filled: of
// 10 bytes, the first 8 are noise and the last 2 stay zero.
QByteArray incompressible_bytes(qsizetype size, quint32 seed) {
    QByteArray noise(size, '\0');
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    return noise;
}

std::optional<UpdateResult> cancel_while_downloading(UpdateTask& task) {
    // Waiting for received bytes makes the cancel land in the middle of a transfer, not before it.
    // qWaitFor keeps this thread's event loop running meanwhile. The release should stall or be
    // large: a download that ends between two looks at the snapshot is missed, and the wait runs
    // its full 20 seconds.
    if (!QTest::qWaitFor(
            [&] {
                const auto state = task.snapshot();
                return state.step == UpdateStep::Download && state.received > 0;
            },
            20000))
        return std::nullopt;
    // The cancel is only a request; the outcome is there once the snapshot holds a result, so that
    // is waited for separately.
    task.cancel();
    if (!QTest::qWaitFor([&] { return task.snapshot().result.has_value(); }, 10000))
        return std::nullopt;
    return task.snapshot().result;
}

QByteArray make_zip(const QList<ZipMember>& members) {
    return make_archive(ArchiveFormat::Zip, members);
}

// Packs in memory and returns empty bytes when opening, a header, a member's data or the close
// fails. Members are written in the order given, and names and link targets go in as UTF-8.
QByteArray make_archive(ArchiveFormat format, const QList<ZipMember>& members) {
    std::unique_ptr<struct archive, int (*)(struct archive*)> writer(archive_write_new(), archive_write_free);
    if (format == ArchiveFormat::Zip) {
        archive_write_set_format_zip(writer.get());
    } else {
        archive_write_set_format_pax_restricted(writer.get());
        archive_write_add_filter_xz(writer.get());
        // The option reaches a filter that is already added, so it follows the line above and
        // comes before the archive is opened. Level 1 favours speed over size.
        archive_write_set_filter_option(writer.get(), "xz", "compression-level", "1");
    }
    // Room for the members stored as they are (data that does not compress) and the zip's records.
    qsizetype room = 1024 * 1024;
    // The buffer cannot grow once libarchive writes to it, so it is sized beforehand. Two members
    // of 0 and 1 MiB get 1 MiB + 64 KiB + 1 MiB + 64 KiB, which is 2,228,224 bytes.
    for (const ZipMember& member : members)
        room += member.bytes.size() + 64 * 1024;
    std::vector<char> buffer(static_cast<size_t>(room));
    size_t used = 0;
    if (archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        return QByteArray();
    for (const ZipMember& member : members) {
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(),
                                                                                     archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), member.name.toUtf8().constData());
        // The trailing slash is looked at first, so a folder's name wins over a link target. The
        // size is set in every branch because the header, written before the data, carries it.
        if (member.name.endsWith('/')) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
            archive_entry_set_size(entry.get(), 0);
        } else if (member.link_target.isEmpty()) {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0755);
            archive_entry_set_size(entry.get(), member.bytes.size());
        } else {
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_perm(entry.get(), 0777);
            archive_entry_set_symlink_utf8(entry.get(), member.link_target.toUtf8().constData());
            archive_entry_set_size(entry.get(), 0);
        }
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            return QByteArray();
        // Links and empty files are complete with their header. For the rest, a count short of the
        // member's size fails the whole archive, so no truncated member is handed out.
        if (!member.bytes.isEmpty() && member.link_target.isEmpty() &&
            archive_write_data(writer.get(), member.bytes.constData(), size_t(member.bytes.size())) !=
                member.bytes.size())
            return QByteArray();
    }
    // Closing writes what comes last, such as the zip's central directory or the end of the xz
    // stream. `used` is the archive's full length only after it.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return QByteArray();
    return QByteArray(buffer.data(), qsizetype(used));
}

// Nothing is thrown here: the first step that fails leaves its message in error_ and the later
// ones are skipped. The exported public key ends up in the keyring() file that channel() names.
ReleaseServer::ReleaseServer() {
    home_ = dir_.filePath(QStringLiteral("gnupg"));
    QDir().mkpath(home_);
    // gpg warns about a home folder that others can enter, so it is kept to its owner.
    QFile::setPermissions(home_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // After the user id come the algorithm, the usage and the expiry, in the order gpg expects
    // them. The key can sign and does not expire.
    error_ = gpg({QStringLiteral("--quick-gen-key"),
                  QStringLiteral("Vexlo Test Release <release@example.invalid>"), QStringLiteral("ed25519"),
                  QStringLiteral("sign"), QStringLiteral("never")});
    if (!error_.isEmpty())
        return;
    QByteArray key;
    error_ = gpg({QStringLiteral("--armor"), QStringLiteral("--export")}, {}, &key);
    // An exit status of zero is not enough: the output has to hold an armored public key before it
    // is written as the keyring.
    if (error_.isEmpty() && !key.contains("BEGIN PGP PUBLIC KEY BLOCK"))
        error_ = QStringLiteral("gpg exported no key");
    QFile file(keyring());
    if (error_.isEmpty() && (!file.open(QIODevice::WriteOnly) || file.write(key) != key.size()))
        error_ = QStringLiteral("the key file cannot be written");
}

// gpg leaves an agent running for its home folder. It is stopped here, while the folder still
// exists, because dir_ removes it only after this body has run.
ReleaseServer::~ReleaseServer() {
#ifdef Q_OS_WIN
    if (wine_unix_file_name()) {
        unix_gpg({QStringLiteral("--gpgconf-kill")}, {}, nullptr);
        return;
    }
#endif
    QProcess::execute(QStringLiteral("gpgconf"),
                      {QStringLiteral("--homedir"), home_, QStringLiteral("--kill"), QStringLiteral("all")});
}

// Runs one gpg command through a shell script and files in a folder of its own, then waits for the
// status file. As with gpg(), an empty result means success and any other text is the reason for
// failure.
QString ReleaseServer::unix_gpg(const QStringList& arguments, const QByteArray& input, QByteArray* output) {
#ifdef Q_OS_WIN
    // Counted across all servers of the process, so a run never meets the status file of an
    // earlier one, which would end the wait at once.
    static int calls = 0;
    const QString run = dir_.filePath(QStringLiteral("gpg-run-%1").arg(++calls));
    QDir().mkpath(run);
    QFile in(run + QStringLiteral("/in"));
    if (!in.open(QIODevice::WriteOnly) || in.write(input) != input.size())
        return QStringLiteral("the input for gpg cannot be written");
    in.close();
    const QString u = unix_path(run);
    if (u.isEmpty())
        return QStringLiteral("Wine gives no Linux path for %1").arg(run);
    // Chosen at the first call and kept, so that later calls find the key made by the first one.
    // home_ is not used on this route.
    if (unix_home_.isEmpty())
        unix_home_ =
            QStringLiteral("/tmp/vexlo-test-gpg-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString home = unix_home_;
    QString command;
    // This word is not a gpg option but a signal from the destructor. It selects gpgconf and then
    // removes the Linux home, which lies outside dir_ and would otherwise stay behind.
    if (arguments == QStringList{QStringLiteral("--gpgconf-kill")}) {
        command =
            QStringLiteral("/usr/bin/gpgconf --homedir %1 --kill all; rm -rf %1").arg(shell_quoted(home));
    } else {
        command =
            QStringLiteral("/usr/bin/gpg --homedir %1 --batch --yes --pinentry-mode loopback --passphrase ''")
                .arg(shell_quoted(home));
        for (const QString& argument : arguments)
            command += QLatin1Char(' ') + shell_quoted(argument);
    }
    // The status is written last, under its final name in one rename: once it is there, so is the rest.
    const QString script = QStringLiteral("PATH=/usr/bin:/bin\nexport PATH\nmkdir -p -m 700 %1\n"
                                          "%2 <%3/in >%3/out 2>%3/err\necho $? >%3/status.new\n"
                                          "mv %3/status.new %3/status\n")
                               .arg(shell_quoted(home), command, shell_quoted(u));
    // The script above is filled by one arg() call with three strings, which replaces them in a
    // single pass. A "%1" inside a gpg argument is therefore left as it is.
    QFile script_file(run + QStringLiteral("/run.sh"));
    if (!script_file.open(QIODevice::WriteOnly) || script_file.write(script.toUtf8()) < 0)
        return QStringLiteral("the script for gpg cannot be written");
    script_file.close();
    // Wine splits the command line as Windows does: the script's path in quotes.
    std::wstring line = (QStringLiteral("/bin/sh \"") + u + QStringLiteral("/run.sh\"")).toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line it is given, so `line` is a changeable buffer
    // and not a constant.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return QStringLiteral("the build machine's gpg does not start under Wine");
    // Closing the handles does not end the process. The end is learned from the status file,
    // looked for every 20 ms for up to 60 seconds.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    const QString status_path = run + QStringLiteral("/status");
    const QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(status_path)) {
        if (deadline.hasExpired())
            return QStringLiteral("gpg did not end");
        QThread::msleep(20);
    }
    const QByteArray status = file_bytes(status_path).trimmed();
    // The output is handed over before the status is judged, so a caller may hold partial output
    // along with an error.
    if (output)
        *output = file_bytes(run + QStringLiteral("/out"));
    if (status != "0")
        return QStringLiteral("gpg failed: ") + QString::fromUtf8(file_bytes(run + QStringLiteral("/err")));
    return QString();
#else
    Q_UNUSED(arguments);
    Q_UNUSED(input);
    Q_UNUSED(output);
    return QStringLiteral("gpg through Wine is for the Windows build only");
#endif
}

// Returns an empty string on success, else the reason. `output` is left alone when gpg does not
// start or end in time, but is filled even when it exits with an error.
QString ReleaseServer::gpg(const QStringList& arguments, const QByteArray& input, QByteArray* output) {
#ifdef Q_OS_WIN
    if (wine_unix_file_name())
        return unix_gpg(arguments, input, output);
#endif
    QProcess process;
    // Batch mode with loopback pinentry keeps gpg from opening a passphrase dialog, which would
    // hang a test that nobody watches.
    process.start(QStringLiteral("gpg"),
                  QStringList{QStringLiteral("--homedir"), home_, QStringLiteral("--batch"),
                              QStringLiteral("--yes"), QStringLiteral("--pinentry-mode"),
                              QStringLiteral("loopback"), QStringLiteral("--passphrase"), QString()} +
                      arguments);
    if (!process.waitForStarted(10000))
        return QStringLiteral("gpg does not start: ") + process.errorString();
    process.write(input);
    // gpg reads the content to sign up to the end of its input; with the channel left open it
    // would wait until the timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return QStringLiteral("gpg did not end");
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitCode() != 0)
        return QStringLiteral("gpg failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString();
}

// A failure is only printed as a warning, and whatever gpg wrote is returned. publish() then
// serves those bytes as the signature.
QByteArray ReleaseServer::sign(const QByteArray& content) {
    QByteArray signature;
    const QString failed =
        gpg({QStringLiteral("--detach-sign"), QStringLiteral("--output"), QStringLiteral("-")}, content,
            &signature);
    if (!failed.isEmpty())
        qWarning("%s", qPrintable(failed));
    return signature;
}

// Trust runs in two steps: the signature covers the checksum list, and the list's SHA-256 covers
// the asset. Each field of `files` breaks one link of that chain or the transfer itself, and the
// other routes are still served.
void ReleaseServer::publish(const ReleaseFiles& files) {
    const QString asset = release_asset_name();
    const QByteArray sha = files.listed_sha256.value_or(
        QCryptographicHash::hash(files.asset, QCryptographicHash::Sha256).toHex());
    // A real list names every asset of the release; ours names one more beside the one fetched.
    const QByteArray list = QByteArray(64, 'a') + "  yt-dlp_macos\n" + sha + "  " + asset.toUtf8() + "\n";

    Route list_route;
    list_route.body = list;
    list_route.content_type = "text/plain";
    if (files.list_missing)
        list_route.status = 404;
    server.add(QStringLiteral("/release/") + CHECKSUMS_NAME, list_route);

    // OtherContent is a genuine signature by the right key, but over the list with one more line.
    // It tests the match with the content, where None tests a signature that is not there.
    Route signature_route;
    if (files.signature == ReleaseFiles::Signature::None)
        signature_route.status = 404;
    else
        signature_route.body =
            sign(files.signature == ReleaseFiles::Signature::Good ? list : list + "changed\n");
    server.add(QStringLiteral("/release/") + SIGNATURE_NAME, signature_route);

    Route asset_route = body_route(files.asset, files.cut_after, files.stall_after);
    if (files.asset_missing)
        asset_route.status = 404;
    server.add(QStringLiteral("/release/") + asset, asset_route);
}

ReleaseChannel ReleaseServer::channel() const {
    ReleaseChannel channel;
    channel.base_url = base_url();
    channel.asset = release_asset_name();
    channel.keyring = keyring();
    channel.gpgv = test_gpgv();
    return channel;
}

int ReleaseServer::asset_hits() const {
    return server.hits(QStringLiteral("/release/") + release_asset_name());
}

// The checksum lies beside the zip under its name plus ".sha256sum". By default it is one line: 64
// hex digits, two spaces and the asset's name.
void ReleaseServer::publish_deno(const DenoRelease& release) {
    const QString asset = platform::deno_release_asset();
    Route zip;
    zip.body = release.zip;
    server.add(QStringLiteral("/deno/") + asset, zip);
    Route checksum;
    checksum.content_type = "text/plain";
    checksum.body = release.checksum_file.value_or(
        QCryptographicHash::hash(release.zip, QCryptographicHash::Sha256).toHex() + "  " + asset.toUtf8() +
        "\n");
    server.add(QStringLiteral("/deno/") + asset + QStringLiteral(".sha256sum"), checksum);
}

void ReleaseServer::publish_ffmpeg(const FfmpegRelease& release) {
    const QString asset = platform::ffmpeg_release_asset();
    server.add(QStringLiteral("/ffmpeg/") + asset,
               body_route(release.archive, release.cut_after, release.stall_after));
    Route checksums;
    checksums.content_type = "text/plain";
    // A real list names every build of the release; ours names one more beside the one fetched.
    checksums.body = release.checksums.value_or(
        QByteArray(64, 'c') + "  ffmpeg-master-latest-win32-gpl.zip\n" +
        QCryptographicHash::hash(release.archive, QCryptographicHash::Sha256).toHex() + "  " +
        asset.toUtf8() + "\n");
    server.add(QStringLiteral("/ffmpeg/checksums.sha256"), checksums);
}

// Only the address and the asset are set, as publish_ffmpeg() serves checksums but no signature;
// the keyring and gpgv keep their defaults. deno_channel() does the same.
ReleaseChannel ReleaseServer::ffmpeg_channel() const {
    ReleaseChannel channel;
    channel.base_url = ffmpeg_base_url();
    channel.asset = platform::ffmpeg_release_asset();
    return channel;
}

ReleaseChannel ReleaseServer::deno_channel() const {
    ReleaseChannel channel;
    channel.base_url = deno_base_url();
    channel.asset = platform::deno_release_asset();
    return channel;
}

// The variables belong to the whole process and are inherited by programs it starts. This class
// does not unset them, so they outlast the server.
void ReleaseServer::serve_every_install() const {
    qputenv(RELEASES_VARIABLE, base_url().toUtf8());
    qputenv(KEYRING_VARIABLE, keyring().toUtf8());
    qputenv(DENO_RELEASES_VARIABLE, deno_base_url().toUtf8());
    qputenv(FFMPEG_RELEASES_VARIABLE, ffmpeg_base_url().toUtf8());
}

} // namespace vexlo::test
