// The library as a core object: entries with ids, the cap after a completion, imports, failed
// saves, the row signals a view follows, and two copies of the program (two stores over one data folder) that
// add and remove entries side by side.
#include "fixtures.h"
#include "vexlo/core/store/library.h"
#include "vexlo/core/store/storage.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;

namespace {

DownloadRecord entry(const QString& title, const QString& at) {
    return DownloadRecord(title, "https://youtu.be/" + title, "/videos/" + title + ".mp4", at);
}

QStringList titles(const Library& library) {
    QStringList out;
    for (const DownloadRecord& record : library.entries())
        out << record.title;
    return out;
}

// Each entry's id by its title.
QHash<QString, quint64> ids_by_title(const Library& library) {
    QHash<QString, quint64> ids;
    for (int row = 0; row < library.size(); ++row)
        ids.insert(library.at(row).title, library.id_at(row));
    return ids;
}

// A view's copy of the list kept only from the library's signals: one row at a time for an entry
// added, removed or replaced, the whole list for a reset.
struct Mirror {
    QList<DownloadRecord> rows;
    QList<quint64> ids;
    int row_signals = 0;
    int resets = 0;

    explicit Mirror(Library& library) {
        rows = library.entries();
        ids = library.ids();
        QObject::connect(&library, &Library::entry_added, [this, &library](int row) {
            QVERIFY(row >= 0 && row <= rows.size());
            rows.insert(row, library.at(row));
            ids.insert(row, library.id_at(row));
            ++row_signals;
        });
        QObject::connect(&library, &Library::entry_removed, [this](int row) {
            QVERIFY(row >= 0 && row < rows.size());
            rows.removeAt(row);
            ids.removeAt(row);
            ++row_signals;
        });
        QObject::connect(&library, &Library::entry_replaced, [this, &library](int row) {
            QVERIFY(row >= 0 && row < rows.size());
            QCOMPARE(ids[row], library.id_at(row));
            rows[row] = library.at(row);
            ++row_signals;
        });
        QObject::connect(&library, &Library::entries_reset, [this, &library] {
            rows = library.entries();
            ids = library.ids();
            ++resets;
        });
    }
};

} // namespace

class TestLibrary : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root_;
    QString app_;

    std::unique_ptr<AppStorage> store() {
        return std::make_unique<AppStorage>("Vexlo Video downloader", app_);
    }

