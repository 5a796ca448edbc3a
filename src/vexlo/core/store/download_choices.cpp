#include "vexlo/core/store/download_choices.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/store/yt_dlp_option_names.h"
#include "vexlo/core/value_helpers.h"

#include <QDir>

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <vector>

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

const QString EXT_FIELD = QStringLiteral(".%(ext)s");

struct FlagMember {
    const QString* key;
    bool DownloadChoices::*member;
};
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

// What the value of an accepted option may be. No accepted option's value names a program, and
// only the archive's names a file, one kept in the download folder; where yt-dlp makes the value
// part of a file's name or an address, the form keeps out anything a path is made of.
enum class ValueForm {
    None,    // the option takes no value
    Text,    // any text: a format selector, a filter, a header, a language pattern
    Plain,   // numbers, sizes, rates, dates, choices and lists of them: "50K", "all,-preview"
    Formats, // container names: "mp4", "webm>mkv/mp4"
    Proxy,   // a proxy's address, or empty for none
    Address, // an IP address, or a block of them
    Archive, // a plain file name, placed in the download folder
};

struct AllowedOption {
    QStringList names; // the long name and its aliases
    QChar letter;      // the one-letter form, or none
    ValueForm value;
};

// The only options the user's own may hold: choices of format, subtitles, embedding,
// SponsorBlock, post-processing into other containers, rates, retries, pauses, network and geo
// settings, and which videos to take. Everything else is refused, named: options that run a
// program (--exec, --downloader, --ffmpeg-location, --postprocessor-args, --netrc-cmd, plugins,
// --alias), write outside the download folder (-o, -P, --print-to-file, --cache-dir,
// --split-chapters, --write-pages), rewrite a file of the user's (--cookies: Vexlo has its own
// cookies setting, which hands yt-dlp a private copy), read settings or links from elsewhere
// (--config-locations, --batch-file, --load-info-json, --extractor-args), or change what Vexlo
// reads back (--print, -j, --print-json, --dump-*, --quiet, --verbose, --simulate, --newline,
// --progress-template, --ignore-errors, --no-windows-filenames, --yes-playlist).
//
// --download-archive is accepted with a plain file name only, and the archive is kept in the
// download folder: yt-dlp would otherwise write it wherever it runs from or at any path typed,
// appending to whatever file is there.
const std::vector<AllowedOption>& allowed_options() {
    using V = ValueForm;
    static const std::vector<AllowedOption> options = {
        // Formats.
        {{QStringLiteral("--format")}, QLatin1Char('f'), V::Text},
        {{QStringLiteral("--format-sort")}, QLatin1Char('S'), V::Text},
        {{QStringLiteral("--format-sort-force"), QStringLiteral("--S-force")}, {}, V::None},
        {{QStringLiteral("--no-format-sort-force")}, {}, V::None},
        {{QStringLiteral("--video-multistreams")}, {}, V::None},
        {{QStringLiteral("--no-video-multistreams")}, {}, V::None},
        {{QStringLiteral("--audio-multistreams")}, {}, V::None},
        {{QStringLiteral("--no-audio-multistreams")}, {}, V::None},
        {{QStringLiteral("--prefer-free-formats")}, {}, V::None},
        {{QStringLiteral("--no-prefer-free-formats")}, {}, V::None},
        {{QStringLiteral("--check-formats")}, {}, V::None},
        {{QStringLiteral("--check-all-formats")}, {}, V::None},
        {{QStringLiteral("--no-check-formats")}, {}, V::None},
        {{QStringLiteral("--merge-output-format")}, {}, V::Formats},
        // Subtitles and embedding.
        {{QStringLiteral("--write-subs"), QStringLiteral("--write-srt")}, {}, V::None},
        {{QStringLiteral("--no-write-subs"), QStringLiteral("--no-write-srt")}, {}, V::None},
        {{QStringLiteral("--write-auto-subs"), QStringLiteral("--write-automatic-subs")}, {}, V::None},
        {{QStringLiteral("--no-write-auto-subs"), QStringLiteral("--no-write-automatic-subs")}, {}, V::None},
        {{QStringLiteral("--sub-format")}, {}, V::Formats},
        {{QStringLiteral("--sub-langs"), QStringLiteral("--srt-langs")}, {}, V::Text},
        {{QStringLiteral("--convert-subs"), QStringLiteral("--convert-sub"),
          QStringLiteral("--convert-subtitles")},
         {},
         V::Formats},
        {{QStringLiteral("--embed-subs")}, {}, V::None},
        {{QStringLiteral("--no-embed-subs")}, {}, V::None},
        {{QStringLiteral("--embed-thumbnail")}, {}, V::None},
        {{QStringLiteral("--no-embed-thumbnail")}, {}, V::None},
        {{QStringLiteral("--convert-thumbnails")}, {}, V::Formats},
        {{QStringLiteral("--embed-metadata"), QStringLiteral("--add-metadata")}, {}, V::None},
        {{QStringLiteral("--no-embed-metadata"), QStringLiteral("--no-add-metadata")}, {}, V::None},
        {{QStringLiteral("--embed-chapters"), QStringLiteral("--add-chapters")}, {}, V::None},
        {{QStringLiteral("--no-embed-chapters"), QStringLiteral("--no-add-chapters")}, {}, V::None},
        {{QStringLiteral("--embed-info-json")}, {}, V::None},
        {{QStringLiteral("--no-embed-info-json")}, {}, V::None},
        // Files beside the video, named after it in the download folder.
        {{QStringLiteral("--write-description")}, {}, V::None},
        {{QStringLiteral("--no-write-description")}, {}, V::None},
        {{QStringLiteral("--write-info-json")}, {}, V::None},
        {{QStringLiteral("--no-write-info-json")}, {}, V::None},
        {{QStringLiteral("--clean-info-json"), QStringLiteral("--clean-infojson")}, {}, V::None},
        {{QStringLiteral("--no-clean-info-json"), QStringLiteral("--no-clean-infojson")}, {}, V::None},
        {{QStringLiteral("--write-comments"), QStringLiteral("--get-comments")}, {}, V::None},
        {{QStringLiteral("--no-write-comments"), QStringLiteral("--no-get-comments")}, {}, V::None},
        {{QStringLiteral("--write-thumbnail")}, {}, V::None},
        {{QStringLiteral("--no-write-thumbnail")}, {}, V::None},
        {{QStringLiteral("--write-all-thumbnails")}, {}, V::None},
        {{QStringLiteral("--output-na-placeholder")}, {}, V::Text}, // yt-dlp cleans it like any field
        {{QStringLiteral("--mtime")}, {}, V::None},
        {{QStringLiteral("--no-mtime")}, {}, V::None},
        {{QStringLiteral("--xattrs"), QStringLiteral("--xattr")}, {}, V::None},
        // Post-processing.
        {{QStringLiteral("--extract-audio")}, QLatin1Char('x'), V::None},
        {{QStringLiteral("--audio-format")}, {}, V::Formats},
        {{QStringLiteral("--audio-quality")}, {}, V::Plain},
        {{QStringLiteral("--remux-video")}, {}, V::Formats},
        {{QStringLiteral("--recode-video")}, {}, V::Formats},
        {{QStringLiteral("--keep-video")}, QLatin1Char('k'), V::None},
        {{QStringLiteral("--no-keep-video")}, {}, V::None},
        {{QStringLiteral("--fixup")}, {}, V::Plain},
        {{QStringLiteral("--remove-chapters")}, {}, V::Text},
        {{QStringLiteral("--no-remove-chapters")}, {}, V::None},
        {{QStringLiteral("--force-keyframes-at-cuts")}, {}, V::None},
        {{QStringLiteral("--no-force-keyframes-at-cuts")}, {}, V::None},
        // SponsorBlock, from its usual server (--sponsorblock-api stays out).
        {{QStringLiteral("--sponsorblock-mark")}, {}, V::Plain},
        {{QStringLiteral("--sponsorblock-remove")}, {}, V::Plain},
        {{QStringLiteral("--sponsorblock-chapter-title")}, {}, V::Text},
        {{QStringLiteral("--no-sponsorblock")}, {}, V::None},
        // Rates, retries and pauses.
        {{QStringLiteral("--limit-rate"), QStringLiteral("--rate-limit")}, QLatin1Char('r'), V::Plain},
        {{QStringLiteral("--throttled-rate")}, {}, V::Plain},
        {{QStringLiteral("--retries")}, QLatin1Char('R'), V::Plain},
        {{QStringLiteral("--file-access-retries")}, {}, V::Plain},
        {{QStringLiteral("--fragment-retries")}, {}, V::Plain},
        {{QStringLiteral("--extractor-retries")}, {}, V::Plain},
        {{QStringLiteral("--retry-sleep")}, {}, V::Plain},
        {{QStringLiteral("--concurrent-fragments")}, QLatin1Char('N'), V::Plain},
        {{QStringLiteral("--skip-unavailable-fragments"),
          QStringLiteral("--no-abort-on-unavailable-fragments")},
         {},
         V::None},
        {{QStringLiteral("--abort-on-unavailable-fragments"),
          QStringLiteral("--no-skip-unavailable-fragments")},
         {},
         V::None},
        {{QStringLiteral("--buffer-size")}, {}, V::Plain},
        {{QStringLiteral("--resize-buffer")}, {}, V::None},
        {{QStringLiteral("--no-resize-buffer")}, {}, V::None},
        {{QStringLiteral("--http-chunk-size")}, {}, V::Plain},
        {{QStringLiteral("--hls-use-mpegts")}, {}, V::None},
        {{QStringLiteral("--no-hls-use-mpegts")}, {}, V::None},
        {{QStringLiteral("--sleep-requests")}, {}, V::Plain},
        {{QStringLiteral("--sleep-interval"), QStringLiteral("--min-sleep-interval")}, {}, V::Plain},
        {{QStringLiteral("--max-sleep-interval")}, {}, V::Plain},
        {{QStringLiteral("--sleep-subtitles")}, {}, V::Plain},
        // Network and geo settings.
        {{QStringLiteral("--proxy")}, {}, V::Proxy},
        {{QStringLiteral("--socket-timeout")}, {}, V::Plain},
        {{QStringLiteral("--source-address")}, {}, V::Address},
        {{QStringLiteral("--force-ipv4")}, QLatin1Char('4'), V::None},
        {{QStringLiteral("--force-ipv6")}, QLatin1Char('6'), V::None},
        {{QStringLiteral("--user-agent")}, {}, V::Text},
        {{QStringLiteral("--referer")}, {}, V::Text},
        {{QStringLiteral("--add-headers")}, {}, V::Text},
        {{QStringLiteral("--legacy-server-connect")}, {}, V::None},
        {{QStringLiteral("--geo-verification-proxy")}, {}, V::Proxy},
        {{QStringLiteral("--geo-bypass")}, {}, V::None},
        {{QStringLiteral("--no-geo-bypass")}, {}, V::None},
        {{QStringLiteral("--geo-bypass-country")}, {}, V::Plain},
        {{QStringLiteral("--geo-bypass-ip-block")}, {}, V::Address},
        // Which videos to take.
        {{QStringLiteral("--match-filters"), QStringLiteral("--match-filter")}, {}, V::Text},
        {{QStringLiteral("--no-match-filters"), QStringLiteral("--no-match-filter")}, {}, V::None},
        {{QStringLiteral("--min-filesize")}, {}, V::Plain},
        {{QStringLiteral("--max-filesize")}, {}, V::Plain},
        {{QStringLiteral("--date")}, {}, V::Plain},
        {{QStringLiteral("--datebefore")}, {}, V::Plain},
        {{QStringLiteral("--dateafter")}, {}, V::Plain},
        {{QStringLiteral("--age-limit")}, {}, V::Plain},
        {{QStringLiteral("--no-playlist")}, {}, V::None},
        {{QStringLiteral("--max-downloads")}, {}, V::Plain},
        {{QStringLiteral("--download-archive")}, {}, V::Archive},
        {{QStringLiteral("--no-download-archive")}, {}, V::None},
    };
    return options;
}

