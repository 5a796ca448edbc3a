/*
 * Answers HTTP requests from a table of canned routes on a thread of its own, so a test can block
 * while a client downloads. The constructor creates the listening socket on that thread and
 * returns once the port is known. Each connection gathers bytes until the headers are complete;
 * serve() then notes the hit, copies the matching route and writes one reply, which may be paced,
 * cut short, stalled or endless. Both threads use the routes, hit counts and last requests, so
 * these are touched only under mutex_.
 */
#include "http_server.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace vexlo::test {

namespace {

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Sends `body` in slices twenty times a second, `rate` bytes a second in all, then closes.
void send_at_rate(QTcpSocket* socket, const QByteArray& body, qint64 rate) {
    constexpr int kTickMs = 50;
    // A rate of 100000 gives 5000 bytes a tick. Rates under 20 would round down to an empty slice
    // and never finish, so at least one byte is sent.
    const qint64 slice = std::max<qint64>(1, rate * kTickMs / 1000);
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qint64>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, slice, sent] {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // Nothing more while the client has not taken what was sent.
        if (socket->bytesToWrite() > slice)
            return;
        const QByteArray part = body.mid(*sent, slice);
        *sent += part.size();
        socket->write(part);
        if (*sent >= body.size()) {
            timer->stop();
            socket->flush();
            socket->disconnectFromHost();
        }
    });
    timer->start(kTickMs);
}

void serve(HttpServer* owner, QTcpSocket* socket, const QByteArray& request) {
    const int line_end = request.indexOf("\r\n");
    const QList<QByteArray> first = request.left(line_end).split(' ');
    const QByteArray method = first.value(0);
    QString path = QString::fromLatin1(first.value(1));
    const int query = path.indexOf(QLatin1Char('?'));
    // A request for "/a?x=1" is looked up and counted as "/a", while record_hit() still gets the
    // full text. The path is not percent-decoded, so a route must be added in the form the client
    // sends.
    if (query >= 0)
        path.truncate(query);
    owner->record_hit(path, request);

    bool found = false;
    Route route = owner->route_for(path, &found);
    if (!found) {
        route = Route{};
        route.status = 404;
        route.content_type = "text/plain";
        route.body = "not found";
    }
    QByteArray body = route.body;
    int status = route.status;
    QByteArray extra;
    static const QRegularExpression range_re(QStringLiteral("\\r\\nRange: *bytes=(\\d+)-(\\d*)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const auto range = range_re.match(QString::fromLatin1(request));
    // With a body of 10 bytes, "bytes=2-5" gives 4 bytes marked "bytes 2-5/10", "bytes=8-" gives
    // the last two and "bytes=10-" gives 416. A suffix form such as "bytes=-5" does not match and
    // gets the whole body. Stalled routes and those with another status ignore ranges.
    if (status == 200 && range.hasMatch() && !route.stall) {
        const qint64 start = range.captured(1).toLongLong();
        qint64 end = range.captured(2).isEmpty() ? body.size() - 1 : range.captured(2).toLongLong();
        end = std::min<qint64>(end, body.size() - 1);
        if (start >= body.size()) {
            status = 416;
            extra += "Content-Range: bytes */" + QByteArray::number(body.size()) + "\r\n";
            body.clear();
        } else {
            status = 206;
            extra += "Content-Range: bytes " + QByteArray::number(start) + "-" + QByteArray::number(end) +
                     "/" + QByteArray::number(route.body.size()) + "\r\n";
            body = body.mid(start, end - start + 1);
        }
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
    head += "Content-Type: " + route.content_type + "\r\n";
    if (route.endless) {
        // The body ends only when the client goes: no length, the connection closes it.
        socket->write(head + "Connection: close\r\n\r\n");
        if (route.trickle_ms > 0) {
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket,
                             [socket] { socket->write(QByteArray(1, '\0')); });
            timer->start(route.trickle_ms);
            return;
        }
        // A little at a time, as the socket drains, so the server itself holds little.
        const auto pump = [socket] {
            static const QByteArray zeros(64 * 1024, '\0');
            // Tops the unsent output up to 256 KiB and stops; bytesWritten calls this again as the
            // data drains.
            while (socket->bytesToWrite() < 4 * zeros.size())
                socket->write(zeros);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
        return;
    }
    // Counts the bytes left after range handling. Cut and stalled replies still announce this full
    // length, so the client can tell that bytes are missing.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Accept-Ranges: bytes\r\n";
    if (!route.location.isEmpty())
        head += "Location: " + route.location + "\r\n";
    head += extra;
    head += route.headers;
    head += route.stall ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    socket->write(head);
    if (method != "HEAD") {
        if (route.stall) {
            // With send_bytes at -1 half the body goes out, 5 bytes of 10; 0 sends none of it. The
            // socket then stays open until the client leaves or the server is destroyed.
            socket->write(body.left(route.send_bytes < 0 ? body.size() / 2 : route.send_bytes));
            socket->flush();
            return; // never finish
        }
        if (route.rate > 0 && !route.cut) {
            send_at_rate(socket, body, route.rate);
            return;
        }
        socket->write(route.cut ? body.left(route.send_bytes < 0 ? body.size() / 2 : route.send_bytes)
                                : body);
    }
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace

HttpServer::HttpServer() : thread_(std::make_unique<QThread>()) {
    // Qt sockets and timers must be used on the thread they live on, so context_ is the receiver
    // that carries lambdas over to thread_.
    context_ = new QObject();
    context_->moveToThread(thread_.get());
    thread_->start();
    QSemaphore ready;
    QMetaObject::invokeMethod(
        context_,
        [this, &ready] {
            server_ = new QTcpServer();
            QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
                while (QTcpSocket* socket = server_->nextPendingConnection()) {
                    // Headers may arrive in pieces, so each connection has its own buffer. The
                    // "served" mark limits a connection to one reply, even when more bytes follow.
                    auto buffer = std::make_shared<QByteArray>();
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                        *buffer += socket->readAll();
                        if (buffer->contains("\r\n\r\n") && !socket->property("served").toBool()) {
                            socket->setProperty("served", true);
                            serve(this, socket, *buffer);
                        }
                    });
                }
            });
            server_->listen(QHostAddress(QHostAddress::LocalHost), 0);
            port_ = server_->serverPort();
            ready.release();
        },
        Qt::QueuedConnection);
    // The queued lambda uses the local semaphore and sets port_, so the constructor must not
    // return before it has run.
    ready.acquire();
}