private slots:
    void init() {
        root_ = std::make_unique<QTemporaryDir>();
        app_ = root_->filePath("app");
        QDir().mkpath(app_);
        qputenv("LOCALAPPDATA", root_->filePath("local").toUtf8());
    }

    void completions_are_capped_newest_first() {
        auto storage = store();
        Library library(*storage);
        library.load();
        QSet<quint64> ids;
        for (int i = 0; i < 105; ++i)
            ids.insert(library.add(entry(QString("v%1").arg(i), QString("2026-01-01 10:%1:00").arg(i % 60))));
        QCOMPARE(ids.size(), 105); // never given twice
        QCOMPARE(library.size(), Library::MAX_ENTRIES);
        QCOMPARE(library.at(0).title, QString("v104"));
        QCOMPARE(library.at(99).title, QString("v5"));
        QCOMPARE(storage->load_history(), library.entries());
        // The ids follow their entries; a dropped entry's id finds nothing.
        const quint64 newest = library.id_at(0);
        QCOMPARE(library.find(newest)->title, QString("v104"));
        QVERIFY(library.remove(library.id_at(50)));
        QCOMPARE(library.row_of(newest), 0);
        QCOMPARE(library.find(0), nullptr);
        QVERIFY(!library.remove(newest + 1000));
        QCOMPARE(storage->load_history().size(), 99);
    }

    void import_adds_what_is_new_and_keeps_ids() {
        auto storage = store();
        Library library(*storage);
        library.load();
        const quint64 b = library.add(entry("B", "2026-01-02 10:00:00"));
        const quint64 d = library.add(entry("D", "2026-01-04 10:00:00"));
        DownloadRecord same_b = entry("B", "2026-01-02 10:00:00");
        same_b.title = " b "; // the same entry, written differently
        const MergeCounts counts =
            library.import_records({entry("A", "2026-01-01 10:00:00"), same_b,
                                    entry("C", "2026-01-03 10:00:00"), entry("A", "2026-01-01 10:00:00")});
        QCOMPARE(counts.added, 2);
        QCOMPARE(counts.duplicates, 2);
        QCOMPARE(titles(library), QStringList({"D", "C", "B", "A"}));
        QCOMPARE(library.find(b)->title, QString("B"));
        QCOMPARE(library.find(d)->title, QString("D"));
        QCOMPARE(QSet<quint64>(library.ids().cbegin(), library.ids().cend()).size(), 4);
        QCOMPARE(storage->load_history(), library.entries());
    }

    // A view that follows only the row signals (and reads the list afresh on a reset) holds the
    // library's entries and ids after every kind of change, and a one-entry change is told by
    // its row.
    void row_signals_keep_a_view_in_step() {
        auto storage = store();
        Library library(*storage);
        library.load();
        Mirror view(library);
        int changes = 0;
        connect(&library, &Library::changed, this, [&] {
            ++changes;
            // Told after the row signals: the view is in step when `changed` arrives.
            QCOMPARE(view.rows, library.entries());
        });
        const auto check = [&](const char* step, int row_signals, int resets) {
            QVERIFY2(view.rows == library.entries(), step);
            QVERIFY2(view.ids == library.ids(), step);
            QVERIFY2(view.row_signals == row_signals, step);
            QVERIFY2(view.resets == resets, step);
        };
        // 101 completions: the last one is added first and drops the oldest.
        for (int i = 0; i <= Library::MAX_ENTRIES; ++i)
            library.add(
                entry(QString("v%1").arg(i), QString("2026-01-01 10:%1:00").arg(i % 60, 2, 10, QChar('0'))));
        check("add past the cap", Library::MAX_ENTRIES + 2, 0);
        QCOMPARE(library.at(Library::MAX_ENTRIES - 1).title, QString("v1"));
        QVERIFY(library.remove(library.id_at(40)));
        check("remove", Library::MAX_ENTRIES + 3, 0);
        DownloadRecord moved = library.at(7);
        moved.filepath = "/elsewhere/v.mp4";
        QVERIFY(library.replace(library.id_at(7), moved));
        check("replace", Library::MAX_ENTRIES + 4, 0);
        QVERIFY(library.set_status(library.id_at(3), "File lost"));
        QVERIFY(!library.set_status(library.id_at(3), "File lost")); // no change, no signal
        check("status", Library::MAX_ENTRIES + 5, 0);
        library.import_records({entry("Imported", "2026-01-01 10:30:30")});
        check("import", Library::MAX_ENTRIES + 5, 1);
        QVERIFY(library.sync_file_statuses()); // no file exists: every other status changes
        check("file statuses", Library::MAX_ENTRIES + 5, 2);
        // Another copy of the program saves meanwhile: the merge reads the list afresh.
        QTest::qWait(5);
        {
            auto other = store();
            QList<DownloadRecord> theirs = other->load_history();
            theirs.prepend(entry("Theirs", "2026-01-02 10:00:00"));
            other->save_history(theirs);
        }
        QTest::qWait(5);
        library.add(entry("Mine", "2026-01-03 10:00:00"));
        QCOMPARE(titles(library).mid(0, 2), QStringList({"Mine", "Theirs"}));
        // The completion is told by its row (and the oldest entry it drops), the merge by a reset.
        check("merge", Library::MAX_ENTRIES + 7, 3);
        QCOMPARE(changes, (Library::MAX_ENTRIES + 1) + 5 + 2);
    }

    // Two copies of the program over one data folder, each with its own store and library.
    void two_copies_keep_additions_and_removals() {
        auto first_store = store();
        auto second_store = store();
        Library first(*first_store);
        Library second(*second_store);
        first.load();
        first.add(entry("Old", "2026-01-01 08:00:00"));
        first.add(entry("Shared", "2026-01-01 09:00:00"));
        second.load();
        QCOMPARE(titles(second), QStringList({"Shared", "Old"}));
        const QHash<QString, quint64> second_ids = ids_by_title(second);

        // The first copy removes an entry; the second, which still holds it, adds one and saves.
        QTest::qWait(5);
        QVERIFY(first.remove(ids_by_title(first).value("Old")));
        QTest::qWait(5);
        QSignalSpy merged(&second, &Library::merged_from_elsewhere);
        const quint64 mine = second.add(entry("Mine", "2026-01-01 10:00:00"));
        QCOMPARE(merged.size(), 1);
        QCOMPARE(titles(second), QStringList({"Mine", "Shared"}));
        QCOMPARE(second.find(mine)->title, QString("Mine"));
        QCOMPARE(second.find(second_ids.value("Shared"))->title, QString("Shared")); // kept its id
        QStringList on_disk;
        for (const DownloadRecord& record : store()->load_history())
            on_disk << record.title;
        QCOMPARE(on_disk, QStringList({"Mine", "Shared"}));

        // The first copy's next save takes the second one's entry; the removed one stays gone.
        QTest::qWait(5);
        first.add(entry("Later", "2026-01-01 11:00:00"));
        QCOMPARE(titles(first), QStringList({"Later", "Mine", "Shared"}));
    }

    void a_failed_save_keeps_the_entries_and_says_why() {
        auto storage = store();
        Library library(*storage);
        library.load();
        // A folder where the file should go: the rename over it fails.
        QDir().mkpath(storage->history_path);
        QSignalSpy failed(&library, &Library::save_failed);
        QSignalSpy saved(&library, &Library::saved);
        const quint64 id = library.add(entry("Kept", "2026-01-01 10:00:00"));
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().first().toString().contains("history.json"),
                 qPrintable(failed.first().first().toString()));
        QCOMPARE(saved.size(), 0);
        QCOMPARE(library.find(id)->title, QString("Kept"));
        QDir(storage->history_path).removeRecursively();
        QVERIFY(library.save());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(storage->load_history(), library.entries());
    }
};

QTEST_GUILESS_MAIN(TestLibrary)
#include "test_library.moc"
