// The store never silently destroys a library: an unreadable file is kept aside before the first
// save replaces it, and a history save merges the new entries another copy of the program saved
// meanwhile (two stores over one data folder stand for the two programs).
#include "fixtures.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/download_queue.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <sys/stat.h>

using namespace vexlo;
using vexlo::test::read_all;
using vexlo::test::write_all;

namespace {

// Data files that are not regular files, or are too large to load.
enum class Odd { Fifo, Device, Oversized };

// What stands at a name, told without opening it: "fifo", "link to <target>" or "file of <n> bytes".
QString kind_of(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "nothing";
    if (S_ISFIFO(info.st_mode))
        return "fifo";
    if (S_ISLNK(info.st_mode))
        return "link to " + QFileInfo(path).symLinkTarget();
    return QStringLiteral("file of %1 bytes").arg(qint64(info.st_size));
}

DownloadRecord entry(const QString& title, const QString& at) {
    return DownloadRecord(title, "https://youtu.be/" + title, "/videos/" + title + ".mp4", at);
}

QStringList titles(const QList<DownloadRecord>& history) {
    QStringList out;
    for (const DownloadRecord& record : history)
        out << record.title;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Odd)

class TestStoreSafety : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root_;
    QString app_;

    AppStorage store() { return AppStorage("Vexlo Video downloader", app_); }

    // Files in the data folder other than the two the store writes.
    QStringList extra_files(const AppStorage& s) const {
        QStringList names = QDir(s.data_root).entryList(QDir::Files | QDir::Hidden);
        names.removeAll("settings.json");
        names.removeAll("history.json");
        names.removeAll("options.json");
        return names;
    }

private slots:
    void init() {
        root_ = std::make_unique<QTemporaryDir>();
        app_ = root_->filePath("app");
        QDir().mkpath(app_);
        qputenv("LOCALAPPDATA", root_->filePath("local").toUtf8());
    }

