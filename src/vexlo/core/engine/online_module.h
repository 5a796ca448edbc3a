#pragma once

#include "vexlo/core/engine/release_fetch.h"
#include "vexlo/core/engine/zip_member.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The parts of the engine that speak to the network or unpack archives live in a library of their
// own ("vexlo_online" beside the program), loaded the first time one of them is called: a start
// that fetches nothing neither maps nor relocates Qt Network, libarchive and what they bring in
// (Kerberos, libproxy, libxml2 ...). The functions declared in release_fetch.h and zip_member.h,
// and download_thumbnail below, forward to it.
namespace vexlo {

// Bumped whenever a member of OnlineFunctions changes: a library of another build is not used.
inline constexpr int ONLINE_FUNCTIONS_VERSION = 2;

struct OnlineFunctions {
    int version = ONLINE_FUNCTIONS_VERSION;
    FetchOutcome (*fetch_in_pieces)(const QUrl&, const FetchLimits&, const FetchCancelled&, const FetchSink&,
                                    const FetchProgress&) = nullptr;
    FetchOutcome (*fetch_whole)(const QUrl&, const FetchLimits&, const FetchCancelled&,
                                QByteArray&) = nullptr;
    UnpackOutcome (*unpack)(QIODevice&, const QString&, qint64,
                            const std::function<QString(const QByteArray&)>&,
                            const std::function<bool()>&) = nullptr;
    std::optional<QByteArray> (*download_thumbnail)(const QUrl&, int, qint64) = nullptr;
    UnpackOutcome (*unpack_selected)(QIODevice&, const ArchiveSelection&,
                                     const std::function<QString(int, const QByteArray&)>&,
                                     const std::function<bool()>&) = nullptr;
};

// Downloads a thumbnail's body (http and https only, also at every redirect), or returns nothing
// on any failure: an error status, `timeout_ms` without data, a refused redirect, a body over
// `max_bytes`. Blocks: workers only.
std::optional<QByteArray> download_thumbnail(const QUrl& address, int timeout_ms, qint64 max_bytes);

// Thumbnail addresses come from the video page: only web addresses are fetched.
inline bool is_web_address(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The library's functions, loaded on the first call (any thread); null when the library is missing
// or of another build, with the reason in `why`.
const OnlineFunctions* online_functions(QString* why = nullptr);

} // namespace vexlo
