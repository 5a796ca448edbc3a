/*
 * Moves download preferences to and from JSON, and turns picked formats and typed times into text
 * for yt-dlp. Saving and loading walk the same two key tables, so a flag or text entered there is
 * handled in both directions, while the integer frame rate is handled separately in each. Loading
 * is the strict side: values are read first, then those that fail their check fall back to
 * defaults. Picked ids pass through id_selector before they are joined, and typed times pass
 * through parse_part_time before check_video_part builds a part from them.
 */
#include "vexlo/core/store/download_choices.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/download_command.h"
#include "vexlo/core/value_helpers.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace vexlo {

namespace {

// The keys of the choices in options.json and queue.json.
const QString SUBTITLES_KEY = QStringLiteral("subtitles");
const QString LANGUAGES_KEY = QStringLiteral("subtitle_languages");
const QString AUTO_SUBTITLES_KEY = QStringLiteral("auto_subtitles");
const QString EMBED_SUBTITLES_KEY = QStringLiteral("embed_subtitles");
const QString EMBED_METADATA_KEY = QStringLiteral("embed_metadata");
const QString EMBED_THUMBNAIL_KEY = QStringLiteral("embed_thumbnail");
const QString EMBED_CHAPTERS_KEY = QStringLiteral("embed_chapters");
const QString SPONSORS_KEY = QStringLiteral("remove_sponsors");
const QString NAME_TEMPLATE_KEY = QStringLiteral("file_name");
const QString EXTRA_KEY = QStringLiteral("extra_options");
const QString VIDEO_CODEC_KEY = QStringLiteral("preferred_video_codec");
const QString FRAME_RATE_KEY = QStringLiteral("preferred_frame_rate");
const QString AUDIO_LANGUAGE_KEY = QStringLiteral("preferred_audio_language");

// Ties a JSON key to the bool it stands for. The key is held by address, so the table needs
// neither a copy nor an already constructed string.
struct FlagMember {
    const QString* key;
    bool DownloadChoices::*member;
};
// The size is written out and must equal the number of entries: a larger one would leave null
// pointers at the end, which both loops over the table would follow.
const std::array<FlagMember, 7> FLAGS{{
    {&SUBTITLES_KEY, &DownloadChoices::subtitles},
    {&AUTO_SUBTITLES_KEY, &DownloadChoices::auto_subtitles},
    {&EMBED_SUBTITLES_KEY, &DownloadChoices::embed_subtitles},
    {&EMBED_METADATA_KEY, &DownloadChoices::embed_metadata},
    {&EMBED_THUMBNAIL_KEY, &DownloadChoices::embed_thumbnail},
    {&EMBED_CHAPTERS_KEY, &DownloadChoices::embed_chapters},
    {&SPONSORS_KEY, &DownloadChoices::remove_sponsors},
}};

struct TextMember {
    const QString* key;
    QString DownloadChoices::*member;
};
const std::array<TextMember, 5> TEXTS{{
    {&LANGUAGES_KEY, &DownloadChoices::subtitle_languages},
    {&NAME_TEMPLATE_KEY, &DownloadChoices::name_template},
    {&EXTRA_KEY, &DownloadChoices::extra_options},
    {&VIDEO_CODEC_KEY, &DownloadChoices::video_codec},
    {&AUDIO_LANGUAGE_KEY, &DownloadChoices::audio_language},
}};

} // namespace

// Members come out in table order, flags before texts, with the frame rate last. With just
// subtitles on and a limit of 60, that is "subtitles": true, then "preferred_frame_rate": 60.
void DownloadChoices::append_to(OrderedMembers& members) const {
    // A default-constructed object is the yardstick, so changing a default in the struct also
    // changes what files that leave out the key mean.
    const DownloadChoices defaults;
    for (const FlagMember& flag : FLAGS) {
        if (this->*flag.member != defaults.*flag.member)
            members.append({*flag.key, this->*flag.member});
    }
    for (const TextMember& text : TEXTS) {
        if (this->*text.member != defaults.*text.member)
            members.append({*text.key, this->*text.member});
    }
    if (max_frame_rate != defaults.max_frame_rate)
        members.append({FRAME_RATE_KEY, max_frame_rate});
}

