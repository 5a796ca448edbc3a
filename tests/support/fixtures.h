#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "vexlo/core/engine/engine_tools.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/models.h"

namespace vexlo::test {

// Makes `folder` an engine folder of links to the system's tools (all the required ones unless told).
void link_engine_tools(const QString& folder, const QStringList& tools = required_engine_tool_names());

// The Windows stand-in for the engine's programs built beside the tests
// (tests/windows/standin.cpp); empty on Linux.
QString standin_program();
// Makes `folder` an engine folder of the tools this system's tests run: links to the system's
// tools on Linux (link_engine_tools), copies of the Windows stand-in named as the tools on
// Windows ("yt-dlp.exe" …).
void place_engine_tools(const QString& folder,
                        const QStringList& tools = {"yt-dlp", "ffmpeg", "ffprobe", "ffplay"});

// Writes an executable shell script named `name` into `folder` (a scripted stand-in for a tool).
void write_script(const QString& folder, const QString& name, const QString& body);

// Stands in for the desktop while it lives: an "xdg-open" that does nothing comes first on PATH
// (so the opener lookup stays real), and every hand-off is recorded in `requests`.
class DesktopStandIn {
public:
    explicit DesktopStandIn(const QString& bin_folder);
    ~DesktopStandIn();
    DesktopStandIn(const DesktopStandIn&) = delete;
    DesktopStandIn& operator=(const DesktopStandIn&) = delete;
    QList<platform::HandoffRequest> requests;

private:
    QByteArray saved_path_;
};

// A media file generated once with ffmpeg and cached in the build tree. `ffmpeg_args` are the
// arguments between "ffmpeg -y" and the output path. The cache is kept per recipe: two recipes
// under one file name give two files of that name, never the one made first.
QString generated_media(const QString& file_name, const QStringList& ffmpeg_args);

// Like generated_media, for output that spans several files (a DASH manifest and its segments):
// ffmpeg writes `main_file` and its companions into a folder of their own; returns that folder.
QString generated_media_folder(const QString& folder_name, const QString& main_file,
                               const QStringList& ffmpeg_args);

// Common test media: a 2-second 320x240 H.264+AAC MP4 and a small JPEG picture.
QString sample_mp4();
QString sample_jpeg();
// A 30-second 160x120 H.264+AAC clip: long enough to be stopped while it plays.
QString long_clip();
// A 330 Hz MP3 tone of `seconds` seconds (22.05 kHz, 32 kbit/s).
QString tone_mp3(int seconds);
// A 2-second AAC tone in an M4A file, and a 2-second MP3 tone with sample_jpeg() as its cover.
// Ten seconds of busy 640x360 video: a few megabytes, so a capped download takes a while.
QString large_mp4();
// Twenty minutes of tone in a small AAC file: downloaded at once, converted to MP3 for seconds.
QString long_m4a();
QString tone_m4a();
QString tone_mp3_with_cover();
// A 1-second 1920x1080 H.264 MP4 without sound.
QString tall_1080_mp4();
// A 240x180 PNG test picture (4:3).
QString picture_4x3_png();
// A 96x54 picture of one colour (0x3366CC) as "webp", "png" or "jpeg".
QString solid_picture(const QString& format);
// A DASH manifest (manifest.mpd) with 1080p and 720p video and one audio track, one second long,
// and its segments; returns their folder.
QString dash_1080_720_folder();
// A one-second DASH manifest (manifest.mpd) offering several real formats, and its segments;
// returns their folder. Video ids "0" H.264 640x360 30 fps, "1" H.264 1280x720 30 fps, "2" H.264
// 1280x720 60 fps, "3" VP9 10-bit 1280x720 60 fps (HDR to yt-dlp), "4" AV1 1280x720 30 fps; audio
// "5" AAC in English (48 kbit/s, 24 kHz), "6" AAC in German (32 kbit/s, 16 kHz: a merged file,
// whose language tags read "und", tells them apart by their rates). The frame rates are written as
// whole numbers, the form yt-dlp reads.
QString dash_formats_folder();

// One run of the close_during_work helper program (tests/programs): it opens the window with the
// given data folder (LOCALAPPDATA), application folder and engine, starts the work that `settings`
// names ("VEXLO_TEST_*" values) and closes the window while that work runs.
struct ClosingRun {
    bool finished = false; // ended within 20 s
    bool crashed = false;
    bool signalled = false; // the signal was sent after "ready"
    int exit_code = -1;
    qint64 elapsed_ms = 0;
};
// With `end_signal` (SIGTERM …) the program is sent that signal once it reports that its event
// loop runs, instead of closing itself.
ClosingRun run_close_during_work(const QString& local_app_data, const QString& app_root,
                                 const QString& engine, const QMap<QString, QString>& settings,
                                 int end_signal = 0);

// A history of `count` entries whose texts carry `tag` (and some non-ASCII), and settings whose
// texts do: two tags give two versions of each file that differ throughout.
QList<DownloadRecord> tagged_history(int count, const QString& tag);
AppSettings tagged_settings(const QString& tag);

// Ids of the running processes that have `argument` as one of their command-line arguments
// (read from /proc; ended processes not yet reaped do not count).
QList<qint64> processes_with_argument(const QString& argument);
// Kills every such process (a test's clean-up) and returns how many there were.
int kill_processes_with_argument(const QString& argument);

// A path as the download code hands it to yt-dlp on this system: absolute (on Windows, on the
// current drive) with the system's separators; a Linux path stays as it is.
QString engine_path(const QString& path);
// engine_path for each argument from `first` on that is a path from the root ("/...").
QStringList engine_paths(QStringList arguments, int first = 1);

QByteArray read_all(const QString& path);
void write_all(const QString& path, const QByteArray& bytes);

} // namespace vexlo::test
