#pragma once

#include "vexlo/core/store/models.h"

#include <QString>
#include <QStringList>

#include <optional>

class QJsonObject;

namespace vexlo {

// The file part of yt-dlp's output template that names a download when the user chose no other.
inline const QString DEFAULT_NAME_TEMPLATE = QStringLiteral("%(title).180B [%(id)s].%(ext)s");
inline const QString DEFAULT_SUBTITLE_LANGUAGES = QStringLiteral("en.*");

// What the options window chooses for every download: subtitles, what goes into the file, the
// file's name and the user's own yt-dlp options. A queued download keeps the ones it was queued
// with. Every member at its default gives the download it gave before these choices existed.
struct DownloadChoices {
    bool subtitles = false;
    QString subtitle_languages = DEFAULT_SUBTITLE_LANGUAGES;
    bool auto_subtitles = false;
    bool embed_subtitles = false; // video formats only
    bool embed_metadata = false;
    bool embed_thumbnail = false;
    bool embed_chapters = false;
    bool remove_sponsors = false;
    QString name_template = DEFAULT_NAME_TEMPLATE;
    QString extra_options; // as typed; split like a command line
    // What yt-dlp's format sorting prefers for a download without a pick of its own: a video codec
    // (a VIDEO_CODEC_PREFERENCES key, empty for any), the highest frame rate (0 for any) and the
    // audio track's language (a code such as "en" or "de"; empty: yt-dlp's choice).
    QString video_codec;
    int max_frame_rate = 0;
    QString audio_language;

    // Whether any of the three format preferences is set.
    bool prefers_formats() const {
        return !video_codec.isEmpty() || max_frame_rate > 0 || !audio_language.isEmpty();
    }

    bool operator==(const DownloadChoices&) const = default;
    // Appends the members that differ from their defaults, so a file written before they existed
    // reads and writes as it did.
    void append_to(OrderedMembers& members) const;
};

// The choices an object holds; a missing key or a value of another type leaves that default.
DownloadChoices choices_from_json(const QJsonObject& object);

// One entry of a preference's list: the key kept in the files and the label the window shows.
struct PreferenceChoice {
    QString key; // empty: any
    QString label;
};
// The video codecs a download may prefer ("h264" ...) and the frame rates it may be held to ("30",
// "60"), each list beginning with "Any".
const QList<PreferenceChoice>& video_codec_preferences();
const QList<PreferenceChoice>& frame_rate_preferences();
// Whether a text is a language code the preference takes ("en", "de", "pt-BR", "yue"); empty is
// yt-dlp's own choice and fits as well.
bool is_language_code(const QString& text);

// The formats the user picked for one link from its preview: yt-dlp's format ids of a video and an
// audio format (either may be empty). Unset: yt-dlp chooses.
struct FormatPick {
    QString video_id;
    QString audio_id;

    bool is_set() const { return !video_id.isEmpty() || !audio_id.isEmpty(); }
    // The ids as the user reads them: "<video>+<audio>", or the one id that is set.
    QString ids_text() const;
    // yt-dlp's selector of exactly the picked formats, "<video>+<audio>" or the one that is set,
    // each id as id_selector() asks for it.
    QString selector() const;
    // The selector for audio extraction: the picked audio track, else the picked video's own sound.
    QString audio_selector() const;
    // yt-dlp's selector of the one format with this id and no other. yt-dlp reads some words as
    // selectors of their own ("bv", "wa", "b.2", "best", "all", "mergeall", extensions such as
    // "mp4" or "m4a") even where a site names a format so: such an id is asked for by a filter on
    // the id itself, "b*[format_id='bv']". An id of digits, or one holding a "-" ("137",
    // "140-1", "dash-3"), is no such word in any yt-dlp and stands as it is.
    static QString id_selector(const QString& format_id);
    // Whether an id can go into a selector: letters, digits and "-_.=" only, so that no id can add
    // a filter or another format to it.
    static bool fits(const QString& format_id);
    bool operator==(const FormatPick&) const = default;
};

// The resolution label itself when it is one of RESOLUTION_OPTIONS, else the default one
// ("1080p"), so that a label edited into a file never reaches yt-dlp's format selector.
QString known_resolution(const QString& label);

// A part of a video, in whole seconds. Unset: the whole video.
struct VideoPart {
    int start = -1;
    int end = -1;

    bool is_set() const { return start >= 0 && end > start; }
    // " (0:02–0:05)": what a title holding the part ends with; empty when unset.
    QString title_suffix() const;
    // The same for a file name: " (0.02–0.05)", without the colons no Windows name may hold.
    QString file_suffix() const;
    // yt-dlp's --download-sections value: "*2-5".
    QString sections_argument() const;
    bool operator==(const VideoPart&) const = default;
};

// "1:02:03", "2:05" or "125" as seconds; empty for anything else.
std::optional<int> parse_part_time(const QString& text);
// Seconds as "m:ss", or "h:mm:ss" from an hour on.
QString part_time_text(int seconds);
// The part that the start and end texts name, or why they name none: a time that is no time, an
// end not after the start, or, when the video's length in seconds is known, a part that does not
// lie within it.
struct PartCheck {
    VideoPart part;
    QString problem; // empty when `part` is set
};
PartCheck check_video_part(const QString& start_text, const QString& end_text,
                           std::optional<int> video_length);

} // namespace vexlo
