#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace vexlo {

// What one fetch of a release file may take. A fetch fails when the body grows past `max_bytes`,
// when it has not ended after `deadline_ms`, or when any `rate_window_ms` of it brings fewer than
// `min_bytes_per_second` times the window's seconds (a server that trickles).
struct FetchLimits {
    qint64 max_bytes = 0;
    int deadline_ms = 0;
    qint64 min_bytes_per_second = 0;
    int rate_window_ms = 30000;
};

// The most a fetch holds in memory before the network stops reading from the server: the sink
// gets the body in pieces of at most this size.
inline constexpr qint64 FETCH_READ_BUFFER_BYTES = 256 * 1024;
// Checksum lists and signatures: 1 MiB, two minutes, at least 1 KiB/s.
inline constexpr FetchLimits LIST_FETCH_LIMITS{1024 * 1024, 2 * 60 * 1000, 1024, 30000};
// Programs (yt-dlp, a JavaScript runtime): 512 MiB, thirty minutes, at least 16 KiB/s.
inline constexpr FetchLimits PROGRAM_FETCH_LIMITS{512LL * 1024 * 1024, 30 * 60 * 1000, 16 * 1024, 30000};

// What one fetch brought.
struct FetchOutcome {
    bool ok = false;
    bool cancelled = false;
    int status = 0; // the HTTP status; 0 when none came
    QString reason; // why it failed, in words for the user
    qint64 received = 0;
};

// Takes one piece of the body; returns an empty text, or why it cannot take it (that ends the fetch).
using FetchSink = std::function<QString(const QByteArray&)>;
// Bytes received so far and the announced total (-1: unknown).
using FetchProgress = std::function<void(qint64, qint64)>;
// Asked every 50 ms: true ends the fetch as cancelled.
using FetchCancelled = std::function<bool()>;

// GETs `address` (redirects followed, none to a less safe scheme; the bytes as served, never
// unpacked) and hands the body to `sink` piece by piece. Blocks: workers only; runs an event loop
// of its own on the calling thread. An error page's body never reaches the sink.
FetchOutcome fetch_release_file(const QUrl& address, const FetchLimits& limits,
                                const FetchCancelled& cancelled, const FetchSink& sink,
                                const FetchProgress& progress = {});
// The same for a small file kept whole in `body`.
FetchOutcome fetch_release_file(const QUrl& address, const FetchLimits& limits,
                                const FetchCancelled& cancelled, QByteArray& body);

} // namespace vexlo
