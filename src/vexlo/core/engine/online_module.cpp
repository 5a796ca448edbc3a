/*
 * Loads the network library on first use and passes the fetch, unpack and thumbnail calls on to
 * it. Each of them asks online_functions for the table, which comes from a single load attempt
 * shared by all threads. A failed attempt is remembered too, so a library put in place later is
 * not noticed until the program restarts. Fetch and unpack calls then return an outcome carrying
 * the reason.
 */
#include "vexlo/core/engine/online_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <mutex>

namespace vexlo {

namespace {

// The library's name without the system's prefix and suffix ("libvexlo_online.so",
// "vexlo_online.dll"): QLibrary adds them.
const QString MODULE_NAME = QStringLiteral("vexlo_online");

// Either `functions` is set and `why` is empty, or `functions` is null and `why` holds the reason.
struct Loaded {
    const OnlineFunctions* functions = nullptr;
    QString why;
};

Loaded load_module() {
    Loaded loaded;
    // Only the program's own folder: a library found anywhere else would run as part of the program.
    const QString folder = QCoreApplication::applicationDirPath();
    // applicationDirPath needs an existing QCoreApplication, so nothing here may be called before
    // it is created. The full path keeps QLibrary from searching the system's library folders.
    QLibrary library(QDir(folder).filePath(MODULE_NAME));
    using Entry = const OnlineFunctions* (*)();
    // resolve() loads the library if needed and returns null when either the loading or the lookup
    // fails, so one check covers both.
    const auto entry = reinterpret_cast<Entry>(library.resolve("vexlo_online_functions"));
    if (entry == nullptr) {
        loaded.why = QStringLiteral("Vexlo's network library (%1 in %2) could not be loaded: %3")
                         .arg(MODULE_NAME, QDir::toNativeSeparators(folder), library.errorString());
        return loaded;
    }
    const OnlineFunctions* functions = entry();
    // The version is compared before any function pointer is used, since the members after it may
    // differ in a library with another number.
    if (functions == nullptr || functions->version != ONLINE_FUNCTIONS_VERSION) {
        loaded.why = QStringLiteral("Vexlo's network library in %1 belongs to another version of Vexlo.")
                         .arg(QDir::toNativeSeparators(folder));
        return loaded;
    }
    // Kept loaded for the rest of the run (QLibrary does not unload when it goes out of scope).
    loaded.functions = functions;
    return loaded;
}

const Loaded& module() {
    static std::once_flag once;
    static Loaded loaded;
    // Threads that arrive during the first load wait for it to end. `loaded` is not written after
    // that, so it can be read without a lock.
    std::call_once(once, [] { loaded = load_module(); });
    return loaded;
}

// Meant for use after online_functions returned null; only then does `why` hold a reason.
FetchOutcome not_loaded() {
    FetchOutcome outcome;
    outcome.reason = module().why;
    return outcome;
}

} // namespace

const OnlineFunctions* online_functions(QString* why) {
    const Loaded& loaded = module();
    // Also written on success, when it clears whatever text the caller's string held.
    if (why != nullptr)
        *why = loaded.why;
    return loaded.functions;
}

FetchOutcome fetch_release_file(const QUrl& address, const FetchLimits& limits,
                                const FetchCancelled& cancelled, const FetchSink& sink,
                                const FetchProgress& progress) {
    const OnlineFunctions* functions = online_functions();
    return functions ? functions->fetch_in_pieces(address, limits, cancelled, sink, progress) : not_loaded();
}

FetchOutcome fetch_release_file(const QUrl& address, const FetchLimits& limits,
                                const FetchCancelled& cancelled, QByteArray& body) {
    const OnlineFunctions* functions = online_functions();
    return functions ? functions->fetch_whole(address, limits, cancelled, body) : not_loaded();
}

UnpackOutcome unpack_single_member(QIODevice& archive, const QString& member, qint64 max_bytes,
                                   const std::function<QString(const QByteArray&)>& sink,
                                   const std::function<bool()>& cancelled) {
    QString why;
    if (const OnlineFunctions* functions = online_functions(&why))
        return functions->unpack(archive, member, max_bytes, sink, cancelled);
    UnpackOutcome outcome;
    outcome.reason = why;
    return outcome;
}

UnpackOutcome unpack_selected_members(QIODevice& archive, const ArchiveSelection& selection,
                                      const std::function<QString(int, const QByteArray&)>& sink,
                                      const std::function<bool()>& cancelled) {
    QString why;
    if (const OnlineFunctions* functions = online_functions(&why))
        return functions->unpack_selected(archive, selection, sink, cancelled);
    UnpackOutcome outcome;
    outcome.reason = why;
    return outcome;
}

std::optional<QByteArray> download_thumbnail(const QUrl& address, int timeout_ms, qint64 max_bytes) {
    const OnlineFunctions* functions = online_functions();
    // The return type has no room for a reason, so a library that did not load looks the same to
    // the caller as a failed download.
    if (functions == nullptr)
        return std::nullopt;
    return functions->download_thumbnail(address, timeout_ms, max_bytes);
}

} // namespace vexlo
