#include "vexlo/core/engine/error_hints.h"

#include <QRegularExpression>

#include <vector>

namespace vexlo {

namespace {

const QString COOKIES_MENU = QStringLiteral("Tools > Cookies from browser");
const QString UPDATE_MENU = QStringLiteral("Tools > Update yt-dlp...");
// YouTube's challenges need a JavaScript runtime and a current yt-dlp; the engine window gives both.
const QString JS_RUNTIME_HINT =
    QStringLiteral(
        "Hint: yt-dlp needs a JavaScript runtime for YouTube. Use %1 and press \"Install deno\" there "
        "(and \"Update now\" for a yt-dlp older than 2025.11.12), then try again.")
        .arg(UPDATE_MENU);

struct CompiledCase {
    QRegularExpression pattern;
    const ErrorHintCase* source;
};

const std::vector<CompiledCase>& compiled_cases() {
    static const std::vector<CompiledCase> compiled = [] {
        std::vector<CompiledCase> out;
        for (const ErrorHintCase& item : error_hint_cases())
            out.push_back(
                {QRegularExpression(item.pattern, QRegularExpression::CaseInsensitiveOption), &item});
        return out;
    }();
    return compiled;
}

} // namespace

const QList<ErrorHintCase>& error_hint_cases() {
    static const QList<ErrorHintCase> cases = {
        // Reading a browser's cookie store: before the sign-in case, as these texts may name
        // cookies too.
        {QStringLiteral(R"(could not find \w+ cookies database|could not copy \w+ cookie database|)"
                        R"(failed to decrypt|cookies? database is locked|database is locked|)"
                        R"(failed to read from keyring|could not find local state file)"),
         QStringLiteral(
             "Hint: yt-dlp could not read the browser's cookies. Close that browser and try again, or "
             "choose an exported cookies file under %1 > Cookies file...")
             .arg(COOKIES_MENU)},
        // The site wants a signed-in visitor: a bot check, an age check, a members-only video.
        {QStringLiteral(R"(confirm you.re not a bot|confirm your age|inappropriate for some users|)"
                        R"(age[- ]restricted|sign in to|login required|private video|)"
                        R"(use --cookies-from-browser or --cookies)"),
         QStringLiteral("Hint: the site wants a signed-in browser. Choose the browser you are signed in with "
                        "under %1, then try again.")
             .arg(COOKIES_MENU)},
        {QStringLiteral(R"(HTTP Error 429|Too Many Requests)"),
         QStringLiteral(
             "Hint: the site is limiting requests from this computer. Wait a while (an hour or more), "
             "then try again.")},
        // An older yt-dlp than the arguments were made for.
        {QStringLiteral(R"(no such option: --js-runtimes)"),
         QStringLiteral("Hint: this yt-dlp is too old for YouTube today. Use %1 and try again.")
             .arg(UPDATE_MENU)},
        // yt-dlp found no runtime it accepts, or could not solve a challenge without one (with
        // cookies, the first of these texts is not printed at all).
        {QStringLiteral(R"(No supported JavaScript runtime could be found|Signature solving failed|)"
                        R"(n challenge solving failed|Only images are available for download)"),
         JS_RUNTIME_HINT},
        {QStringLiteral(R"(Requested format is not available)"), JS_RUNTIME_HINT, true},
        {QStringLiteral(R"(Requested format is not available)"),
         QStringLiteral(
             "Hint: try another resolution or MP3 Audio; if that fails too, this yt-dlp may be too "
             "old for the site: use %1")
             .arg(UPDATE_MENU)},
        // A page that is not there: the error says so, and an update would not help, though yt-dlp
        // may close the text with its advice to update. No hint.
        {QStringLiteral(R"(HTTP Error 404|HTTP Error 410)"), QString()},
        // The site changed since this yt-dlp was made.
        {QStringLiteral(R"(HTTP Error 403|Unable to extract|\bn challenge|nsig extraction failed|)"
                        R"(JavaScript runtime|JS runtime|yt-dlp -U|update yt-dlp|latest version of yt-dlp|)"
                        R"(yt-dlp is out of date|older than \d+ days)"),
         QStringLiteral(
             "Hint: the site has probably changed since this yt-dlp was made. Use %1 and try again.")
             .arg(UPDATE_MENU)},
        {QStringLiteral(R"(Unsupported URL)"),
         QStringLiteral("Hint: this link is not a video page, or yt-dlp does not support its site. Check the "
                        "link.")},
        {QStringLiteral(R"(ffmpeg not found|ffprobe not found|ffmpeg is not installed)"),
         QStringLiteral(
             "Hint: ffmpeg is missing. Put ffmpeg and ffprobe into the engine folder (Tools > Open "
             "engine folder), or install them.")},
        {QStringLiteral(R"(No space left on device|Errno 28\]|Disk quota exceeded|Errno 122\]|disk is full)"),
         QStringLiteral(
             "Hint: the download folder's disk is full. Free some space or choose another folder.")},
        {QStringLiteral(R"(Permission denied|Errno 13\]|Read-only file system|Errno 30\]|)"
                        R"(unable to open for writing|Cannot create the folder)"),
         QStringLiteral(
             "Hint: the download folder cannot be written. Choose another folder or allow writing to "
             "it.")},
        {QStringLiteral(
             R"(name resolution|Name or service not known|nodename nor servname|getaddrinfo failed|)"
             R"(Network is unreachable|No route to host|Connection refused|Connection reset|)"
             R"(timed out|Errno (-2|-3|101|110|111|113)\])"),
         QStringLiteral("Hint: the site could not be reached. Check the internet connection and try again.")},
    };
    return cases;
}

QString error_hint(const QString& text, const std::function<bool()>& js_runtime_found) {
    for (const CompiledCase& item : compiled_cases()) {
        if (!item.pattern.match(text).hasMatch())
            continue;
        if (item.source->only_without_js_runtime && (!js_runtime_found || js_runtime_found()))
            continue;
        return item.source->hint;
    }
    return QString();
}

bool line_may_explain_failure(const QString& line) {
    const QString trimmed = line.trimmed();
    return !trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('[')) &&
           !trimmed.startsWith(QLatin1String("WARNING:"), Qt::CaseInsensitive);
}

} // namespace vexlo