bool value_fits(ValueForm form, const QString& value) {
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9.,:;=+*_-]+\\z"));
    static const QRegularExpression formats(QStringLiteral("\\A[A-Za-z0-9]+(?:[>/][A-Za-z0-9]+)*\\z"));
    static const QRegularExpression proxy(
        QStringLiteral("\\A(?:(?:https?|socks4a?|socks5h?)://[^\\s\\\\]+)?\\z"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression address(QStringLiteral("\\A[0-9A-Fa-f.:]+(?:/[0-9]{1,3})?\\z"));
    // No folder, no drive or stream (":"), nothing yt-dlp expands ("~", "$"), no leading space.
    static const QRegularExpression archive(QStringLiteral("\\A[^\\s/\\\\:~$.][^/\\\\:$]*\\z"));
    switch (form) {
    case ValueForm::None:
    case ValueForm::Text:
        return true;
    case ValueForm::Plain:
        return plain.match(value).hasMatch();
    case ValueForm::Formats:
        return formats.match(value).hasMatch();
    case ValueForm::Proxy:
        return proxy.match(value).hasMatch();
    case ValueForm::Address:
        return address.match(value).hasMatch();
    case ValueForm::Archive:
        return archive.match(value).hasMatch() && !value.contains(QChar(0));
    }
    return false;
}

// The accepted option a long name stands for, as yt-dlp resolves it: an exact name is that
// option; otherwise the word must begin names of one option alone (its aliases count as one), and
// never the name of an option not accepted. Null when refused.
const AllowedOption* long_option(const QString& name) {
    const auto owner = [](const QString& long_name) -> const AllowedOption* {
        for (const AllowedOption& option : allowed_options()) {
            if (option.names.contains(long_name))
                return &option;
        }
        return nullptr;
    };
    if (const AllowedOption* exact = owner(name))
        return exact;
    if (yt_dlp_long_option_names().contains(name))
        return nullptr;
    const AllowedOption* found = nullptr;
    for (const QString& long_name : yt_dlp_long_option_names()) {
        if (!long_name.startsWith(name))
            continue;
        const AllowedOption* option = owner(long_name);
        if (!option || (found && found != option))
            return nullptr;
        found = option;
    }
    return found;
}

const AllowedOption* letter_option(QChar letter) {
    for (const AllowedOption& option : allowed_options()) {
        if (!option.letter.isNull() && option.letter == letter)
            return &option;
    }
    return nullptr;
}

// The user's words read as yt-dlp's option parser reads them: the names refused, the words that
// are neither an option nor an option's value (yt-dlp would take each as one more link to
// download), and the words to hand yt-dlp (with the archive's name placed in `folder`).
struct ExtraOptions {
    QStringList refused;
    QStringList strays;
    QStringList arguments;
};

ExtraOptions read_extra_options(const QString& text, const QString& folder) {
    ExtraOptions read;
    const QStringList words = split_extra_options(text);
    // A value taken by an option: the rest of its word, or else the next word, whatever it holds.
    // `name` is named when refused; `spelled` is handed to yt-dlp.
    const auto take_value = [&](const AllowedOption& option, const QString& name, const QString& spelled,
                                std::optional<QString> attached, qsizetype& i) {
        if (!attached) {
            if (i + 1 >= words.size()) {
                read.refused << name; // yt-dlp would stop: the option needs a value
                return;
            }
            attached = words.at(++i);
        }
        if (!value_fits(option.value, *attached)) {
            read.refused << name;
            return;
        }
        if (option.value == ValueForm::Archive) {
            read.arguments << option.names.first()
                           << QDir::toNativeSeparators(QDir(folder).filePath(*attached));
            return;
        }
        read.arguments << spelled << *attached;
    };
    // Whether the last word starting with "-" was refused: the words after it may be its values
    // (its own table is not known here), so they are not named too; the refusal already leaves
    // every word out.
    bool after_refusal = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        const QString start = word.trimmed();
        const qsizetype refused_before = read.refused.size();
        if (!start.startsWith(QLatin1Char('-'))) {
            // yt-dlp reads such a word as another link, downloaded by this job as if it were the
            // job's own: links belong into the URL box.
            if (!after_refusal)
                read.strays << word;
            continue; // the words after it still follow the refused option, if any
        }
        if (start != word || start == QLatin1String("-") || start == QLatin1String("--")) {
            // Space before an option hides it from a check that reads the start; "--" ends the
            // options, so what follows would be read as links.
            read.refused << word;
        } else if (word.startsWith(QLatin1String("--"))) {
            const qsizetype equals = word.indexOf(QLatin1Char('='));
            const QString name = equals < 0 ? word : word.left(equals);
            const AllowedOption* option = name.size() > 2 ? long_option(name) : nullptr;
            // A beginning is handed on as the whole name, so that no option a later yt-dlp adds
            // can make it mean another.
            const QString spelled = !option || option->names.contains(name) ? name : option->names.first();
            if (!option) {
                read.refused << name;
            } else if (option->value == ValueForm::None) {
                if (equals < 0)
                    read.arguments << spelled;
                else
                    read.refused << name; // yt-dlp stops at a value given to an option without one
            } else {
                take_value(*option, name, spelled,
                           equals < 0 ? std::nullopt : std::optional<QString>(word.mid(equals + 1)), i);
            }
        } else {
            // One-letter options together ("-xk"); a letter that takes a value ends them, the
            // rest of the word being its value.
            for (qsizetype at = 1; at < word.size(); ++at) {
                const QChar letter = word.at(at);
                const QString name = QStringLiteral("-") + letter;
                const AllowedOption* option = letter_option(letter);
                if (!option) {
                    read.refused << (letter.isSpace() ? word : name);
                    break;
                }
                if (option->value == ValueForm::None) {
                    read.arguments << name;
                    continue;
                }
                take_value(*option, name, name,
                           at + 1 < word.size() ? std::optional<QString>(word.mid(at + 1)) : std::nullopt, i);
                break;
            }
        }
        after_refusal = read.refused.size() > refused_before;
    }
    read.refused.removeDuplicates();
    read.strays.removeDuplicates();
    if (!read.refused.isEmpty() || !read.strays.isEmpty())
        read.arguments.clear();
    return read;
}

} // namespace

