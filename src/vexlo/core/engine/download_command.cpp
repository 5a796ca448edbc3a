#include "vexlo/core/engine/download_command.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/yt_dlp_option_names.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>
#include <optional>
#include <vector>

namespace vexlo {

namespace {

// The fields printed after each marker and the run's token (see download_command.h).
const QString PROGRESS_FIELDS =
    QStringLiteral("|%(progress.tmpfilename)j|%(progress.filename)j|%(progress._percent_str)s|"
                   "%(progress._downloaded_bytes_str)s|%(progress._total_bytes_str)s|%(progress._eta_str)s|"
                   "%(progress._speed_str)s");
const QString FILE_FIELDS = QStringLiteral("|%(filepath)j");
const QString NAME_FIELDS =
    QStringLiteral("|[%(filename)j,%(format_id)j,%(requested_formats.:.ext)j,%(requested_subtitles)j]");
const QString WROTE_FIELDS =
    QStringLiteral("|[%(requested_subtitles.:.filepath)j,%(thumbnails.:.filepath)j]");
const QString FORMAT_FIELDS = QStringLiteral("|[%(format_id)j,%(vcodec)j,%(fps)j,%(acodec)j,%(language)j]");

QString print_template(const QString& when, const QString& marker, const QString& token,
                       const QString& fields) {
    return when + QLatin1Char(':') + marker + token + fields;
}

// The file part every output template ends with.
const QString EXT_FIELD = QStringLiteral(".%(ext)s");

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

namespace download_command {

QString new_marker_token() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    QString token;
    for (const quint32 word : words)
        token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return token;
}

QStringList build(const EngineTools& tools, const DownloadRequest& request, const QString& marker_token) {
    // A "%" in the folder's name would be read by yt-dlp as a template field; doubled, it stays
    // literal. yt-dlp also expands a leading "~" (a full path never has one) and "$NAME"
    // (environment() leaves those names out of its environment).
    QString folder = QDir::toNativeSeparators(QFileInfo(request.destination).absoluteFilePath());
    folder.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // ffmpeg comes from the folder it was found in (the per-user engine folder may hold one).
    const QString ffmpeg_folder = tools.ffmpeg.isEmpty() ? tools.engine_dir : QFileInfo(tools.ffmpeg).path();
    QStringList command{
        tools.yt_dlp, QStringLiteral("--ignore-config"), QStringLiteral("--no-playlist"),
        QStringLiteral("--windows-filenames"), QStringLiteral("--newline"),
        // --print below makes yt-dlp quiet; this brings the progress lines back.
        QStringLiteral("--progress"), QStringLiteral("--ffmpeg-location"),
        QDir::toNativeSeparators(ffmpeg_folder), QStringLiteral("--progress-template"),
        print_template(QStringLiteral("download"), PROGRESS_MARKER, marker_token, PROGRESS_FIELDS),
        QStringLiteral("--print"),
        print_template(QStringLiteral("after_move"), FILE_MARKER, marker_token, FILE_FIELDS),
        QStringLiteral("--print"),
        print_template(QStringLiteral("video"), NAME_MARKER, marker_token, NAME_FIELDS),
        QStringLiteral("--print"),
        print_template(QStringLiteral("before_dl"), WROTE_MARKER, marker_token, WROTE_FIELDS),
        QStringLiteral("-o"),
        folder + QDir::separator() + name_template_with_part(request.choices.name_template, request.part)};
    if (!request.speed_limit.isEmpty())
        command << QStringLiteral("--limit-rate") << request.speed_limit;
    command << tools.yt_dlp_common_arguments();
    command << format_arguments(request, marker_token);
    command << choice_arguments(request);
    command << QStringLiteral("--") << request.url;
    return command;
}

QStringList format_arguments(const DownloadRequest& request, const QString& marker_token) {
    const QString audio_codec = audio_codec_for(request.file_mode);
    const bool video = audio_codec.isEmpty();
    const DownloadChoices& choices = request.choices;
    QStringList arguments;
    if (!video)
        arguments << QStringLiteral("-x") << QStringLiteral("--audio-format") << audio_codec
                  << QStringLiteral("--audio-quality") << QStringLiteral("0");
    const FormatPick& pick = request.pick;
    if (pick.is_set()) {
        // The picked formats, whatever the resolution and the preferences say. Audio formats
        // convert the picked audio track (a picked video's own sound when no track was picked).
        arguments << QStringLiteral("-f") << (video ? pick.selector() : pick.audio_selector());
        if (video)
            arguments << QStringLiteral("--merge-output-format") << QStringLiteral("mp4");
    } else if (video && choices.prefers_formats()) {
        arguments << QStringLiteral("-f")
                  << preferring_video_selector(request.resolution, choices.audio_language)
                  << QStringLiteral("-S") << format_sort(choices) << QStringLiteral("--merge-output-format")
                  << QStringLiteral("mp4");
    } else if (video) {
        arguments << QStringLiteral("-f") << video_selector(request.resolution);
    } else if (!choices.audio_language.isEmpty()) {
        arguments << QStringLiteral("-f")
                  << QStringLiteral("%1/ba/b").arg(language_audio(choices.audio_language));
    }
    if (pick.is_set() || choices.prefers_formats())
        arguments << QStringLiteral("--print")
                  << print_template(QStringLiteral("video"), FORMAT_MARKER, marker_token, FORMAT_FIELDS);
    return arguments;
}

QString language_audio(const QString& language) {
    // "de" takes "de", "de-DE" and the three-letter "deu" alike.
    return QStringLiteral("ba[language^=%1]").arg(language);
}

QString preferring_video_selector(const QString& resolution, const QString& language) {
    // The MP4 container is a sort preference here (see format_sort), not a filter: a preferred
    // codec that a site offers only in WebM still comes, merged into an MP4 file.
    const QString audio =
        language.isEmpty() ? QStringLiteral("ba") : QStringLiteral("(%1/ba)").arg(language_audio(language));
    if (resolution == QLatin1String("Best available"))
        return QStringLiteral("bv*+%1/b").arg(audio);
    const QString h = resolution.toLower().remove(QLatin1Char('p'));
    return QStringLiteral("bv*[height<=%1]+%2/b[height<=%1]/best").arg(h, audio);
}

QString format_sort(const DownloadChoices& choices) {
    // yt-dlp's names of the codecs in its sort order; the codec comes first, then the frame rate,
    // so that neither overrides the other, then MP4 video and M4A audio before other containers.
    static const QHash<QString, QString> codec_fields{{QStringLiteral("h264"), QStringLiteral("h264")},
                                                      {QStringLiteral("h265"), QStringLiteral("h265")},
                                                      {QStringLiteral("vp9"), QStringLiteral("vp9")},
                                                      {QStringLiteral("av1"), QStringLiteral("av01")}};
    QStringList fields;
    if (codec_fields.contains(choices.video_codec))
        fields << QStringLiteral("vcodec:") + codec_fields.value(choices.video_codec);
    if (choices.max_frame_rate > 0)
        fields << QStringLiteral("fps:%1").arg(choices.max_frame_rate);
    fields << QStringLiteral("ext:mp4:m4a");
    return fields.join(QLatin1Char(','));
}

QStringList choice_arguments(const DownloadRequest& request) {
    const DownloadChoices& choices = request.choices;
    const QString audio_codec = audio_codec_for(request.file_mode);
    const bool video = audio_codec.isEmpty();
    QStringList arguments;
    if (request.part.is_set())
        arguments << QStringLiteral("--download-sections") << request.part.sections_argument()
                  << QStringLiteral("--force-keyframes-at-cuts");
    if (choices.subtitles) {
        arguments << QStringLiteral("--write-subs");
        if (choices.auto_subtitles)
            arguments << QStringLiteral("--write-auto-subs");
        arguments << QStringLiteral("--sub-langs") << choices.subtitle_languages.trimmed()
                  << QStringLiteral("--convert-subs") << QStringLiteral("srt");
        // With --write-subs given, yt-dlp keeps the SRT files beside the video after embedding.
        if (choices.embed_subtitles && video)
            arguments << QStringLiteral("--embed-subs");
    }
    if (choices.embed_metadata)
        arguments << QStringLiteral("--embed-metadata");
    // A WAV file holds no picture: yt-dlp would fail the whole download after saving it.
    if (choices.embed_thumbnail && audio_codec != QLatin1String("wav"))
        arguments << QStringLiteral("--embed-thumbnail") << QStringLiteral("--convert-thumbnails")
                  << QStringLiteral("jpg");
    if (choices.embed_chapters)
        arguments << QStringLiteral("--embed-chapters");
    if (choices.remove_sponsors)
        arguments << QStringLiteral("--sponsorblock-remove") << QStringLiteral("sponsor");
    // The user's own options come last, before the end of the options; ones that would break the
    // job were refused when they were typed, and a queue file edited since is checked again
    // (refused, they are all left out).
    arguments << extra_options_arguments(
        choices.extra_options, QDir::toNativeSeparators(QFileInfo(request.destination).absoluteFilePath()));
    return arguments;
}

QString video_selector(const QString& resolution) {
    if (resolution == QLatin1String("Best available"))
        return QStringLiteral("bv*[ext=mp4]+ba[ext=m4a]/bv*+ba/b");
    const QString h = resolution.toLower().remove(QLatin1Char('p'));
    return QStringLiteral("bv*[height<=%1][ext=mp4]+ba[ext=m4a]/bv*[height<=%1]+ba/b[height<=%1]/best")
        .arg(h);
}

QProcessEnvironment environment(const EngineTools& tools, const QString& destination) {
    QProcessEnvironment env = tools._runtime_env();
    // What Python's expandvars reads as a variable: "$" then a word, or "${...}". ("%NAME%", which
    // it also reads on Windows, is covered by the doubled "%" of the output template.)
    static const QRegularExpression variable(QStringLiteral("\\$(\\w+)|\\$\\{([^}]*)\\}"));
    for (auto it = variable.globalMatch(destination); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (int group = 1; group <= 2; ++group) {
            if (match.capturedLength(group) > 0)
                env.remove(match.captured(group));
        }
    }
    return env;
}

} // namespace download_command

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
