#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

class QObject;
class QThread;
class QTcpServer;

namespace vexlo::test {

struct Route {
    int status = 200;
    QByteArray content_type = "application/octet-stream";
    QByteArray body;
    QByteArray location;    // for redirects
    QByteArray headers;     // more header lines, each ending "\r\n" ("Set-Cookie: ...")
    bool stall = false;     // send the headers and part of the body, then nothing more
    qint64 send_bytes = -1; // with stall or cut: how much of the body to send before stalling
    bool cut = false;       // send the headers and part of the body, then close the connection
    qint64 rate = 0;        // bytes per second each connection is sent at; 0: as fast as it goes
    bool endless = false;   // no Content-Length and a body of zeros without end, as fast as it is taken
    int trickle_ms = 0;     // with endless: one byte every this many milliseconds instead
};

// A small HTTP/1.1 server on 127.0.0.1 (random free port) running on its own thread, so it answers
// while the test thread blocks. Supports GET, HEAD and single byte ranges.
class HttpServer {
public:
    HttpServer();
    ~HttpServer();

    void add(const QString& path, const Route& route);
    void add_file(const QString& path, const QString& file, const QByteArray& content_type);
    // Every file of a DASH folder (a manifest and its segments) under `prefix` ("/dash").
    void add_dash_folder(const QString& prefix, const QString& folder);
    // A page answered with `status`, `body` and the content type.
    void add_page(const QString& path, int status, const QByteArray& content_type, const QByteArray& body);
    QString url(const QString& path) const;
    quint16 port() const { return port_; }
    int hits(const QString& path) const;
    QByteArray last_request_headers(const QString& path) const;

    Route route_for(const QString& path, bool* found) const;
    void record_hit(const QString& path, const QByteArray& headers);

private:
    std::unique_ptr<QThread> thread_;
    QObject* context_ = nullptr; // lives on thread_
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    QHash<QString, Route> routes_;
    QHash<QString, int> hits_;
    QHash<QString, QByteArray> headers_;
};

} // namespace vexlo::test
