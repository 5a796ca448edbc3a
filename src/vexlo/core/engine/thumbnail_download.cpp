// Part of the network library (see online_module.h): the thumbnail's download itself.
#include "vexlo/core/engine/online_module.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vexlo {

namespace {

const QByteArray THUMBNAIL_USER_AGENT = "Mozilla/5.0 Vexlo/1.0";
constexpr int MAX_REDIRECTS = 10;

} // namespace

std::optional<QByteArray> download_thumbnail(const QUrl& address, int timeout_ms, qint64 max_bytes) {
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

} // namespace vexlo
