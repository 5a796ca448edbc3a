/*
 * Finds the JavaScript runtimes yt-dlp could use, judges their versions and words the outcome for
 * the user. js_runtime_candidates() lists them from files alone; read_js_runtime() then asks each
 * for its version until one is in use, while remembered_js_runtime() relies on stored answers.
 * Both leave the judging to js_runtime_accepted(), as does js_runtime_arguments(), so what the
 * window says and what yt-dlp is told follow one rule. In the facts passed between them, an empty
 * name means no runtime and an empty version means no answer.
 */
#include "vexlo/core/engine/js_runtime.h"

#include "vexlo/core/engine/engine_tools.h"
#include "vexlo/core/platform/platform.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vexlo {

namespace {

// The program names of the runtimes on this system, in yt-dlp's order.
struct RuntimeProgram {
    // The name yt-dlp knows the runtime by; the version rules compare against it.
    const char* name;
    // The program looked for on PATH. It differs from the name only for QuickJS, whose program is
    // "qjs".
    const char* program;
};
// The order matters: when no runtime is in use, read_js_runtime() reports the first one found.
constexpr RuntimeProgram RUNTIME_PROGRAMS[] = {
    {"deno", "deno"},
    {"node", "node"},
    {"quickjs", "qjs"},
    {"bun", "bun"},
};

// QuickJS is asked with --help, the others with --version. The lists are static, so the references
// handed out stay valid.
const QStringList& version_arguments(const QString& name) {
    static const QStringList version{QStringLiteral("--version")};
    static const QStringList help{QStringLiteral("--help")};
    return name == QLatin1String("quickjs") ? help : version;
}

QString version_line(const JsRuntimeFacts& candidate, const QString& version_cache) {
    const QStringList& arguments = version_arguments(candidate.name);
    // Only deno's answers go through the cache, which is also the only runtime
    // remembered_js_runtime() looks up. The others are run each time.
    if (candidate.name == QLatin1String("deno") && !version_cache.isEmpty())
        return known_version_line(version_cache, candidate.path, arguments);
    return program_version_line(candidate.path, arguments, 10000);
}

} // namespace

QVersionNumber runtime_version_number(const QString& line) {
    // The first number with at least one dot; anything after it ("+fb4db33", "-beta") is not part
    // of it.
    static const QRegularExpression number(QStringLiteral("(?:^|[^\\d.])v?(\\d+(?:\\.\\d+)+)"));
    // "deno 2.7.0+fb4db33" gives 2.7.0 and "v22.1.0" gives 22.1.0, but "v22" has no dot and gives
    // a null version. The number must begin the line or follow something that is neither a digit
    // nor a dot, so a match cannot start in the middle of a longer number.
    const QRegularExpressionMatch match = number.match(line);
    if (!match.hasMatch())
        return QVersionNumber();
    return QVersionNumber::fromString(match.captured(1));
}

