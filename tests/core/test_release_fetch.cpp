// Fetching release files from a server that misbehaves: a body without end stays within a bounded
// amount of memory and is refused at the size cap; a server that trickles or never finishes is
// given up by the rate check or the deadline. And the network library the fetch lives in: loaded
// on the first fetch, from the program's folder only.
#include "http_server.h"

#include "vexlo/core/engine/release_fetch.h"
#include "vexlo/core/platform/platform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The process's peak resident memory in bytes since it was last reset (VmHWM).
qint64 peak_memory() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts a new peak from the memory in use now.
bool reset_peak_memory() {
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

Q_DECLARE_METATYPE(FetchLimits)

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

class TestReleaseFetch : public QObject {
    Q_OBJECT

    HttpServer server_;

    // Runs tests/programs/fetch_once (from `folder` when given: a copy there) and returns its lines.
    static QStringList fetch_once(const QString& address, const QString& folder = QString()) {
        const QString name = platform::tool_file_name("fetch_once");
        QString program = QCoreApplication::applicationDirPath() + "/programs/" + name;
        if (!folder.isEmpty()) {
            const QString copy = QDir(folder).filePath(name);
            if (!QFile::copy(program, copy))
                return {};
            program = copy;
        }
        QProcess process;
        process.start(program, {address});
        if (!process.waitForFinished(60000))
            return {};
        // Text mode on Windows ends each line with "\r\n".
        return QString::fromLocal8Bit(process.readAllStandardOutput())
            .remove('\r')
            .split('\n', Qt::SkipEmptyParts);
    }

private slots:
    // A program linked as the main program is maps Qt Network only once it fetches; a copy of it
    // without the library beside it fails the fetch and says why, rather than looking elsewhere.
    void network_library_on_first_use() {
        Route list;
        list.content_type = "text/plain";
        list.body = "one line\n";
        server_.add("/list.txt", list);
        const QStringList beside = fetch_once(server_.url("/list.txt"));
        QCOMPARE(beside, QStringList({"before: no", "ok 9", "after: yes"}));

        QTemporaryDir alone;
        const QStringList without = fetch_once(server_.url("/list.txt"), alone.path());
        QCOMPARE(without.size(), 3);
        QCOMPARE(without.first(), QString("before: no"));
        QVERIFY2(without[1].startsWith("failed Vexlo's network library (vexlo_online in " +
                                       QDir::toNativeSeparators(alone.path()) + ") could not be loaded: "),
                 qPrintable(without[1]));
        QCOMPARE(without.last(), QString("after: no"));
    }

    // A body of zeros without end and without a length: refused at the size cap, with the memory
    // the fetch holds bounded by the read buffer rather than by the network's speed.
    void endless_body_stays_small() {
        Route route;
        route.endless = true;
        server_.add("/endless", route);
        if (!reset_peak_memory())
            QSKIP("The peak memory cannot be reset here");
        const qint64 before = peak_memory();
        qint64 pieces = 0;
        qint64 largest = 0;
        // A sink slower than the loopback network, as hashing and writing to a disk are.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const FetchOutcome outcome = fetch_release_file(QUrl(server_.url("/endless")), PROGRAM_FETCH_LIMITS,
                                                        {}, [&](const QByteArray& piece) {
                                                            ++pieces;
                                                            largest = std::max<qint64>(largest, piece.size());
                                                            hash.addData(piece);
                                                            QThread::usleep(1000);
                                                            return QString();
                                                        });
        const qint64 grown = peak_memory() - before;
        qInfo("Endless body: %lld bytes taken in %lld pieces, peak memory grew by %.1f MiB", outcome.received,
              pieces, grown / 1048576.0);
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.reason, QString("the file is larger than 536870912 bytes"));
        // Refused with the first piece past the cap.
        QVERIFY(outcome.received > PROGRAM_FETCH_LIMITS.max_bytes);
        QVERIFY(outcome.received <= PROGRAM_FETCH_LIMITS.max_bytes + FETCH_READ_BUFFER_BYTES);
        QVERIFY(largest <= FETCH_READ_BUFFER_BYTES);
        // Unbounded, the growth is well over a gigabyte. The address sanitizer keeps freed memory
        // in a quarantine of its own (256 MiB unless told otherwise), which the bound leaves room for.
        QVERIFY2(grown < (kUnderAddressSanitizer ? 512 : 64) * 1024 * 1024,
                 qPrintable(QString::number(grown)));
    }

    // Servers that keep the connection alive without delivering: given up by the rate check or the
    // deadline, whichever the limits name, with nothing of the body counted as done.
    void slow_servers_are_given_up_data() {
        QTest::addColumn<int>("trickle_ms");
        QTest::addColumn<FetchLimits>("limits");
        QTest::addColumn<QString>("reason");
        QTest::newRow("one byte every 200 ms, 1 KiB/s wanted")
            << 200 << FetchLimits{1024 * 1024, 60000, 1024, 1000} << "less than 1 KiB/s";
        QTest::newRow("fast enough but without end, 1.5 s allowed")
            << 0 << FetchLimits{qint64(1) << 40, 1500, 1024, 1000} << "did not end within 1.5 s";
        QTest::newRow("one byte every 300 ms, no rate wanted, 2 s allowed")
            << 300 << FetchLimits{1024 * 1024, 2000, 0, 1000} << "did not end within 2 s";
    }
    void slow_servers_are_given_up() {
        QFETCH(int, trickle_ms);
        QFETCH(FetchLimits, limits);
        QFETCH(QString, reason);
        Route route;
        route.endless = true;
        route.trickle_ms = trickle_ms;
        const QString path = QStringLiteral("/slow-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        server_.add(path, route);
        QElapsedTimer clock;
        clock.start();
        const FetchOutcome outcome = fetch_release_file(QUrl(server_.url(path)), limits, {},
                                                        [](const QByteArray&) { return QString(); });
        QVERIFY(!outcome.ok);
        QVERIFY(!outcome.cancelled);
        QVERIFY2(outcome.reason.contains(reason), qPrintable(outcome.reason));
        // Ended by the limits, not by the 30 s silence time-out or the test's own limit.
        QVERIFY2(clock.elapsed() < limits.deadline_ms + 10000, qPrintable(QString::number(clock.elapsed())));
    }

    // A cancel ends a trickling fetch as cancelled, not as a failure.
    void cancel_ends_a_trickle() {
        Route route;
        route.endless = true;
        route.trickle_ms = 100;
        server_.add("/cancel", route);
        int asked = 0;
        const FetchOutcome outcome = fetch_release_file(
            QUrl(server_.url("/cancel")), LIST_FETCH_LIMITS, [&] { return ++asked > 10; },
            [](const QByteArray&) { return QString(); });
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.ok);
    }
};

QTEST_GUILESS_MAIN(TestReleaseFetch)
#include "test_release_fetch.moc"
