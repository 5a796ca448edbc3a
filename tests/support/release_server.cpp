#include "release_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include "vexlo/core/engine/deno_install.h"
#include "vexlo/core/engine/ffmpeg_install.h"
#include "vexlo/core/platform/platform.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace vexlo::test {

QByteArray version_script(const QString& version, int exit_code) {
    return QStringLiteral("#!/bin/sh\necho '%1'\nexit %2\n").arg(version).arg(exit_code).toUtf8();
}

namespace {

// A release file's route: closed after `cut_after` bytes, or stalled after `stall_after` (-1: not).
Route body_route(const QByteArray& body, qint64 cut_after, qint64 stall_after) {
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

QList<ZipMember> ffmpeg_release_members(const QStringList& without, const QList<ZipMember>& with) {
    const QString top = ffmpeg_release_top();
    QList<ZipMember> members{{top, {}, {}}, {top + QStringLiteral("bin/"), {}, {}}};
    for (const QString& program : ffmpeg_programs()) {
        if (without.contains(program))
            continue;
        QFile file(QStringLiteral("/usr/bin/") + program);
        members << ZipMember{top + QStringLiteral("bin/") + platform::tool_file_name(program),
                             file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
                             {}};
    }
    members << ZipMember{top + QStringLiteral("LICENSE.txt"), ffmpeg_license_text(), {}}
            << ZipMember{top + QStringLiteral("doc/"), {}, {}}
            << ZipMember{top + QStringLiteral("doc/ffmpeg.html"), "<html>the manual</html>", {}};
    return members + with;
}

QByteArray ffmpeg_release_archive(const QStringList& without, const QList<ZipMember>& with) {
    const bool zip = platform::ffmpeg_release_asset().endsWith(QStringLiteral(".zip"));
    return make_archive(zip ? ArchiveFormat::Zip : ArchiveFormat::TarXz,
                        ffmpeg_release_members(without, with));
}

QByteArray incompressible_bytes(qsizetype size, quint32 seed) {
    QByteArray noise(size, '\0');
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    return noise;
}

std::optional<UpdateResult> cancel_while_downloading(UpdateTask& task) {
    if (!QTest::qWaitFor(
            [&] {
                const auto state = task.snapshot();
                return state.step == UpdateStep::Download && state.received > 0;
            },
            20000))
        return std::nullopt;
    task.cancel();
    if (!QTest::qWaitFor([&] { return task.snapshot().result.has_value(); }, 10000))
        return std::nullopt;
    return task.snapshot().result;
}

QByteArray make_zip(const QList<ZipMember>& members) {
    return make_archive(ArchiveFormat::Zip, members);
}

QByteArray make_archive(ArchiveFormat format, const QList<ZipMember>& members) {
    std::unique_ptr<struct archive, int (*)(struct archive*)> writer(archive_write_new(), archive_write_free);
    if (format == ArchiveFormat::Zip) {
        archive_write_set_format_zip(writer.get());
    } else {
        archive_write_set_format_pax_restricted(writer.get());
        archive_write_add_filter_xz(writer.get());
        archive_write_set_filter_option(writer.get(), "xz", "compression-level", "1");
    }
    // Room for the members stored as they are (data that does not compress) and the zip's records.
    qsizetype room = 1024 * 1024;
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
        if (!member.bytes.isEmpty() && member.link_target.isEmpty() &&
            archive_write_data(writer.get(), member.bytes.constData(), size_t(member.bytes.size())) !=
                member.bytes.size())
            return QByteArray();
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return QByteArray();
    return QByteArray(buffer.data(), qsizetype(used));
}

ReleaseServer::ReleaseServer() {
    home_ = dir_.filePath(QStringLiteral("gnupg"));
    QDir().mkpath(home_);
    QFile::setPermissions(home_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    error_ = gpg({QStringLiteral("--quick-gen-key"),
                  QStringLiteral("Vexlo Test Release <release@example.invalid>"), QStringLiteral("ed25519"),
                  QStringLiteral("sign"), QStringLiteral("never")});
    if (!error_.isEmpty())
        return;
    QByteArray key;
    error_ = gpg({QStringLiteral("--armor"), QStringLiteral("--export")}, {}, &key);
    if (error_.isEmpty() && !key.contains("BEGIN PGP PUBLIC KEY BLOCK"))
        error_ = QStringLiteral("gpg exported no key");
    QFile file(keyring());
    if (error_.isEmpty() && (!file.open(QIODevice::WriteOnly) || file.write(key) != key.size()))
        error_ = QStringLiteral("the key file cannot be written");
}

ReleaseServer::~ReleaseServer() {
    QProcess::execute(QStringLiteral("gpgconf"),
                      {QStringLiteral("--homedir"), home_, QStringLiteral("--kill"), QStringLiteral("all")});
}

QString ReleaseServer::gpg(const QStringList& arguments, const QByteArray& input, QByteArray* output) {
    QProcess process;
    process.start(QStringLiteral("gpg"),
                  QStringList{QStringLiteral("--homedir"), home_, QStringLiteral("--batch"),
                              QStringLiteral("--yes"), QStringLiteral("--pinentry-mode"),
                              QStringLiteral("loopback"), QStringLiteral("--passphrase"), QString()} +
                      arguments);
    if (!process.waitForStarted(10000))
        return QStringLiteral("gpg does not start: ") + process.errorString();
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return QStringLiteral("gpg did not end");
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitCode() != 0)
        return QStringLiteral("gpg failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString();
}

QByteArray ReleaseServer::sign(const QByteArray& content) {
    QByteArray signature;
    const QString failed =
        gpg({QStringLiteral("--detach-sign"), QStringLiteral("--output"), QStringLiteral("-")}, content,
            &signature);
    if (!failed.isEmpty())
        qWarning("%s", qPrintable(failed));
    return signature;
}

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
    channel.gpgv = QStringLiteral("/usr/bin/gpgv");
    return channel;
}

int ReleaseServer::asset_hits() const {
    return server.hits(QStringLiteral("/release/") + release_asset_name());
}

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

} // namespace vexlo::test