DownloadChoices choices_from_json(const QJsonObject& object) {
    DownloadChoices choices;
    for (const FlagMember& flag : FLAGS) {
        const QJsonValue value = object.value(*flag.key);
        if (value.isBool())
            choices.*flag.member = value.toBool();
    }
    for (const TextMember& text : TEXTS) {
        const QJsonValue value = object.value(*text.key);
        if (value.isString())
            choices.*text.member = value.toString();
    }
    // A file edited by hand may name a template or options the window refuses: those stay out.
    if (!name_template_problem(choices.name_template).isEmpty())
        choices.name_template = DEFAULT_NAME_TEMPLATE;
    // One refused option drops the whole text; the rest of it is not kept.
    if (!extra_options_problem(choices.extra_options).isEmpty())
        choices.extra_options.clear();
    // A blank list counts as none, but other text is kept as written, outer spaces included.
    if (choices.subtitle_languages.trimmed().isEmpty())
        choices.subtitle_languages = DEFAULT_SUBTITLE_LANGUAGES;
    // Preferences the window does not offer stay out as well.
    const auto offered = [](const QList<PreferenceChoice>& list, const QString& key) {
        return std::any_of(list.begin(), list.end(), [&](const PreferenceChoice& c) { return c.key == key; });
    };
    // The empty key is the "Any" entry, so an unset codec passes. The comparison is
    // case-sensitive: "H264" is cleared.
    if (!offered(video_codec_preferences(), choices.video_codec))
        choices.video_codec.clear();
    // toInt gives 0 for a missing key, for text such as "60" and for a fraction such as 29.97,
    // which all leave the limit unset.
    const int fps = object.value(FRAME_RATE_KEY).toInt(0);
    if (fps > 0 && offered(frame_rate_preferences(), QString::number(fps)))
        choices.max_frame_rate = fps;
    if (!is_language_code(choices.audio_language))
        choices.audio_language.clear();
    return choices;
}

// These keys are what the files hold, so renaming one makes choices_from_json clear a preference
// saved under the old name.
const QList<PreferenceChoice>& video_codec_preferences() {
    static const QList<PreferenceChoice> codecs{{QString(), QStringLiteral("Any")},
                                                {QStringLiteral("h264"), QStringLiteral("H.264")},
                                                {QStringLiteral("h265"), QStringLiteral("H.265")},
                                                {QStringLiteral("vp9"), QStringLiteral("VP9")},
                                                {QStringLiteral("av1"), QStringLiteral("AV1")}};
    return codecs;
}

const QList<PreferenceChoice>& frame_rate_preferences() {
    static const QList<PreferenceChoice> rates{{QString(), QStringLiteral("Any")},
                                               {QStringLiteral("30"), QStringLiteral("Up to 30 fps")},
                                               {QStringLiteral("60"), QStringLiteral("Up to 60 fps")}};
    return rates;
}

bool is_language_code(const QString& text) {
    // A code and its subtags, nothing that could end or extend yt-dlp's format filter it goes into.
    static const QRegularExpression code(QStringLiteral("\\A(?:[A-Za-z]{2,3}(?:-[A-Za-z0-9]{1,8})*)?\\z"));
    return code.match(text).hasMatch();
}

// An empty id does not fit. Keeping quotes and brackets out matters because id_selector puts the
// id between single quotes without escaping it.
bool FormatPick::fits(const QString& format_id) {
    static const QRegularExpression id(QStringLiteral("\\A[A-Za-z0-9_.=-]{1,64}\\z"));
    return id.match(format_id).hasMatch();
}

QString FormatPick::id_selector(const QString& format_id) {
    // yt-dlp joins the pieces of a word between its operators ("/", "+", ",", "(", ")", "[") into
    // one name and reads that name as a format id unless it is one of its own words: "all",
    // "mergeall", best or worst with their suffixes ("bv*", "wa", "b.2") or an extension it knows.
    // None of those is all digits or holds a "-". Every other id is asked for through a filter on
    // the id, in quotes, which compares it whole (a "=" or "." in it stays part of the id).
    static const QRegularExpression plain(
        QStringLiteral("\\A(?:[0-9]+|[A-Za-z0-9_.=]*-[A-Za-z0-9_.=-]*)\\z"));
    // "137" passes as digits and "140-1" through its hyphen; "hls_720" has neither form and
    // becomes "b*[format_id='hls_720']".
    if (plain.match(format_id).hasMatch())
        return format_id;
    return QStringLiteral("b*[format_id='%1']").arg(format_id);
}