std::optional<QDate> quickjs_version_date(const QString& line) {
    // The first such date anywhere in the line counts: "QuickJS version 2023-12-09" goes on as
    // "2023.12.09". A line with only a dotted number, such as "0.8.0", gives no date.
    static const QRegularExpression pattern(QStringLiteral("\\d{4}-\\d{2}-\\d{2}"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    // A date as yt-dlp's versions write it.
    return engine_version_date(match.captured().replace(QLatin1Char('-'), QLatin1Char('.')));
}

// An answer that names no version is turned down, and so is a name not listed here. The limits are
// repeated as text in js_runtime_requirement(), so the two must change together.
bool js_runtime_accepted(const QString& name, const QString& line) {
    if (name == QLatin1String("quickjs")) {
        const std::optional<QDate> date = quickjs_version_date(line);
        // The day itself counts: 2023-12-09 is accepted, 2023-12-08 is not.
        return date && *date >= QDate(2023, 12, 9);
    }
    const QVersionNumber version = runtime_version_number(line);
    if (version.isNull())
        return false;
    // Compared number by number, not as text, so 2.10.0 is newer than 2.3.0. What follows the
    // number was dropped before, so "2.3.0-rc" counts as 2.3.0.
    if (name == QLatin1String("deno"))
        return version >= DENO_MINIMUM;
    if (name == QLatin1String("node"))
        return version.majorVersion() >= 22;
    // The one runtime with an upper limit: 1.3.14 is accepted, 1.3.15 is not.
    if (name == QLatin1String("bun"))
        return version >= QVersionNumber(1, 2, 11) && version <= QVersionNumber(1, 3, 14);
    return false;
}

QString js_runtime_requirement(const QString& name) {
    if (name == QLatin1String("deno"))
        return DENO_MINIMUM.toString() + QStringLiteral(" or newer");
    if (name == QLatin1String("node"))
        return QStringLiteral("22 or newer");
    if (name == QLatin1String("quickjs"))
        return QStringLiteral("2023-12-09 or newer");
    if (name == QLatin1String("bun"))
        return QStringLiteral("1.2.11 to 1.3.14");
    return QString();
}

// A version that cannot be read as a date counts as too old, so such a yt-dlp is not given the
// option.
bool yt_dlp_takes_js_runtimes(const QString& version) {
    const std::optional<QDate> released = engine_version_date(version);
    return released && *released >= JS_RUNTIME_YT_DLP_DATE;
}

QStringList js_runtime_arguments(const QString& yt_dlp_version, const QString& deno_path,
                                 const QString& deno_version_line) {
    // `deno_version_line` is deno's whole answer, not a bare number. An empty answer is not
    // accepted, so a deno that did not reply adds no arguments.
    if (deno_path.isEmpty() || !yt_dlp_takes_js_runtimes(yt_dlp_version) ||
        !js_runtime_accepted(QStringLiteral("deno"), deno_version_line))
        return {};
    // The option and its value are two separate arguments.
    return {QStringLiteral("--js-runtimes"), QStringLiteral("deno:") + QDir::toNativeSeparators(deno_path)};
}

QString engine_deno_path(const EngineFolders& folders) {
    const QString name = engine_tool_file_name(EngineTool::Deno);
    // The first runnable deno wins, so the user's own copy goes before the application's, and a
    // file there that cannot run is passed over. Empty folders are skipped because QDir would take
    // them as the current directory.
    for (const QString& folder : {folders.user_engine, folders.app_engine}) {
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(name);
        if (runnable_file(path))
            return path;
    }
    return QString();
}

// Only builds the name, whether or not a file is there; engine_deno_path() is the one that looks.
QString user_deno_path(const QString& user_engine) {
    return QDir(user_engine).filePath(engine_tool_file_name(EngineTool::Deno));
}

QString previous_deno_path(const QString& user_engine) {
    return QDir(user_engine).filePath(platform::tool_file_name(QStringLiteral("deno-previous")));
}

QList<JsRuntimeFacts> js_runtime_candidates(const EngineFolders& folders) {
    QList<JsRuntimeFacts> found;
    const QString deno = engine_deno_path(folders);
    // The last flag marks a runtime from the engine folders; those from PATH get false. The
    // version is empty and `accepted` false until a caller fills them in.
    if (!deno.isEmpty())
        found << JsRuntimeFacts{QStringLiteral("deno"), deno, QString(), false, true};
    for (const RuntimeProgram& runtime : RUNTIME_PROGRAMS) {
        // Searches PATH, so deno can be listed twice: once from the engine folders and once from
        // here.
        const QString path = QStandardPaths::findExecutable(QLatin1String(runtime.program));
        if (!path.isEmpty())
            found << JsRuntimeFacts{QLatin1String(runtime.name), path, QString(), false, false};
    }
    return found;
}

JsRuntimeFacts read_js_runtime(const EngineFolders& folders, const QString& version_cache) {
    std::optional<JsRuntimeFacts> first;
    // Taken by value, since the loop fills in the version and the verdict on its own copy.
    for (JsRuntimeFacts candidate : js_runtime_candidates(folders)) {
        candidate.version = version_line(candidate, version_cache);
        candidate.accepted = js_runtime_accepted(candidate.name, candidate.version);
        // Ends the search at once, so the candidates after it are not started. With deno 2.2.0 in
        // the engine folder and 2.8.0 on PATH, the second is returned.
        if (js_runtime_in_use(candidate))
            return candidate;
        // Kept with its version and verdict already filled in, which js_runtime_text() needs to
        // say why it is not used.
        if (!first)
            first = candidate;
    }
    return first.value_or(JsRuntimeFacts{});
}

// There are three outcomes: no value when deno's answer is not remembered, a deno with its verdict
// when it is, and facts with an empty name when there is no deno at all.
std::optional<JsRuntimeFacts> remembered_js_runtime(const EngineFolders& folders,
                                                    const QString& version_cache) {
    // Only a deno can be in use, and the cache holds the first one's answer.
    for (JsRuntimeFacts candidate : js_runtime_candidates(folders)) {
        if (candidate.name != QLatin1String("deno"))
            continue;
        const std::optional<QString> known =
            remembered_version_line(version_cache, candidate.path, version_arguments(candidate.name));
        if (!known)
            return std::nullopt;
        candidate.version = *known;
        candidate.accepted = js_runtime_accepted(candidate.name, candidate.version);
        return candidate;
    }
    return JsRuntimeFacts{};
}

// Acceptance alone is not enough: a node 22.1.0 is accepted, yet not in use.
bool js_runtime_in_use(const JsRuntimeFacts& facts) {
    return facts.name == QLatin1String("deno") && facts.accepted;
}

QString js_runtime_version_cache_path(const QString& data_root) {
    return QDir(data_root).filePath(QStringLiteral("js_runtime_version.json"));
}

QString engine_startup_notice(const QString& version, const QDate& today, bool js_runtime_found) {
    const QString name = version.trimmed();
    if (name.isEmpty())
        return QString(); // a yt-dlp that does not answer: the first preview says why
    // No value when the version gives no age. Both age tests below then fail, and only the missing
    // runtime can still raise a notice.
    const std::optional<int> age = engine_age_days(name, today);
    const QString update = QStringLiteral("Tools > \"Update yt-dlp...\"");
    // Comes before the plain age test, which an old yt-dlp could pass as well and so lose the word
    // about YouTube. For example, "2025.10.01" on 20 November 2025 is 50 days old and gets this
    // text. The first two arg() calls fill %1 and %2, the last one %3 to %6.
    if (age && !yt_dlp_takes_js_runtimes(name))
        return QStringLiteral("yt-dlp %1 is %2 days old: video sites change often, and YouTube support is "
                              "incomplete before %3%4. %5 gets the current one%6.")
            .arg(name)
            .arg(*age)
            .arg(JS_RUNTIME_YT_DLP_VERSION,
                 js_runtime_found ? QString() : QStringLiteral(" and without a JavaScript runtime"), update,
                 js_runtime_found ? QString() : QStringLiteral(" and \"Install deno\" there adds deno"));
    if (age && *age > ENGINE_AGE_NOTICE_DAYS)
        return js_runtime_found
                   ? engine_age_notice(name, today)
                   : QStringLiteral("yt-dlp %1 is %2 days old; video sites change often, and YouTube "
                                    "support is incomplete without a JavaScript runtime. %3 gets "
                                    "the current one and \"Install deno\" there adds deno.")
                         .arg(name)
                         .arg(*age)
                         .arg(update);
    // Reached by a yt-dlp that is recent enough or has no readable date, so the text does not
    // mention an age.
    if (!js_runtime_found)
        return QStringLiteral("YouTube support is incomplete: yt-dlp finds no JavaScript runtime it accepts. "
                              "\"Install deno\" in %1 adds deno.")
            .arg(update);
    return QString();
}

QString deno_button_caption(const EngineFolders& folders) {
    // A deno in either engine folder makes it an update, the application's own included; one on
    // PATH does not.
    return engine_deno_path(folders).isEmpty() ? QStringLiteral("Install deno")
                                               : QStringLiteral("Update deno");
}

// The order of the tests carries the meaning: no runtime, no answer, in use, not accepted, and
// what is left is an accepted runtime other than deno.
QString js_runtime_text(const JsRuntimeFacts& facts, const QString& button) {
    if (facts.name.isEmpty())
        return QStringLiteral("JavaScript runtime: none found. yt-dlp needs deno (%1) for full YouTube "
                              "support: press \"%2\".")
            .arg(js_runtime_requirement(QStringLiteral("deno")), button);
    const QString where = QDir::toNativeSeparators(facts.path);
    if (facts.version.isEmpty())
        return QStringLiteral("JavaScript runtime: %1 at %2 does not run (no answer to its version "
                              "question), so yt-dlp cannot use it.")
            .arg(facts.name, where);
    const QVersionNumber number = runtime_version_number(facts.version);
    // "deno 2.8.0 (stable, release, ...)" is shown as 2.8.0. An answer without a dotted number,
    // such as "QuickJS version 2023-12-09", is shown whole.
    const QString version = number.isNull() ? facts.version : number.toString();
    // The text can name deno outright, because js_runtime_in_use() holds for no other runtime.
    if (js_runtime_in_use(facts))
        return QStringLiteral("JavaScript runtime: deno %1 at %2. yt-dlp accepts it (it needs %3).")
            .arg(version, where, js_runtime_requirement(facts.name));
    if (!facts.accepted)
        return QStringLiteral("JavaScript runtime: %1 %2 at %3 is older than yt-dlp accepts (%4), so "
                              "yt-dlp will not use it. Press \"%5\".")
            .arg(facts.name, version, where, js_runtime_requirement(facts.name), button);
    return QStringLiteral("JavaScript runtime: %1 %2 at %3. yt-dlp accepts this version but uses only "
                          "deno unless told otherwise. Press \"%4\".")
        .arg(facts.name, version, where, button);
}

} // namespace vexlo