void DownloadChoices::append_to(OrderedMembers& members) const {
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
    if (!extra_options_problem(choices.extra_options).isEmpty())
        choices.extra_options.clear();
    if (choices.subtitle_languages.trimmed().isEmpty())
        choices.subtitle_languages = DEFAULT_SUBTITLE_LANGUAGES;
    // Preferences the window does not offer stay out as well.
    const auto offered = [](const QList<PreferenceChoice>& list, const QString& key) {
        return std::any_of(list.begin(), list.end(), [&](const PreferenceChoice& c) { return c.key == key; });
    };
    if (!offered(video_codec_preferences(), choices.video_codec))
        choices.video_codec.clear();
    const int fps = object.value(FRAME_RATE_KEY).toInt(0);
    if (fps > 0 && offered(frame_rate_preferences(), QString::number(fps)))
        choices.max_frame_rate = fps;
    if (!is_language_code(choices.audio_language))
        choices.audio_language.clear();
    return choices;
}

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

QString FormatPick::selector() const {
    QStringList ids;
    for (const QString& id : {video_id, audio_id}) {
        if (!id.isEmpty())
            ids << id_selector(id);
    }
    return ids.join(QLatin1Char('+'));
}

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
    if (match.capturedLength(1) > 0)
        return match.captured(1).toInt();
    if (match.capturedLength(2) > 0)
        return match.captured(2).toInt() * 60 + match.captured(3).toInt();
    return match.captured(4).toInt() * 3600 + match.captured(5).toInt() * 60 + match.captured(6).toInt();
}

