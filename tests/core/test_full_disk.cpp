// Saves on a disk that really fills up (a small tmpfs in the test's own mount namespace): a save
// that does not fit fails with the system's reason and leaves the old file byte for byte, with no
// other file beside it; once the space is back the same save writes the new content. The
// thumbnail cache never keeps a picture that could not be written whole.
#include "fixtures.h"
#include "http_server.h"
#include "small_disk.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

QString g_no_mounts; // why this run cannot mount, when it cannot

constexpr qint64 DISK_BYTES = 4 * 1024 * 1024;

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SmallDisk> disk_;

    // Everything in a folder, hidden files included, but the disk's own filler.
    static QStringList files_in(const QString& folder) {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(".filler");
        return names;
    }

private slots:
    void init() {
        if (!g_no_mounts.isEmpty())
            QSKIP(qPrintable("No private mount namespace here (" + g_no_mounts + ")"));
        dir_ = std::make_unique<QTemporaryDir>();
        const QString local = dir_->filePath("local");
        QDir().mkpath(local);
        QDir().mkpath(dir_->filePath("app"));
        disk_ = std::make_unique<SmallDisk>(local, DISK_BYTES);
        if (!disk_->mounted())
            QSKIP(qPrintable("A tmpfs cannot be mounted here (" + disk_->error() + ")"));
        qputenv("LOCALAPPDATA", local.toUtf8());
    }

    void cleanup() {
        disk_.reset();
        dir_.reset();
    }

    void save_that_does_not_fit_keeps_the_old_file_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count"); // history entries of the old version (the new one has one more)
        QTest::addColumn<qint64>("keep_free"); // bytes left free when the save runs
        QTest::newRow("settings, disk full") << "settings.json" << 0 << qint64(0);
        QTest::newRow("history, disk full") << "history.json" << 3 << qint64(0);
        // The write gets part of the way: about 90 KB free for a history of about 800 KB.
        QTest::newRow("history larger than the space left") << "history.json" << 1000 << qint64(90 * 1024);
    }
    void save_that_does_not_fit_keeps_the_old_file() {
        QFETCH(QString, file);
        QFETCH(int, count);
        QFETCH(qint64, keep_free);
        AppStorage store("Vexlo Video downloader", dir_->filePath("app"));
        const bool settings = file == "settings.json";
        const QString path = settings ? store.settings_path : store.history_path;

        // The old version, saved while there is room; the new one changes every line.
        const QList<DownloadRecord> old_history = tagged_history(count, "A");
        QList<DownloadRecord> new_history = old_history;
        new_history.prepend(tagged_history(1, "new").first());
        if (settings)
            store.save_settings(tagged_settings("A"));
        else
            store.save_history(old_history);
        const QByteArray old_bytes = read_all(path);
        QVERIFY(!old_bytes.isEmpty());
        const QStringList before = files_in(store.data_root);

        QVERIFY(disk_->fill(keep_free));
        QVERIFY2(disk_->free_bytes() <= keep_free, qPrintable(QString::number(disk_->free_bytes())));
        QString reason;
        try {
            if (settings)
                store.save_settings(tagged_settings("B"));
            else
                store.save_history(new_history);
        } catch (const StorageError& e) {
            reason = QString::fromUtf8(e.what());
        }
        // The caller learns which file and why.
        QVERIFY2(reason.contains("No space left on device"), qPrintable("reason: " + reason));
        QVERIFY2(reason.contains(QDir::toNativeSeparators(path)), qPrintable(reason));
        QCOMPARE(read_all(path), old_bytes);
        QCOMPARE(files_in(store.data_root), before); // no temporary file stays behind
        AppStorage reader("Vexlo Video downloader", dir_->filePath("app"));
        if (settings)
            QCOMPARE(reader.load_settings("unused"), tagged_settings("A"));
        else
            QCOMPARE(reader.load_history(), old_history);

        // Space comes back: the next save writes the new version, the new entry included.
        disk_->free_space();
        if (settings)
            store.save_settings(tagged_settings("B"));
        else
            store.save_history(new_history);
        QCOMPARE(read_all(path),
                 settings ? settings_to_json(tagged_settings("B")) : history_to_json(new_history));
        QCOMPARE(files_in(store.data_root), before);
        if (settings)
            QCOMPARE(reader.load_settings("unused"), tagged_settings("B"));
        else
            QCOMPARE(reader.load_history(), new_history);
    }

    // A data file that is a link (into a folder the user syncs, say) is written through: the file
    // it leads to gets the new bytes and the link stays a link.
    void a_linked_file_is_written_through() {
        AppStorage store("Vexlo Video downloader", dir_->filePath("app"));
        const QString real = dir_->filePath("elsewhere/history.json");
        QDir().mkpath(dir_->filePath("elsewhere"));
        write_all(real, history_to_json(tagged_history(2, "A")));
        QVERIFY(QFile::link(real, store.history_path));
        store.load_history();
        const QList<DownloadRecord> history = tagged_history(3, "B");
        store.save_history(history);
        QVERIFY(QFileInfo(store.history_path).isSymLink());
        QCOMPARE(read_all(real), history_to_json(history));
        QCOMPARE(files_in(dir_->filePath("elsewhere")), QStringList{"history.json"});
    }

    // The cache keeps a picture only when it was written whole: on a full disk nothing is left
    // under its name (an empty file there would count as the thumbnail from then on) and nothing
    // is announced; with space back, the same fetch caches it.
    void thumbnail_is_cached_only_when_written_whole_data() {
        QTest::addColumn<qint64>("keep_free");
        QTest::newRow("disk full") << qint64(0);
        QTest::newRow("room for part of the picture") << qint64(4 * 1024);
    }
    void thumbnail_is_cached_only_when_written_whole() {
        QFETCH(qint64, keep_free);
        HttpServer server;
        Route picture;
        picture.content_type = "image/jpeg";
        // A few KB larger than the room left, yet small enough that a buffered write holds all
        // of it until the file is closed (the bytes are served as they are).
        picture.body = read_all(sample_jpeg()).repeated(3);
        QVERIFY(picture.body.size() > 12 * 1024 && picture.body.size() < 16 * 1024);
        server.add("/thumb.jpg", picture);

        AppStorage store("Vexlo Video downloader", dir_->filePath("app"));
        const QString target = store.cached_thumbnail_path("vid123");
        auto queue = std::make_shared<EventQueue>();
        YtDlpController controller(dir_->filePath("app"), dir_->filePath("engine"), queue);

        QVERIFY(disk_->fill(keep_free));
        // The worker's body, run here so the test knows when it has ended.
        YtDlpController::_fetch_thumbnail(controller, server.url("/thumb.jpg"), target, "thumbnail_ready");
        QCOMPARE(server.hits("/thumb.jpg"), 1);
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(files_in(store.thumbnail_cache_dir), QStringList());
        QVERIFY(queue->empty());

        disk_->free_space();
        YtDlpController::_fetch_thumbnail(controller, server.url("/thumb.jpg"), target, "thumbnail_ready");
        QCOMPARE(read_all(target), picture.body);
        QCOMPARE(files_in(store.thumbnail_cache_dir), QStringList{"vid123.jpg"});
        const auto event = queue->try_take();
        QVERIFY(event.has_value());
        QCOMPARE(event->type(), QString("thumbnail_ready"));
        QCOMPARE(event->path(), target);
    }
};

int main(int argc, char** argv) {
    // Before anything starts a thread: a user namespace can only be entered by a single thread.
    g_no_mounts = enter_private_mounts();
    QCoreApplication app(argc, argv);
    TestFullDisk test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_full_disk.moc"
