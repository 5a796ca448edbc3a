/*
 * Downloads one file over HTTP and hands its body on in pieces while several limits run beside it.
 * The call blocks in a local event loop, and the reply's signals and three timers work on shared
 * locals: the outcome, the first refusal text and the announced length. A broken limit or a cancel
 * aborts the reply, whose finished signal leaves the loop. The code after the loop then turns that
 * state into one verdict, in a fixed order: cancelled, refused, bad status, network error, wrong
 * length, ok.
 */
#include "vexlo/core/engine/release_fetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace vexlo {

namespace {

constexpr int CANCEL_POLL_MS = 50;
// Total silence ends a fetch sooner than the rate check would.
constexpr int TRANSFER_TIMEOUT_MS = 30000;

// Whole minutes read as minutes, the rest as seconds: 1800000 gives "30 min", 1500 gives "1.5 s".
QString seconds_text(int ms) {
    return ms % 60000 == 0 ? QStringLiteral("%1 min").arg(ms / 60000)
                           : QStringLiteral("%1 s").arg(ms / 1000.0);
}

} // namespace

FetchOutcome fetch_release_file(const QUrl& address, const FetchLimits& limits,
                                const FetchCancelled& cancelled, const FetchSink& sink,
                                const FetchProgress& progress) {
    FetchOutcome outcome;
    QEventLoop loop; // first, so this worker thread has an event dispatcher for the network objects
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Vexlo engine update"));
    request.setRawHeader("Accept-Encoding", "identity"); // the bytes as served, never unpacked
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(std::min(TRANSFER_TIMEOUT_MS, limits.deadline_ms));
    // The manager is the reply's parent and deletes it on return, so no exit below has to.
    QNetworkReply* reply = manager.get(request);
    // The network thread stops reading from the server while this much waits for us.
    reply->setReadBufferSize(FETCH_READ_BUFFER_BYTES);
    QString refused;
    qint64 expected = -1;
    // The first reason wins. It is kept apart from the reply because abort() gives the reply an
    // error of its own, which would hide why the fetch was ended.
    const auto refuse = [&](const QString& why) {
        if (refused.isEmpty())
            refused = why;
        reply->abort();
    };
    const QString too_large = QStringLiteral("the file is larger than %1 bytes").arg(limits.max_bytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            expected = length.toLongLong();
        // Refuses on the announced length without waiting for the body. With no length `expected`
        // stays -1, and the count of received bytes has to catch the excess.
        if (expected > limits.max_bytes)
            refuse(too_large);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        while (reply->bytesAvailable() > 0 && refused.isEmpty()) {
            const QByteArray piece = reply->read(FETCH_READ_BUFFER_BYTES);
            // The piece is still read, then dropped: left in the limited buffer, it would stall
            // the reply.
            if (status < 200 || status > 299)
                continue; // an error page is not the file
            outcome.received += piece.size();
            // Tested before the sink is called, so the sink never gets more than `max_bytes` in
            // all, though `received` already counts the refused piece.
            if (outcome.received > limits.max_bytes) {
                refuse(too_large);
                return;
            }
            const QString sink_error = sink(piece);
            if (!sink_error.isEmpty()) {
                refuse(sink_error);
                return;
            }
        }
        if (progress && refused.isEmpty())
            progress(outcome.received, expected);
    });

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        refuse(QStringLiteral("the download did not end within %1").arg(seconds_text(limits.deadline_ms)));
    });
    deadline.start(limits.deadline_ms);
    QTimer rate_watch;
    qint64 window_start = 0;
    // What one window must bring: 1024 bytes/s over 30000 ms makes 30720 bytes. A result of 0
    // leaves the rate watch off.
    const qint64 window_bytes = limits.min_bytes_per_second * limits.rate_window_ms / 1000;
    QObject::connect(&rate_watch, &QTimer::timeout, reply, [&] {
        if (outcome.received - window_start < window_bytes)
            refuse(QStringLiteral("the server sent %1 bytes in %2, less than %3 KiB/s")
                       .arg(outcome.received - window_start)
                       .arg(seconds_text(limits.rate_window_ms))
                       .arg(limits.min_bytes_per_second / 1024.0));
        window_start = outcome.received;
    });
    if (window_bytes > 0)
        rate_watch.start(limits.rate_window_ms);
    QTimer cancel_watch;
    if (cancelled) {
        QObject::connect(&cancel_watch, &QTimer::timeout, reply, [&] {
            if (cancelled()) {
                // Set directly and not through `refuse`, so a cancel carries no failure text.
                outcome.cancelled = true;
                reply->abort();
            }
        });
        cancel_watch.start(CANCEL_POLL_MS);
    }
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A quit() sent before exec() is lost, so entering the loop with a finished reply would leave
    // it waiting for a signal that has already gone.
    if (!reply->isFinished())
        loop.exec();
    cancel_watch.stop();
    rate_watch.stop();
    deadline.stop();
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Asked once more, since a cancel may have come after the last poll; it wins even over a
    // completed download.
    if (outcome.cancelled || (cancelled && cancelled())) {
        outcome.cancelled = true;
        return outcome;
    }
    if (!refused.isEmpty()) {
        outcome.reason = refused;
        return outcome;
    }
    // Comes before the network error, because Qt reports a 404 as an error too and the HTTP number
    // says more. Status 0 means no answer came and falls through.
    if (outcome.status != 0 && (outcome.status < 200 || outcome.status > 299)) {
        outcome.reason =
            QStringLiteral("the server answered HTTP %1 for %2").arg(outcome.status).arg(address.toString());
        return outcome;
    }
    if (reply->error() != QNetworkReply::NoError) {
        outcome.reason = reply->errorString();
        if (expected >= 0 && outcome.received < expected)
            outcome.reason = QStringLiteral("the download ended after %1 of %2 bytes (%3)")
                                 .arg(outcome.received)
                                 .arg(expected)
                                 .arg(reply->errorString());
        return outcome;
    }
    // Even without a network error the count must match the announced length. The two are
    // comparable because the body was requested without compression.
    if (expected >= 0 && outcome.received != expected) {
        outcome.reason =
            QStringLiteral("the download ended after %1 of %2 bytes").arg(outcome.received).arg(expected);
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

// The sink here never refuses. Pieces are appended to whatever `body` holds, and a failed fetch
// leaves its partial bytes there, so check `ok` before using it.
FetchOutcome fetch_release_file(const QUrl& address, const FetchLimits& limits,
                                const FetchCancelled& cancelled, QByteArray& body) {
    return fetch_release_file(address, limits, cancelled, [&](const QByteArray& piece) {
        body += piece;
        return QString();
    });
}

} // namespace vexlo