    void unreadable_file_is_kept_aside_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        const QByteArray torn =
            history_to_json({entry("A", "2026-01-01 10:00:00"), entry("B", "2026-01-01 09:00:00")});
        QTest::newRow("history torn mid-write") << "history.json" << torn.left(torn.size() / 2);
        QTest::newRow("history with a byte-order mark") << "history.json"
                                                        << "\xEF\xBB\xBF" + torn;
        QTest::newRow("history not UTF-8") << "history.json" << QByteArray("[{\"title\": \"\xff\"}]");
        QTest::newRow("history as an object") << "history.json" << QByteArray("{\"title\": \"A\"}");
        QTest::newRow("history empty file") << "history.json" << QByteArray();
        QTest::newRow("settings hand-edited")
            << "settings.json" << QByteArray("{\"theme_profile\": \"gamer\",}");
        QTest::newRow("settings as an array") << "settings.json" << QByteArray("[1, 2]");
        QTest::newRow("options hand-edited")
            << "options.json" << QByteArray("{\"cookies_from_browser\": \"firefox\",}");
        QTest::newRow("options as an array") << "options.json" << QByteArray("[\"firefox\"]");
        QTest::newRow("options not UTF-8") << "options.json" << QByteArray("{\"cookies_file\": \"/c\xff\"}");
    }
    void unreadable_file_is_kept_aside() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        AppStorage s = store();
        const QString path = QDir(s.data_root).filePath(file);
        write_all(path, content);
        QStringList told;
        s.on_kept_aside = [&](const QString& kept) { told << kept; };

        // Loads as the defaults, and loading alone touches nothing.
        QVERIFY(s.load_history().isEmpty());
        QCOMPARE(s.load_settings(app_), [&] {
            AppSettings defaults;
            defaults.download_path = app_;
            return defaults;
        }());
        QVERIFY(s.load_options() == UserOptions{});
        QCOMPARE(read_all(path), content);

        QList<DownloadRecord> history{entry("New", "2026-02-02 10:00:00")};
        s.save_history(history);
        s.save_settings(AppSettings{});
        UserOptions options;
        options.cookies.browser = "chrome";
        s.save_options(options);
        QCOMPARE(told.size(), 1);
        const QFileInfo kept(told.first());
        QCOMPARE(kept.absolutePath(), QFileInfo(path).absolutePath());
        const QString stem = QFileInfo(file).completeBaseName();
        QVERIFY2(QRegularExpression("^" + stem + R"(\.unreadable-\d{8}-\d{6}\.json$)")
                     .match(kept.fileName())
                     .hasMatch(),
                 qPrintable(kept.fileName()));
        QCOMPARE(read_all(kept.filePath()), content);
        QCOMPARE(history.size(), 1);         // nothing merged from an unreadable file
        QCOMPARE(s.load_history(), history); // the new file was written

        QVERIFY(s.load_options() == options);

        // Later saves have nothing more to keep.
        s.save_history(history);
        s.save_settings(AppSettings{});
        s.save_options(options);
        QCOMPARE(told.size(), 1);
        QCOMPARE(extra_files(s), QStringList{kept.fileName()});
    }

    // A FIFO, a device or an oversized file in place of a data file: loading neither waits nor
    // reads it (the defaults, an empty list or queue come at once), and it is kept aside as it is,
    // the queue's at loading and the others' before the first save would replace them.
    void odd_files_are_kept_aside_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Odd>("odd");
        const QList<std::pair<Odd, QString>> kinds{
            {Odd::Fifo, "a FIFO"}, {Odd::Device, "a link to /dev/zero"}, {Odd::Oversized, "over its cap"}};
        for (const QString file : {"settings.json", "history.json", "options.json", "queue.json"}) {
            for (const auto& [odd, name] : kinds)
                QTest::newRow(qPrintable(file + " as " + name)) << file << odd;
        }
    }
    void odd_files_are_kept_aside() {
        QFETCH(QString, file);
        QFETCH(Odd, odd);
        AppStorage s = store();
        const QString path = QDir(s.data_root).filePath(file);
        const bool queue_file = file == "queue.json";
        switch (odd) {
        case Odd::Fifo:
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            break;
        case Odd::Device:
            QVERIFY(QFile::link("/dev/zero", path));
            break;
        case Odd::Oversized: {
            // Sparse: one byte over the cap costs no disk.
            QFile big(path);
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.resize((queue_file ? MAX_QUEUE_FILE_BYTES : MAX_JSON_FILE_BYTES) + 1));
            break;
        }
        }
        const QString before = kind_of(path);
        QStringList told;
        const auto tell = [&](const QString& kept) { told << kept; };

        if (queue_file) {
            DownloadQueue queue(path);
            queue.on_kept_aside = tell;
            queue.load();
            QCOMPARE(queue.size(), 0);
        } else {
            s.on_kept_aside = tell;
            QVERIFY(s.load_history().isEmpty());
            AppSettings defaults;
            defaults.download_path = app_;
            QCOMPARE(s.load_settings(app_), defaults);
            QVERIFY(s.load_options() == UserOptions{});
            QVERIFY(told.isEmpty()); // loading alone moves nothing
            QList<DownloadRecord> history{entry("New", "2026-02-02 10:00:00")};
            s.save_history(history);
            s.save_settings(defaults);
            s.save_options(UserOptions{});
            QCOMPARE(s.load_history(), history);
        }
        QCOMPARE(told.size(), 1);
        QVERIFY2(QFileInfo(told.first())
                     .fileName()
                     .startsWith(QFileInfo(file).completeBaseName() + ".unreadable-"),
                 qPrintable(told.first()));
        // Moved as it was: the FIFO is still a FIFO, the link still a link.
        QCOMPARE(kind_of(told.first()), before);
        if (!queue_file)
            QVERIFY(kind_of(path).startsWith("file of "));
    }

    void readable_files_are_not_kept_aside() {
        AppStorage s = store();
        s.save_history(QList<DownloadRecord>{entry("A", "2026-01-01 10:00:00")});
        s.save_settings(AppSettings{});
        s.load_history();
        s.load_settings(app_);
        int told = 0;
        s.on_kept_aside = [&](const QString&) { ++told; };
        QList<DownloadRecord> history;
        s.save_history(history);
        s.save_settings(AppSettings{});
        QCOMPARE(told, 0);
        QVERIFY(extra_files(s).isEmpty());
        QCOMPARE(read_all(s.history_path), QByteArray("[]")); // an emptied library is saved as such
    }

    // A file that turns unreadable while the program runs (torn or hand-edited) is kept too.
    void file_broken_while_running_is_kept_aside() {
        AppStorage s = store();
        QList<DownloadRecord> history{entry("A", "2026-01-01 10:00:00")};
        s.load_history();
        s.save_history(history);
        const QByteArray broken = read_all(s.history_path).left(20);
        QTest::qWait(5); // a later modification time even on coarse clocks
        write_all(s.history_path, broken);
        QString kept;
        s.on_kept_aside = [&](const QString& path) { kept = path; };
        s.save_history(history);
        QVERIFY(!kept.isEmpty());
        QCOMPARE(read_all(kept), broken);
        QCOMPARE(s.load_history(), history);
    }

    void two_programs_keep_each_others_downloads() {
        AppStorage first = store();
        AppStorage second = store();
        first.save_history(QList<DownloadRecord>{entry("Old", "2026-01-01 08:00:00")});
        QList<DownloadRecord> mine = first.load_history();
        QList<DownloadRecord> theirs = second.load_history();

        theirs.prepend(entry("Theirs", "2026-01-01 09:00:00"));
        QCOMPARE(second.save_history(theirs), 0);
        QTest::qWait(5);
        mine.prepend(entry("Mine", "2026-01-01 10:00:00"));
        int merged_told = 0;
        first.on_history_merged = [&](int n) { merged_told += n; };
        QCOMPARE(first.save_history(mine), 1);
        QCOMPARE(merged_told, 1);
        QCOMPARE(titles(mine), QStringList({"Mine", "Theirs", "Old"}));
        QCOMPARE(titles(first.load_history()), QStringList({"Mine", "Theirs", "Old"}));

        // The second program's next save keeps the first one's download in turn.
        QTest::qWait(5);
        theirs.prepend(entry("Theirs 2", "2026-01-01 11:00:00"));
        QCOMPARE(second.save_history(theirs), 1);
        QCOMPARE(titles(theirs), QStringList({"Theirs 2", "Mine", "Theirs", "Old"}));

        // An entry one program removed stays removed, though the other's file still holds it;
        // the same entry written differently (case, spaces) is the same entry.
        QTest::qWait(5);
        mine = first.load_history();
        mine.removeAll(entry("Old", "2026-01-01 08:00:00"));
        DownloadRecord same = entry("Mine", "2026-01-01 10:00:00");
        same.title = "  MINE ";
        theirs.prepend(same);
        second.save_history(theirs);
        QTest::qWait(5);
        QCOMPARE(first.save_history(mine), 0);
        QCOMPARE(titles(first.load_history()), QStringList({"Theirs 2", "Mine", "Theirs"}));

        // The other program still holds the removed entry: its next save takes the removal
        // instead of writing the entry back, and a removal of its own reaches the first program's
        // list at that program's next save.
        QTest::qWait(5);
        QCOMPARE(second.save_history(theirs), 1);
        QVERIFY(!titles(theirs).contains("Old"));
        QVERIFY(!titles(first.load_history()).contains("Old"));
        theirs.removeIf([](const DownloadRecord& r) { return r.title == "Theirs"; });
        second.save_history(theirs);
        QTest::qWait(5);
        mine = first.load_history();
        QTest::qWait(5);
        mine.removeIf([](const DownloadRecord& r) { return r.title == "Theirs 2"; });
        theirs.prepend(entry("Theirs 3", "2026-01-01 12:00:00"));
        second.save_history(theirs);
        QTest::qWait(5);
        QCOMPARE(first.save_history(mine), 1);
        const QStringList merged = titles(first.load_history());
        QCOMPARE(merged.first(), QString("Theirs 3"));
        QVERIFY(!merged.contains("Theirs 2"));
        QVERIFY(!merged.contains("Theirs"));
    }

    // A save that starts while the other program is in the middle of its own waits for it, so
    // the other program's write cannot land between this one's look at the file and its write.
    void a_save_waits_for_the_other_programs_save() {
        AppStorage first = store();
        first.save_history(QList<DownloadRecord>{entry("Old", "2026-01-01 08:00:00")});
        QList<DownloadRecord> mine = first.load_history();
        mine.prepend(entry("Mine", "2026-01-01 10:00:00"));

        auto other = std::make_unique<platform::FolderLock>(first.data_root, "history", 0); // saving
        QVERIFY(other->held());
        std::thread saving([&] { first.save_history(mine); });
        // Time for the save to reach the lock; one that read the file before taking it reads now.
        QTest::qWait(300);
        write_all(first.history_path, history_to_json({entry("Theirs", "2026-01-01 09:00:00"),
                                                       entry("Old", "2026-01-01 08:00:00")}));
        other.reset();
        saving.join();
        QCOMPARE(titles(store().load_history()), QStringList({"Mine", "Theirs", "Old"}));
        QVERIFY(extra_files(first).isEmpty()); // no lock file is left
    }

    // Settings are last writer wins: nothing is merged.
    void settings_last_writer_wins() {
        AppStorage first = store();
        AppStorage second = store();
        first.load_settings(app_);
        second.load_settings(app_);
        AppSettings a;
        a.theme_profile = "gamer";
        AppSettings b;
        b.theme_profile = "anime";
        second.save_settings(b);
        first.save_settings(a);
        QCOMPARE(second.load_settings(app_).theme_profile, QString("gamer"));
        QVERIFY(extra_files(first).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStoreSafety)
#include "test_store_safety.moc"