QString part_time_text(int seconds) {
    // A part may start at the very beginning, which the duration rule calls unknown.
    return seconds > 0 ? format_duration(seconds) : QStringLiteral("0:00");
}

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
    if (video_length && *video_length > 0) {
        const QString length = part_time_text(*video_length);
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

QString VideoPart::file_suffix() const {
    return title_suffix().replace(QLatin1Char(':'), QLatin1Char('.'));
}

QString VideoPart::sections_argument() const {
    return QStringLiteral("*%1-%2").arg(start).arg(end);
}

QString name_template_problem(const QString& name_template) {
    const QString name = name_template.trimmed();
    if (name.isEmpty() || name == EXT_FIELD)
        return QStringLiteral("The file name is empty.");
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('~')) || drive.match(name).hasMatch())
        return QStringLiteral("The file name cannot be an absolute path.");
    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    const QStringList pieces = name.split(separator);
    if (pieces.contains(QStringLiteral("..")))
        return QStringLiteral("The file name cannot name a folder above the download folder.");
    if (pieces.size() > 1)
        return QStringLiteral(
            "The file name cannot name a folder: downloads are saved in the download folder.");
    if (!name.endsWith(EXT_FIELD))
        return QStringLiteral("The file name must end with .%(ext)s, the file's type.");
    static const QRegularExpression nothing(QStringLiteral("\\A[\\s.]*\\z"));
    if (nothing.match(name.chopped(EXT_FIELD.size())).hasMatch())
        return QStringLiteral("The file name is empty.");
    return QString();
}

