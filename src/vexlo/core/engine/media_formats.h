#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

class QJsonObject;

namespace vexlo {

// The families of video codec a format list tells apart; None for a format without video.
enum class VideoCodec { None, H264, H265, VP9, AV1, Other };

// How yt-dlp marks an audio track among a video's languages, where its answer says so.
enum class AudioTrackRole { Unmarked, Original, Dubbed, Descriptive };

// The largest numbers a format list takes as real: 1 PiB (1024 TB) of bytes, 10 Gbit/s and 1000
// frames a second. A site's answer may hold anything; beyond these a number reads "Unknown", and a
// sum of two sizes stays far inside qint64.
inline constexpr double MAX_MEDIA_BYTES = 1125899906842624.0; // 2^50
inline constexpr double MAX_BITRATE_KBPS = 10000000.0;
inline constexpr double MAX_FRAME_RATE = 1000.0;

// One format of a video as yt-dlp lists it in its JSON answer.
struct MediaFormat {
    QString id;        // yt-dlp's format id: "137", "hls-720p", "1"
    QString container; // the file extension: "mp4", "webm", "m4a"
    int width = 0;     // 0: unknown (or no video)
    int height = 0;
    double fps = 0.0; // 0: not told; above MAX_FRAME_RATE: unknown
    bool hdr = false; // yt-dlp's dynamic range is anything but SDR
    VideoCodec video_codec = VideoCodec::None;
    QString audio_codec;       // "AAC", "Opus" ...; empty: no audio
    double bitrate_kbps = 0.0; // total bitrate; 0: not told; above MAX_BITRATE_KBPS: unknown
    QString language;          // as yt-dlp gives it ("en", "de-DE", "eng"); empty: unknown
    AudioTrackRole role = AudioTrackRole::Unmarked;
    std::optional<qint64> size; // bytes: filesize, else filesize_approx; at most MAX_MEDIA_BYTES
    bool size_is_estimate = false;

    bool has_video() const { return video_codec != VideoCodec::None; }
    bool has_audio() const { return !audio_codec.isEmpty(); }
    bool operator==(const MediaFormat&) const = default;

    // The numbers within their bounds; absent when not told or out of bounds.
    std::optional<double> known_fps() const;
    std::optional<double> known_bitrate() const;
    std::optional<qint64> known_size() const;

    // The texts the format list shows: "1280x720" (or "720p", "" for audio), "60" (empty when not
    // told), "HDR"/"SDR" (empty for audio), "H.264", "128 kbit/s", "de (dubbed)", "1.2 MB". A
    // frame rate, bitrate or size out of bounds reads "Unknown".
    QString resolution_text() const;
    QString fps_text() const;
    QString dynamic_range_text() const;
    QString video_codec_text() const;
    QString bitrate_text() const;
    QString language_text() const;
    QString size_text() const;
};

// The formats of yt-dlp's answer for one video (its "formats" list), in yt-dlp's order. Entries
// with neither video nor audio (storyboard pictures) are left out, and so is anything that is not
// a format object.
QList<MediaFormat> formats_from_json(const QJsonObject& info);
// A format entry's size: "filesize" unless it is missing, null, zero, empty or out of bounds
// (above MAX_MEDIA_BYTES or below zero), then "filesize_approx"; absent when neither holds a number
// in bounds.
std::optional<double> format_entry_size(const QJsonObject& format, bool* estimate = nullptr);

// The family of a codec text of yt-dlp's ("avc1.64001f", "vp09.00.40.08", "av01.0.05M.08",
// "hev1", "none" ...).
VideoCodec video_codec_family(const QString& vcodec);
QString video_codec_name(VideoCodec codec);
// "AAC" for "mp4a.40.2", "Opus" for "opus" ...; empty for "none" or nothing.
QString audio_codec_name(const QString& acodec);

// The log's line for the format yt-dlp took, from the fields it prints of it:
// "Format 1+6: H.264 at 30 fps, AAC audio in de". A frame rate out of bounds is left out.
QString chosen_format_text(const QString& format_id, const QString& vcodec, const QString& fps,
                           const QString& acodec, const QString& language);

} // namespace vexlo

Q_DECLARE_METATYPE(vexlo::MediaFormat)
