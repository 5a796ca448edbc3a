#pragma once

#include <QString>
#include <QStringList>

namespace vexlo::test {

// Makes `folder` an engine folder of links to the system's tools (all four unless told).
void link_engine_tools(const QString& folder,
                       const QStringList& tools = {"yt-dlp", "ffmpeg", "ffprobe", "ffplay"});

// Writes an executable shell script named `name` into `folder` (a scripted stand-in for a tool).
void write_script(const QString& folder, const QString& name, const QString& body);

// A media file generated once with ffmpeg and cached in the build tree. `ffmpeg_args` are the
// arguments between "ffmpeg -y" and the output path.
QString generated_media(const QString& file_name, const QStringList& ffmpeg_args);

// Like generated_media, for output that spans several files (a DASH manifest and its segments):
// ffmpeg writes `main_file` and its companions into a folder of their own; returns that folder.
QString generated_media_folder(const QString& folder_name, const QString& main_file, const QStringList& ffmpeg_args);

// Common test media: a 2-second 320x240 H.264+AAC MP4 and a small JPEG picture.
QString sample_mp4();
QString sample_jpeg();

QByteArray read_all(const QString& path);
void write_all(const QString& path, const QByteArray& bytes);

} // namespace vexlo::test