QString name_template_with_part(const QString& name_template, const VideoPart& part) {
    if (!part.is_set())
        return name_template;
    // The suffix is literal text: a "%" in it would be read as a field (it holds none).
    QString name = name_template;
    const QString suffix = part.file_suffix();
    if (name.endsWith(EXT_FIELD))
        return name.insert(name.size() - EXT_FIELD.size(), suffix);
    return name + suffix;
}

QString example_file_name(const QString& name_template, const QString& title, const QString& video_id,
                          const QString& ext) {
    // "%%", or "%(name)" with its flags, width, precision and conversion.
    static const QRegularExpression field(
        QStringLiteral("%(?:%|\\(([^)]*)\\)[-#0+ ]*\\d*(?:\\.(\\d+))?([diouxXeEfFgGcrsBalqDSUj]))"));
    QString out;
    qsizetype at = 0;
    for (auto it = field.globalMatch(name_template); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += name_template.mid(at, match.capturedStart() - at);
        at = match.capturedEnd();
        if (match.captured(0) == QLatin1String("%%")) {
            out += QLatin1Char('%');
            continue;
        }
        const QString name = match.captured(1);
        QString value = name == QLatin1String("title") ? title
                        : name == QLatin1String("id")  ? video_id
                        : name == QLatin1String("ext") ? ext
                                                       : QString();
        if (value.isEmpty())
            value = QStringLiteral("NA");
        if (match.capturedLength(2) > 0) {
            const int precision = match.captured(2).toInt();
            if (match.captured(3) == QLatin1String("B")) {
                // A byte count: whole UTF-8 characters only.
                QByteArray bytes = value.toUtf8();
                while (bytes.size() > precision) {
                    value.chop(1);
                    bytes = value.toUtf8();
                }
            } else {
                value = value.left(precision);
            }
        }
        // yt-dlp keeps a field from naming a folder.
        value.replace(QLatin1Char('/'), QChar(0x29F8));
        out += value;
    }
    out += name_template.mid(at);
    return out;
}

