#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/store/storage.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace vexlo {

namespace {

const QByteArray THUMBNAIL_USER_AGENT = "Mozilla/5.0 Vexlo/1.0";
constexpr int MAX_REDIRECTS = 10;

// Thumbnail addresses come from the video page, so only web addresses are fetched, also at
// every redirect.
bool is_web_address(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Downloads the body, or returns nothing on any failure (error status, time-out, a refused
// redirect, a body over the cap).
std::optional<QByteArray> download(const QUrl& address, int timeout_ms, qint64 max_bytes) {
    QEventLoop loop; // first, so this worker thread has an event dispatcher for the network objects
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, THUMBNAIL_USER_AGENT);
    // Without this Qt asks for gzip and unpacks it, and the file would not be the bytes served.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(MAX_REDIRECTS);
    request.setTransferTimeout(timeout_ms); // ends the fetch after this long without any data

    QNetworkReply* reply = manager.get(request);
    QByteArray body;
    bool refused = false;
    const auto refuse = [&] {
        refused = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& next) {
        body.clear();
        if (is_web_address(next))
            emit reply->redirectAllowed();
        else
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > max_bytes)
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        body += reply->readAll();
        if (body.size() > max_bytes)
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (refused || reply->error() != QNetworkReply::NoError)
        return std::nullopt;
    body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299 || body.size() > max_bytes)
        return std::nullopt;
    return body;
}

} // namespace

void YtDlpController::fetch_thumbnail_async(const QString& thumbnail_url, const QString& target_path,
                                            const QString& event_name, int timeout_ms) {
    if (thumbnail_url.isEmpty())
        return;
    if (QFileInfo::exists(target_path)) {
        // Whatever is there counts as the thumbnail: a partial file never stands under this name.
        event_queue->post(EngineEvent::thumbnail_ready(target_path, event_name));
        return;
    }
    EngineTools tools = *this;
    start_worker([tools = std::move(tools), thumbnail_url, target_path, event_name, timeout_ms] {
        _fetch_thumbnail(tools, thumbnail_url, target_path, event_name, timeout_ms);
    });
}

void YtDlpController::_fetch_thumbnail(const EngineTools& tools, const QString& thumbnail_url,
                                       const QString& target_path, const QString& event_name, int timeout_ms,
                                       qint64 max_bytes) {
    try {
        const QUrl address(thumbnail_url, QUrl::StrictMode);
        if (!is_web_address(address))
            return;
        const std::optional<QByteArray> body = download(address, timeout_ms, max_bytes);
        if (!body)
            return;
        // Written through a temporary file, so the name appears only with the whole body behind it.
        write_file_atomically(target_path, *body);
        tools.event_queue->post(EngineEvent::thumbnail_ready(target_path, event_name));
    } catch (...) {
        // A thumbnail is a nicety: failures are not reported.
    }
}

} // namespace vexlo
