/*
 * Turns yt-dlp's answer about a video into a list of MediaFormat values and writes the texts shown
 * for them. formats_from_json reads each entry through small helpers that turn a missing, mistyped
 * or non-positive field into an empty text or 0, then goes over the whole list again to settle
 * which audio tracks are dubs. Frame rate and bitrate are stored even when too large and held to
 * their bounds only by the known_ methods, while a size is already checked as it is read.
 * chosen_format_text works from printed text fields instead of JSON but shares the codec names and
 * number trimming.
 */
#include "vexlo/core/engine/media_formats.h"

#include "vexlo/core/store/storage.h"
#include "vexlo/core/value_helpers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace vexlo {

namespace {

// The result of json_value_text decides, so a value it refuses gives an empty text whatever it
// left in `text`.
QString text_of(const QJsonObject& object, const char* key) {
    QString text;
    return json_value_text(object.value(QLatin1String(key)), text) ? text : QString();
}

// Accepts JSON numbers only: 30 gives 30.0, while the string "30", null, a missing key and -5 all
// give 0. Callers can therefore take 0 as "not told".
double number_of(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    const double number = value.isDouble() ? value.toDouble() : 0.0;
    return std::isfinite(number) && number > 0.0 ? number : 0.0;
}

// A count of pixels as a whole number; 0 for anything that is none.
int pixels_of(const QJsonObject& object, const char* key) {
    const double number = number_of(object, key);
    // The bound comes before the cast because converting a double that does not fit an int is
    // undefined. A fraction is cut off: 719.9 becomes 719.
    return number < 100000.0 ? static_cast<int>(number) : 0;
}

// The order of the checks decides between conflicting marks: a note with both "original" and
// "descriptive" gives Descriptive. The note is lowercased first, but the "-desc" ending of
// `language` is matched as written.
AudioTrackRole marked_role(const QJsonObject& format, const QString& language) {
    // yt-dlp writes YouTube's name of the track into the note ("English (United States) original
    // (default), medium") and ranks the original track highest (language_preference 10) and a
    // descriptive one lowest (-10, its language ending in "-desc").
    const QString note = text_of(format, "format_note").toLower();
    const QJsonValue preference = format.value(QStringLiteral("language_preference"));
    if (note.contains(QLatin1String("descriptive")) || language.endsWith(QLatin1String("-desc")) ||
        (preference.isDouble() && preference.toDouble() <= -10))
        return AudioTrackRole::Descriptive;
    // Either sign is enough. A preference between the two limits, such as 5, says nothing, so the
    // track falls through to the "dubbed" check.
    if (note.contains(QLatin1String("original")) || (preference.isDouble() && preference.toDouble() >= 10))
        return AudioTrackRole::Original;
    if (note.contains(QLatin1String("dubbed")))
        return AudioTrackRole::Dubbed;
    return AudioTrackRole::Unmarked;
}

// With two decimals, 30 goes from "30.00" to "30", 59.9 to "59.9", and 29.97 stays as it is.
QString trimmed_number(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // Zeros may go only after a decimal point; without this check 60 at no decimals would shrink
    // to "6".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

std::optional<double> format_entry_size(const QJsonObject& format, bool* estimate) {
    const auto in_bounds = [](const QJsonValue& size) {
        return size.isDouble() && size.toDouble() > 0.0 && size.toDouble() <= MAX_MEDIA_BYTES;
    };
    QJsonValue size = format.value(QStringLiteral("filesize"));
    // A filesize of another kind, such as the text "12 MB" or true, is not empty: it blocks the
    // fallback and then fails the bounds check, so the size is absent even where filesize_approx
    // holds a number.
    const bool empty = size.isNull() || size.isUndefined() || (size.isDouble() && !in_bounds(size)) ||
                       (size.isString() && size.toString().isEmpty());
    // Set before the size is known to be usable, so `estimate` means something only when a size is
    // returned.
    if (estimate)
        *estimate = empty;
    if (empty)
        size = format.value(QStringLiteral("filesize_approx"));
    if (!in_bounds(size))
        return std::nullopt;
    return size.toDouble();
}

// Matches by prefix after trimming and lowercasing, since the text usually carries a profile:
// "avc1.64001f" is H264. An empty text is Other, not None, and formats_from_json relies on this to
// treat a format with no told codec as video.
VideoCodec video_codec_family(const QString& vcodec) {
    const QString codec = vcodec.trimmed().toLower();
    if (codec.isEmpty())
        return VideoCodec::Other;
    if (codec == QLatin1String("none"))
        return VideoCodec::None;
    const auto starts = [&](std::initializer_list<const char*> prefixes) {
        for (const char* prefix : prefixes) {
            if (codec.startsWith(QLatin1String(prefix)))
                return true;
        }
        return false;
    };
    if (starts({"avc", "h264", "x264"}))
        return VideoCodec::H264;
    if (starts({"hvc", "hev", "h265", "x265"}))
        return VideoCodec::H265;
    if (starts({"vp09", "vp9"}))
        return VideoCodec::VP9;
    if (starts({"av01", "av1"}))
        return VideoCodec::AV1;
    return VideoCodec::Other;
}

QString video_codec_name(VideoCodec codec) {
    // Without a default label, a compiler can warn when a new codec family is missing here.
    switch (codec) {
    case VideoCodec::None:
        return QString();
    case VideoCodec::H264:
        return QStringLiteral("H.264");
    case VideoCodec::H265:
        return QStringLiteral("H.265");
    case VideoCodec::VP9:
        return QStringLiteral("VP9");
    case VideoCodec::AV1:
        return QStringLiteral("AV1");
    case VideoCodec::Other:
        break;
    }
    return QStringLiteral("other");
}

QString audio_codec_name(const QString& acodec) {
    const QString codec = acodec.trimmed().toLower();
    if (codec.isEmpty() || codec == QLatin1String("none"))
        return QString();
    struct Name {
        const char* prefix;
        const char* name;
    };
    // No prefix here begins another, so the order of the rows does not matter. A new row that
    // breaks this must put the longer prefix first.
    static const Name names[] = {{"mp4a", "AAC"},      {"aac", "AAC"},   {"opus", "Opus"},
                                 {"vorbis", "Vorbis"}, {"mp3", "MP3"},   {"flac", "FLAC"},
                                 {"ac-3", "AC-3"},     {"ac3", "AC-3"},  {"ec-3", "E-AC-3"},
                                 {"eac3", "E-AC-3"},   {"alac", "ALAC"}, {"dts", "DTS"}};
    for (const Name& name : names) {
        if (codec.startsWith(QLatin1String(name.prefix)))
            return QString::fromLatin1(name.name);
    }
    // An unlisted codec keeps its own spelling, not the lowercased copy, so it still counts as
    // audio in has_audio.
    return acodec.trimmed();
}

QList<MediaFormat> formats_from_json(const QJsonObject& info) {
    QList<MediaFormat> formats;
    // A missing "formats" or one that is not an array gives an empty array, and so an empty list.
    for (const QJsonValue& value : info.value(QStringLiteral("formats")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        MediaFormat format;
        format.id = text_of(entry, "format_id");
        if (format.id.isEmpty())
            continue;
        // yt-dlp writes "none" for a part a format lacks; a codec it does not know is missing.
        const QJsonValue vcodec = entry.value(QStringLiteral("vcodec"));
        const QJsonValue acodec = entry.value(QStringLiteral("acodec"));
        format.video_codec = video_codec_family(vcodec.isString() ? vcodec.toString() : QString());
        format.audio_codec = acodec.isString() ? audio_codec_name(acodec.toString()) : QString();
        // A missing acodec beside vcodec "none" becomes "unknown", which keeps the entry as audio;
        // beside any other vcodec it stays empty. With both set to "none" the entry is dropped
        // below.
        if (!acodec.isString() && format.video_codec != VideoCodec::None)
            format.audio_codec.clear(); // unknown: shown as video
        else if (!acodec.isString())
            format.audio_codec = QStringLiteral("unknown");
        if (!format.has_video() && !format.has_audio())
            continue;
        format.container = text_of(entry, "ext");
        if (format.has_video()) {
            format.width = pixels_of(entry, "width");
            format.height = pixels_of(entry, "height");
            format.fps = number_of(entry, "fps");
            const QString range = text_of(entry, "dynamic_range").toUpper();
            format.hdr = !range.isEmpty() && range != QLatin1String("SDR");
        }
        format.bitrate_kbps = number_of(entry, "tbr");
        // number_of returns exactly 0.0 for a total not told, so the comparison is reliable. Then
        // vbr 2500 and abr 128 give 2628, and a missing part adds 0.
        if (format.bitrate_kbps == 0.0)
            format.bitrate_kbps = number_of(entry, "vbr") + number_of(entry, "abr");
        // A format without audio keeps an empty language and the Unmarked role, so the dub pass
        // below leaves it alone.
        if (format.has_audio()) {
            format.language = text_of(entry, "language");
            format.role = marked_role(entry, format.language);
        }
        bool estimate = false;
        if (const std::optional<double> size = format_entry_size(entry, &estimate)) {
            // The bound of 2^50 fits qint64. A fraction is cut off, so 0.5 is stored as 0, which
            // known_size reports as absent.
            format.size = static_cast<qint64>(*size);
            format.size_is_estimate = estimate;
        }
        formats << format;
    }
    // Where one track is marked as the original, the tracks in other languages are its dubs.
    QString original;
    // Needs the finished list, because the original may come after its dubs. If several tracks are
    // marked original, the last one with a language counts.
    for (const MediaFormat& format : std::as_const(formats)) {
        if (format.role == AudioTrackRole::Original && !format.language.isEmpty())
            original = format.language;
    }
    if (!original.isEmpty()) {
        // Only unmarked tracks with a told language change: beside an original "en", an unmarked
        // "de" becomes Dubbed, while a descriptive "de" keeps its role. Languages are compared as
        // whole texts.
        for (MediaFormat& format : formats) {
            if (format.role == AudioTrackRole::Unmarked && !format.language.isEmpty() &&
                format.language != original)
                format.role = AudioTrackRole::Dubbed;
        }
    }
    return formats;
}

QString MediaFormat::resolution_text() const {
    if (!has_video())
        return QString();
    if (width > 0 && height > 0)
        return QStringLiteral("%1x%2").arg(width).arg(height);
    if (height > 0)
        return QStringLiteral("%1p").arg(height);
    // Reached when the height is not told, even if the width is.
    return QStringLiteral("unknown");
}

// NaN fails both comparisons and so counts as unknown.
std::optional<double> MediaFormat::known_fps() const {
    return fps > 0.0 && fps <= MAX_FRAME_RATE ? std::optional<double>(fps) : std::nullopt;
}

std::optional<double> MediaFormat::known_bitrate() const {
    return bitrate_kbps > 0.0 && bitrate_kbps <= MAX_BITRATE_KBPS ? std::optional<double>(bitrate_kbps)
                                                                  : std::nullopt;
}

std::optional<qint64> MediaFormat::known_size() const {
    return size && *size > 0 && static_cast<double>(*size) <= MAX_MEDIA_BYTES ? size : std::nullopt;
}

QString MediaFormat::fps_text() const {
    // Not told (0) leaves the cell empty; NaN or a rate beyond the bound is unknown.
    if (fps == 0.0)
        return QString();
    const std::optional<double> rate = known_fps();
    // 59.94 reads "59.94" and 2000 reads "Unknown".
    return rate ? trimmed_number(*rate, 2) : QStringLiteral("Unknown");
}

QString MediaFormat::dynamic_range_text() const {
    if (!has_video())
        return QString();
    return hdr ? QStringLiteral("HDR") : QStringLiteral("SDR");
}

QString MediaFormat::video_codec_text() const {
    return video_codec_name(video_codec);
}

QString MediaFormat::bitrate_text() const {
    if (bitrate_kbps == 0.0)
        return QString();
    const std::optional<double> rate = known_bitrate();
    // Rounded to a whole number: 128.4 reads "128 kbit/s".
    return rate ? QStringLiteral("%1 kbit/s").arg(qRound(*rate)) : QStringLiteral("Unknown");
}

QString MediaFormat::language_text() const {
    switch (role) {
    case AudioTrackRole::Original:
        return QStringLiteral("%1 (original)").arg(or_unknown(language));
    case AudioTrackRole::Dubbed:
        return QStringLiteral("%1 (dubbed)").arg(or_unknown(language));
    case AudioTrackRole::Descriptive:
        return QStringLiteral("%1 (descriptive)").arg(or_unknown(language));
    case AudioTrackRole::Unmarked:
        break;
    }
    // An unmarked track's language is returned as it is, so a language not told leaves the text
    // empty.
    return language;
}

// Unlike the frame rate and bitrate, a size not told reads "Unknown" instead of staying empty.
QString MediaFormat::size_text() const {
    const std::optional<qint64> bytes = known_size();
    if (!bytes)
        return QStringLiteral("Unknown");
    return (size_is_estimate ? QStringLiteral("about ") : QString()) +
           format_bytes(static_cast<double>(*bytes));
}

QString chosen_format_text(const QString& format_id, const QString& vcodec, const QString& fps,
                           const QString& acodec, const QString& language) {
    // yt-dlp prints "NA" for a field it does not know.
    const auto known = [](const QString& text) {
        const QString trimmed = text.trimmed();
        return trimmed == QLatin1String("NA") || trimmed == QLatin1String("none") ? QString() : trimmed;
    };
    QStringList parts;
    // known() turns "none" into an empty text, which video_codec_family would call Other, so the
    // emptiness check below keeps an audio-only format from being listed as video. The None check
    // catches other spellings such as "None".
    const VideoCodec video = video_codec_family(known(vcodec));
    if (!known(vcodec).isEmpty() && video != VideoCodec::None) {
        QString text = video_codec_name(video);
        if (video == VideoCodec::Other)
            text = known(vcodec);
        // Text that is no number converts to 0, and the rate is then left out.
        const double rate = known(fps).toDouble();
        if (rate > 0.0 && rate <= MAX_FRAME_RATE)
            text += QStringLiteral(" at %1 fps").arg(trimmed_number(rate, 2));
        parts << text;
    }
    const QString audio = audio_codec_name(known(acodec));
    if (!audio.isEmpty()) {
        QString text = QStringLiteral("%1 audio").arg(audio);
        if (!known(language).isEmpty())
            text += QStringLiteral(" in %1").arg(known(language));
        parts << text;
    }
    if (parts.isEmpty())
        parts << QStringLiteral("codecs not told");
    // Both texts go in with one arg() call, so a "%2" inside the id is not taken for a
    // placeholder.
    return QStringLiteral("Format %1: %2").arg(known(format_id), parts.join(QStringLiteral(", ")));
}

} // namespace vexlo
