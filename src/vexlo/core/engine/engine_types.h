#pragma once

#include "vexlo/core/engine/media_formats.h"
#include "vexlo/core/store/download_choices.h"

#include <QMetaType>
#include <QString>

namespace vexlo {

// One link's details as the preview card shows them. All fields empty means "no preview".
struct PreviewMetadata {
    QString title;
    QString video_id;
    QString thumbnail_url;
    QString duration_text;
    QString filesize_text;
    QString file_type;
    QString resolution;
    QString url;
    // For a link yt-dlp answers as a playlist: how many videos it lists (the title is the
    // playlist's). Zero for a single video.
    int playlist_count = 0;
    // The video's formats from the same answer, in yt-dlp's order (none for a playlist).
    QList<MediaFormat> formats;

    bool is_playlist() const { return playlist_count > 0; }
    bool is_empty() const { return *this == PreviewMetadata{}; }
    bool operator==(const PreviewMetadata&) const = default;
};

// Size, resolution, type and duration texts of a file on disk; an empty field counts as missing.
struct MediaInfo {
    QString filesize_text;
    QString resolution;
    QString file_type;
    QString duration_text;
    // How many streams (video, audio, subtitles ...) ffprobe found; -1 when it could not tell.
    int streams = -1;

    bool is_empty() const { return *this == MediaInfo{}; }
    bool operator==(const MediaInfo&) const = default;
};

// The parameters of one download job.
struct DownloadRequest {
    QString url;
    QString destination;
    QString file_mode;
    QString resolution;
    QString speed_limit; // empty: no cap
    QString known_video_id;
    DownloadChoices choices;
    VideoPart part;  // unset: the whole video
    FormatPick pick; // unset: yt-dlp chooses, after the choices' preferences

    bool operator==(const DownloadRequest&) const = default;
};

// One video of a playlist as yt-dlp's flat listing names it.
struct PlaylistEntry {
    QString url;
    QString title; // may be empty
    QString video_id;

    bool operator==(const PlaylistEntry&) const = default;
};

// A file a download left beside the one its "complete" record names (a link that turned out to
// hold several videos), with what ffprobe said of it.
struct SavedMedia {
    QString path;
    MediaInfo media_info;

    bool operator==(const SavedMedia&) const = default;
};

// One progress marker line of a download, as the "progress" event carries it.
struct DownloadProgress {
    double progress = 0.0; // percent, 0 to 100
    QString downloaded;
    QString total;
    QString eta;
    QString speed;

    bool operator==(const DownloadProgress&) const = default;
};

} // namespace vexlo

Q_DECLARE_METATYPE(vexlo::PreviewMetadata)
Q_DECLARE_METATYPE(vexlo::MediaInfo)