QString FormatPick::ids_text() const {
    QStringList ids;
    for (const QString& id : {video_id, audio_id}) {
        if (!id.isEmpty())
            ids << id;
    }
    return ids.join(QLatin1Char('+'));
}

// Each id is wrapped on its own before joining: "137" with "mp4a" gives
// "137+b*[format_id='mp4a']". With neither set the result is empty.
QString FormatPick::selector() const {
    QStringList ids;
    for (const QString& id : {video_id, audio_id}) {
        if (!id.isEmpty())
            ids << id_selector(id);
    }
    return ids.join(QLatin1Char('+'));
}

// At least one id must be set: with both empty this returns a filter on an empty id, not the empty
// text that selector() gives.
QString FormatPick::audio_selector() const {
    return id_selector(audio_id.isEmpty() ? video_id : audio_id);
}

QString known_resolution(const QString& label) {
    return RESOLUTION_OPTIONS.contains(label) ? label : AppSettings().preferred_resolution;
}

std::optional<int> parse_part_time(const QString& text) {
    // Seconds, "m:ss" or "h:mm:ss"; a number too long for a day's worth of hours is none.
    static const QRegularExpression form(
        QStringLiteral("^(?:(\\d{1,6})|(\\d{1,4}):([0-5]\\d)|(\\d{1,3}):([0-5]\\d):([0-5]\\d))$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // Groups outside the matching alternative have length 0, so groups 1 and 2 tell the three
    // forms apart. The digit limits keep the sums well inside an int.
    if (match.capturedLength(1) > 0)
        return match.captured(1).toInt();
    // Minutes may pass 59 in this form: "90:00" is 5400 seconds, while "1:75" was already refused
    // by the pattern.
    if (match.capturedLength(2) > 0)
        return match.captured(2).toInt() * 60 + match.captured(3).toInt();
    return match.captured(4).toInt() * 3600 + match.captured(5).toInt() * 60 + match.captured(6).toInt();
}

QString part_time_text(int seconds) {
    // A part may start at the very beginning, which the duration rule calls unknown.
    return seconds > 0 ? format_duration(seconds) : QStringLiteral("0:00");
}

// Checks run from the texts to their order to the video's length, and the first failure is the one
// reported.
PartCheck check_video_part(const QString& start_text, const QString& end_text,
                           std::optional<int> video_length) {
    const std::optional<int> start = parse_part_time(start_text);
    const std::optional<int> end = parse_part_time(end_text);
    if (!start)
        return {{}, QStringLiteral("Start time: write it as h:mm:ss, m:ss or seconds.")};
    if (!end)
        return {{}, QStringLiteral("End time: write it as h:mm:ss, m:ss or seconds.")};
    if (*end <= *start)
        return {{}, QStringLiteral("The end time must come after the start time.")};
    // A missing or zero length counts as unknown and skips both limits.
    if (video_length && *video_length > 0) {
        const QString length = part_time_text(*video_length);
        // Tested before the end, since a start past the video puts the end past it too and the
        // message should name the start. For a length of 100, start 100 is refused but end 100 is
        // allowed.
        if (*start >= *video_length)
            return {{}, QStringLiteral("The video is %1 long: the part must start before %1.").arg(length)};
        if (*end > *video_length)
            return {{}, QStringLiteral("The video is %1 long: the end time can be %1 at most.").arg(length)};
    }
    return {VideoPart{*start, *end}, QString()};
}

QString VideoPart::title_suffix() const {
    if (!is_set())
        return QString();
    return QStringLiteral(" (%1\u2013%2)").arg(part_time_text(start), part_time_text(end));
}

// Built from the title's suffix, so the two differ only in the colons: "1:02:03" becomes
// "1.02.03".
QString VideoPart::file_suffix() const {
    return title_suffix().replace(QLatin1Char(':'), QLatin1Char('.'));
}

// The leading "*" marks a time range for yt-dlp, not a chapter pattern. Callers check is_set()
// first, as an unset part would give "*-1--1".
QString VideoPart::sections_argument() const {
    return QStringLiteral("*%1-%2").arg(start).arg(end);
}

} // namespace vexlo
