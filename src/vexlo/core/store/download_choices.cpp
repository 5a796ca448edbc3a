#include "vexlo/core/store/download_choices.h"

#include "vexlo/core/value_helpers.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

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
const std::array<TextMember, 3> TEXTS{{
    {&LANGUAGES_KEY, &DownloadChoices::subtitle_languages},
    {&NAME_TEMPLATE_KEY, &DownloadChoices::name_template},
    {&EXTRA_KEY, &DownloadChoices::extra_options},
}};

// yt-dlp's options that change what Vexlo reads back from it or where the files go, and those that
// bring in commands, links, code or settings from elsewhere.
const QStringList REFUSED_LONG = {
    QStringLiteral("--print"),
    QStringLiteral("--print-to-file"),
    QStringLiteral("--progress-template"),
    QStringLiteral("--output"),
    QStringLiteral("--paths"),
    QStringLiteral("--quiet"),
    QStringLiteral("--no-progress"),
    QStringLiteral("--simulate"),
    QStringLiteral("--exec"),
    QStringLiteral("--exec-before-download"),
    QStringLiteral("--batch-file"),
    QStringLiteral("--config-locations"),
    QStringLiteral("--config-location"),
    QStringLiteral("--load-info-json"),
    QStringLiteral("--load-info"),
    QStringLiteral("--netrc-cmd"),
    QStringLiteral("--plugin-dirs"),
};
// Their one-letter forms: -O is --print, -o --output, -P --paths, -q --quiet, -s --simulate, -a
// --batch-file.
const QString REFUSED_SHORT = QStringLiteral("OoPqsa");
// One-letter options that take a value: in "-fbest" what follows the letter is the value.
const QString SHORT_WITH_VALUE = QStringLiteral("fSoPrRNaup2IOt");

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
    return choices;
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
    static const QRegularExpression nothing(QStringLiteral("^[\\s.]*$"));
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
    QStringList refused;
    for (const QString& word : split_extra_options(text)) {
        if (word == QLatin1String("--")) {
            refused << word; // what follows would be read as links
        } else if (word.startsWith(QLatin1String("--"))) {
            // yt-dlp takes any unambiguous beginning of a long option for the whole.
            const QString name = word.section(QLatin1Char('='), 0, 0);
            for (const QString& long_name : REFUSED_LONG) {
                if (long_name.startsWith(name) && name.size() > 2) {
                    refused << name;
                    break;
                }
            }
        } else if (word.size() > 1 && word.startsWith(QLatin1Char('-'))) {
            // One-letter options may come together ("-xq"); a letter taking a value ends them.
            for (qsizetype i = 1; i < word.size(); ++i) {
                const QChar letter = word.at(i);
                if (REFUSED_SHORT.contains(letter)) {
                    refused << QStringLiteral("-") + letter;
                    break;
                }
                if (SHORT_WITH_VALUE.contains(letter) || !letter.isLetterOrNumber())
                    break;
            }
        }
    }
    refused.removeDuplicates();
    if (refused.isEmpty())
        return QString();
    return QStringLiteral("These options cannot be used here: %1. They change where files go or what "
                          "Vexlo reads back from yt-dlp, or bring in commands, links or settings from "
                          "elsewhere.")
        .arg(refused.join(QStringLiteral(", ")));
}

} // namespace vexlo
