#pragma once

#include "http_server.h"

#include "vexlo/core/engine/engine_update.h"
#include "vexlo/core/engine/zip_member.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace vexlo::test {

// What a release of yt-dlp serves: the asset, its checksum list and the list's signature.
struct ReleaseFiles {
    QByteArray asset;
    std::optional<QByteArray> listed_sha256; // the list's entry for the asset; default: the asset's own
    enum class Signature { Good, OtherContent, None } signature = Signature::Good;
    bool asset_missing = false; // 404 for the asset
    bool list_missing = false;  // 404 for the checksum list
    qint64 cut_after = -1;      // the asset's connection closes after this many bytes
    qint64 stall_after = -1;    // the asset stops after this many bytes and never ends
};

// One member of an archive made for a test: a file, a folder (a name ending in "/"), or a
// symbolic link to `link_target`.
struct ZipMember {
    QString name;
    QByteArray bytes;
    QString link_target;
};
// A zip archive holding `members` in order (written by libarchive).
QByteArray make_zip(const QList<ZipMember>& members);
// The same as a zip or a tar.xz archive.
QByteArray make_archive(ArchiveFormat format, const QList<ZipMember>& members);

// What a release of yt-dlp's FFmpeg builds serves: this system's archive and checksums.sha256.
struct FfmpegRelease {
    QByteArray archive;
    std::optional<QByteArray> checksums; // default: the archive's line and another asset's
    qint64 cut_after = -1;               // the archive's connection closes after this many bytes
    qint64 stall_after = -1;             // the archive stops after this many bytes and never ends
};

// What a deno release serves: this system's zip and "<zip>.sha256sum" beside it.
struct DenoRelease {
    QByteArray zip;
    std::optional<QByteArray> checksum_file; // default: a sha256sum line naming the zip
};

// A program of the release, as it is packed: a copy of Debian's on Linux; on Windows the stand-in
// answering -version as FFmpeg's program of that name does.
QByteArray ffmpeg_release_program(const QString& program);
// The version the release's programs answer ("7.1-standin" on Windows).
QString ffmpeg_release_version();
// The members of an FFmpeg build's archive for this system as the real one has them: its top
// folder, bin/ with ffmpeg_release_program()s for ffmpeg, ffprobe and ffplay (less those in `without`),
// LICENSE.txt (ffmpeg_license_text()) and a manual; then `with`.
QList<ZipMember> ffmpeg_release_members(const QStringList& without = {}, const QList<ZipMember>& with = {});
// Those members packed as this system's asset is (a tar.xz on Linux, a zip on Windows).
QByteArray ffmpeg_release_archive(const QStringList& without = {}, const QList<ZipMember>& with = {});
// The archive's top folder with its "/": "ffmpeg-master-latest-linux64-gpl/".
QString ffmpeg_release_top();
QByteArray ffmpeg_license_text();

// Bytes that do not compress, so an archive holding them is larger than the part a server sends.
QByteArray incompressible_bytes(qsizetype size, quint32 seed);
// Waits until `task` downloads, cancels it and waits for its outcome; empty when a wait ran out.
std::optional<UpdateResult> cancel_while_downloading(UpdateTask& task);

// A small program standing in for a released yt-dlp (or deno, or ffmpeg): answers its version
// question (--version; ffmpeg's -version) with `version` and exits with `exit_code`. A shell script
// on Linux; on Windows a copy of the Windows stand-in (tests/windows/standin.cpp) with that answer
// appended, which it gives whatever its file is named.
QByteArray version_script(const QString& version, int exit_code = 0);
// Writes version_script(version, exit_code) as the program `name` of `folder` ("yt-dlp" is
// "yt-dlp.exe" on Windows), executable; returns its path.
QString write_version_program(const QString& folder, const QString& name, const QString& version,
                              int exit_code = 0);
// The checker of signatures the tests' channels use: the system's gpgv on Linux, the Windows
// build's gpgv.exe (copied beside the tests) on Windows.
QString test_gpgv();

// A release server of the test's own on 127.0.0.1 with a throw-away signing key made by gpg at
// test time (in a keyring folder of its own, removed at the end).
class ReleaseServer {
public:
    ReleaseServer();
    ~ReleaseServer();
    // Empty when the key was made; else why not.
    QString error() const { return error_; }
    void publish(const ReleaseFiles& files);
    // The channel pointing at this server, this key and the system's gpgv.
    ReleaseChannel channel() const;
    QString base_url() const { return server.url(QStringLiteral("/release/")); }
    QString keyring() const { return dir_.filePath(QStringLiteral("release-key.asc")); }
    int asset_hits() const;
    // deno's release, served below deno_base_url().
    void publish_deno(const DenoRelease& release);
    QString deno_base_url() const { return server.url(QStringLiteral("/deno/")); }
    ReleaseChannel deno_channel() const;
    // ffmpeg's release, served below ffmpeg_base_url().
    void publish_ffmpeg(const FfmpegRelease& release);
    QString ffmpeg_base_url() const { return server.url(QStringLiteral("/ffmpeg/")); }
    // Points the installs of yt-dlp (with this server's key), deno and ffmpeg at this server, as
    // a program started now would find them in its environment.
    void serve_every_install() const;
    ReleaseChannel ffmpeg_channel() const;
    HttpServer server;

private:
    QString gpg(const QStringList& arguments, const QByteArray& input = {}, QByteArray* output = nullptr);
    // Under Wine: the build machine's gpg, started as a Linux program (Wine gives it no pipes and
    // returns no exit code, so its output and status come back through files).
    QString unix_gpg(const QStringList& arguments, const QByteArray& input, QByteArray* output);
    QByteArray sign(const QByteArray& content);
    QTemporaryDir dir_;
    QString home_;
    // Under Wine: gpg's home on the Linux side, short enough for its agent's socket path.
    QString unix_home_;
    QString error_;
};

} // namespace vexlo::test
