#pragma once

#include "vexlo/core/engine/engine_folders.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include <optional>

namespace vexlo {

// yt-dlp solves YouTube's JavaScript challenges with an outside JavaScript runtime: deno (the only
// one it uses unless told otherwise), node, QuickJS or bun. A runtime below yt-dlp's minimum counts
// as absent.

// The first yt-dlp that takes --js-runtimes and needs a runtime for full YouTube support.
inline const QDate JS_RUNTIME_YT_DLP_DATE{2025, 11, 12};
inline const QString JS_RUNTIME_YT_DLP_VERSION = QStringLiteral("2025.11.12");
// The oldest deno yt-dlp accepts.
inline const QVersionNumber DENO_MINIMUM{2, 3, 0};

// The version a runtime's answer names, read leniently: "deno 2.8.0 (stable, release, ...)",
// "deno 2.7.0+fb4db33", "v22.1.0", "1.2.11"; empty when it names none.
QVersionNumber runtime_version_number(const QString& line);
// QuickJS names a release date: "QuickJS version 2023-12-09".
std::optional<QDate> quickjs_version_date(const QString& line);
// Whether yt-dlp accepts the runtime `name` ("deno", "node", "quickjs", "bun") answering `line`:
// deno 2.3.0, node 22, QuickJS 2023-12-09, bun 1.2.11 up to 1.3.14.
bool js_runtime_accepted(const QString& name, const QString& line);
// The accepted versions as the window names them ("2.3.0 or newer", "1.2.11 to 1.3.14").
QString js_runtime_requirement(const QString& name);

// Whether the yt-dlp answering `version` takes --js-runtimes (2025.11.12 or newer).
bool yt_dlp_takes_js_runtimes(const QString& version);

// The arguments every yt-dlp run gets: "--js-runtimes deno:PATH" when that yt-dlp takes them and
// the deno in the engine folders is one it accepts; nothing otherwise (an older yt-dlp would stop
// on the unknown option).
QStringList js_runtime_arguments(const QString& yt_dlp_version, const QString& deno_path,
                                 const QString& deno_version_line);

// The deno in the engine folders (the per-user one first) that can run; empty when there is none.
QString engine_deno_path(const EngineFolders& folders);
// The per-user folder's file names for deno: the copy in use and the one it replaced.
QString user_deno_path(const QString& user_engine);
QString previous_deno_path(const QString& user_engine);

// The runtimes yt-dlp may find, in its order: deno in the engine folders, then on PATH, then the
// others on PATH. Looks at files only.
QList<JsRuntimeFacts> js_runtime_candidates(const EngineFolders& folders);
// The runtime yt-dlp will use, else the first one found (with why yt-dlp will not use it). Asks
// each candidate its version, so it runs programs: workers only. Answers are remembered in
// `version_cache` when it is not empty.
JsRuntimeFacts read_js_runtime(const EngineFolders& folders, const QString& version_cache = QString());
// The same from remembered answers alone (no program is started); empty when one is not known.
std::optional<JsRuntimeFacts> remembered_js_runtime(const EngineFolders& folders,
                                                    const QString& version_cache);
// Whether yt-dlp uses the runtime: deno at an accepted version (yt-dlp enables no other by itself).
bool js_runtime_in_use(const JsRuntimeFacts& facts);

// "js_runtime_version.json" in the data folder.
QString js_runtime_version_cache_path(const QString& data_root);

// The start-up's one line about the yt-dlp in use (`version`): older than ENGINE_AGE_NOTICE_DAYS,
// and whether YouTube support is incomplete (a yt-dlp older than 2025.11.12, or no JavaScript
// runtime it accepts). Empty when there is nothing to say.
QString engine_startup_notice(const QString& version, const QDate& today, bool js_runtime_found);

// The engine window's deno button: "Install deno", or "Update deno" when the engine folders hold one.
QString deno_button_caption(const EngineFolders& folders);
// The window's line about the runtime; `button` is the deno button's caption.
QString js_runtime_text(const JsRuntimeFacts& facts, const QString& button);

} // namespace vexlo