// The server, its sockets and context_ are destroyed on their own thread while its event loop
// still runs, and only then is the loop ended. The call blocks until that is done, so destroying
// the server from thread_ itself would deadlock.
HttpServer::~HttpServer() {
    QMetaObject::invokeMethod(
        context_,
        [this] {
            server_->close();
            for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>())
                socket->abort();
            delete server_;
            server_ = nullptr;
            delete context_;
            context_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

// Replaces an earlier route at the same path and keeps its hit count. A request already being
// served goes on with its own copy.
void HttpServer::add(const QString& path, const Route& route) {
    std::lock_guard lock(mutex_);
    routes_.insert(path, route);
}

void HttpServer::add_page(const QString& path, int status, const QByteArray& content_type,
                          const QByteArray& body) {
    Route route;
    route.status = status;
    route.content_type = content_type;
    route.body = body;
    add(path, route);
}

void HttpServer::add_file(const QString& path, const QString& file, const QByteArray& content_type) {
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    Route route;
    route.content_type = content_type;
    route.body = f.readAll();
    add(path, route);
}

void HttpServer::add_dash_folder(const QString& prefix, const QString& folder) {
    const QDir dash(folder);
    for (const QString& name : dash.entryList(QDir::Files))
        add_file(prefix + "/" + name, dash.filePath(name),
                 name.endsWith(".mpd") ? "application/dash+xml" : "video/iso.segment");
}

QString HttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

int HttpServer::hits(const QString& path) const {
    std::lock_guard lock(mutex_);
    return hits_.value(path);
}

QByteArray HttpServer::last_request_headers(const QString& path) const {
    std::lock_guard lock(mutex_);
    return headers_.value(path);
}

// An unknown path yields a default Route, whose status is 200, so callers must look at `found` to
// tell it from a real one.
Route HttpServer::route_for(const QString& path, bool* found) const {
    std::lock_guard lock(mutex_);
    *found = routes_.contains(path);
    return routes_.value(path);
}

void HttpServer::record_hit(const QString& path, const QByteArray& headers) {
    std::lock_guard lock(mutex_);
    hits_[path] += 1;
    headers_[path] = headers;
}

} // namespace vexlo::test
