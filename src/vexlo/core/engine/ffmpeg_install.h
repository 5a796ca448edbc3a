#pragma once

#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/engine/engine_update.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vexlo {

// yt-dlp's own FFmpeg builds: per system an archive whose top folder is named like the file
// without its extension, the programs in its bin/ folder, FFmpeg's licence as LICENSE.txt, and
// one "checksums.sha256" for the whole release. They are not signed; the checksum is all there is.
inline const QString DEFAULT_FFMPEG_RELEASE_BASE =
    QStringLiteral("https://github.com/yt-dlp/FFmpeg-Builds/releases/latest/download/");
inline const QString FFMPEG_CHECKSUMS_NAME = QStringLiteral("checksums.sha256");
// A release server of one's own (tests, mirrors).
inline constexpr const char* FFMPEG_RELEASES_VARIABLE = "VEXLO_FFMPEG_RELEASES";
// The archive's fetch: 512 MiB, two hours (a build is some 100 to 200 MB, more than a yt-dlp, so
// a slow line gets more time), at least 16 KiB/s. ffmpeg_release_channel() sets it.
inline constexpr FetchLimits FFMPEG_FETCH_LIMITS{512LL * 1024 * 1024, 2 * 60 * 60 * 1000, 16 * 1024, 30000};
// The most each unpacked program may hold (the archive's fetch has its own cap), and the licence.
inline constexpr qint64 MAX_FFMPEG_PROGRAM_BYTES = 512LL * 1024 * 1024;
inline constexpr qint64 MAX_FFMPEG_LICENSE_BYTES = 1024 * 1024;
// How long each new program may take to answer -version.
inline constexpr int FFMPEG_TRY_RUN_TIMEOUT_MS = 20000;
// FFmpeg's licence beside the programs Vexlo installed, and beside the ones they replaced.
inline const QString FFMPEG_LICENSE_FILE = QStringLiteral("ffmpeg-LICENSE.txt");
inline const QString PREVIOUS_FFMPEG_LICENSE_FILE = QStringLiteral("ffmpeg-LICENSE-previous.txt");

// The programs of the set, in order; ffmpeg and ffprobe must be in a release, ffplay may not.
QStringList ffmpeg_programs();

// The channel: VEXLO_FFMPEG_RELEASES when set, else yt-dlp's FFmpeg-Builds latest release; this system's
// asset.
ReleaseChannel ffmpeg_release_channel();
// The archive's top folder: the asset's name without ".zip" or ".tar.xz".
QString ffmpeg_archive_folder(const QString& asset);

// The per-user folder's names of `program` ("ffmpeg", "ffprobe", "ffplay"): the copy in use and
// the one it replaced.
QString user_ffmpeg_program_path(const QString& user_engine, const QString& program);
QString previous_ffmpeg_program_path(const QString& user_engine, const QString& program);
// "Install ffmpeg", or "Update ffmpeg" when the per-user folder holds an ffmpeg that can run.
QString ffmpeg_button_caption(const EngineFolders& folders);

// Fetches checksums.sha256, downloads the asset into the per-user engine folder, checks its SHA-256, unpacks
// only bin/ffmpeg, bin/ffprobe, bin/ffplay (".exe" on Windows; ffplay where the archive holds it), runs each
// with -version and puts them in place, keeping the copies they replace as "<name>-previous". Blocks: workers
// only.
UpdateResult install_ffmpeg(const ReleaseChannel& channel, const QString& user_engine, UpdateTask& task);
std::shared_ptr<UpdateTask> install_ffmpeg_async(const ReleaseChannel& channel, const QString& user_engine);
// Swaps the per-user ffmpeg, ffprobe and ffplay with the ones they replaced, together ("Use
// previous ffmpeg"); press again to swap back.
UpdateResult use_previous_ffmpeg(const QString& user_engine);
std::shared_ptr<UpdateTask> use_previous_ffmpeg_async(const QString& user_engine);

} // namespace vexlo