QStringList split_extra_options(const QString& text) {
    // As a shell splits words, without expanding anything: 'single' and "double" quotes group,
    // and a backslash keeps the quote, space or backslash after it literal (any other backslash,
    // as in a Windows path, stays as typed).
    QStringList words;
    QString word;
    bool in_word = false;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (quote == QLatin1Char('\'')) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (quote == QLatin1Char('"')) {
            if (c == quote) {
                quote = QChar();
            } else if (c == QLatin1Char('\\') && (next == QLatin1Char('"') || next == QLatin1Char('\\'))) {
                word += next;
                ++i;
            } else {
                word += c;
            }
        } else if (c.isSpace()) {
            if (in_word)
                words << word;
            word.clear();
            in_word = false;
        } else {
            in_word = true;
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quote = c;
            } else if (c == QLatin1Char('\\') && (next == QLatin1Char('"') || next == QLatin1Char('\'') ||
                                                  next == QLatin1Char('\\') || next.isSpace())) {
                word += next;
                ++i;
            } else {
                word += c;
            }
        }
    }
    if (in_word)
        words << word;
    return words;
}

QString extra_options_problem(const QString& text) {
    const ExtraOptions read = read_extra_options(text, QString());
    QStringList sentences;
    if (!read.refused.isEmpty())
        sentences << QStringLiteral("These options cannot be used here: %1. They change where files go or "
                                    "what Vexlo reads back from yt-dlp, or bring in commands, links or "
                                    "settings from elsewhere.")
                         .arg(read.refused.join(QStringLiteral(", ")));
    if (read.strays.size() == 1)
        sentences << QStringLiteral("%1 is not a yt-dlp option; put links into the URL box.")
                         .arg(read.strays.constFirst());
    else if (!read.strays.isEmpty())
        sentences << QStringLiteral("%1 are not yt-dlp options; put links into the URL box.")
                         .arg(read.strays.join(QStringLiteral(", ")));
    return sentences.join(QLatin1Char(' '));
}

QStringList extra_options_arguments(const QString& text, const QString& folder) {
    return read_extra_options(text, folder).arguments;
}

} // namespace vexlo
