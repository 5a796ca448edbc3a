// Export of the library to a JSON file and the merge of such a file back, run by the entry
// actions over a library of their own, with scripted dialogs and no main window.
#include "fixtures.h"
#include "library_fixture.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/ui/library_window/library_transfer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {} // namespace

// Each test queues paths in the scripted dialogs, calls an action and then compares the dialog
// calls, the library in memory and the history file on disk. The fixture is made anew for each
// test and data row; the rig is made by the test itself through make().
class TestLibraryTransfer : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    // Built on the fixture, so it must go first. Being declared after fx_, it is also destroyed
    // before it.
    std::unique_ptr<EntryActionsRig> rig_;

    // The entry actions over a library of `history`.
    EntryActions& make(const QList<DownloadRecord>& history) {
        // A further call replaces the rig, so a reference returned earlier must not be used after
        // that.
        rig_ = std::make_unique<EntryActionsRig>(*fx_, history);
        return rig_->actions;
    }
    // Needs a rig, so call make() first.
    Library& library() { return rig_->parts.library; }

private slots:
    void init() { fx_ = std::make_unique<LibraryFixture>(); }
    void cleanup() {
        // Failures that the guard collected during the test are turned into a test failure here.
        // The rig is null in tests that never call make(), such as the identity test.
        QVERIFY(!rig_ || rig_->parts.guard.failures.isEmpty());
        rig_.reset();
        fx_.reset();
    }

    // Exports two records, one with its file gone, compares the result byte for byte, and imports
    // the same file again to show that nothing is added.
    void export_writes_the_history_form_and_imports_back_as_duplicates() {
        const QString present = fx_->make_file("a.mp4");
        DownloadRecord a =
            library_entry("Caf\u00e9 \U0001F600", "https://youtu.be/a", present, "2026-12-16 12:00:00");
        // The path is inside the fixture's folder but no file is made there, so the record is
        // saved as Completed while its video is missing.
        DownloadRecord b = library_entry("Moved away", "https://youtu.be/b", fx_->path("videos/b.mp4"),
                                         "2026-12-16 11:00:00");
        auto& actions = make({a});
        // Saved as Completed before its file went: the export brings the status up to date first.
        library().reset(library().entries() + QList<DownloadRecord>{b});
        const QString target = fx_->path("out/export.json");
        QDir().mkpath(fx_->path("out"));
        // Old content is put there first, so the byte comparison also proves that the export
        // replaces the file and does not append to it.
        write_all(target, "old content");
        // The answer for the next file dialog. Without one, the dialog acts as if it had been
        // cancelled.
        fx_->dialogs->path_answers = {target};
        actions.export_downloads();
        const auto& ask = fx_->dialogs->calls[0];
        QCOMPARE(ask.kind, QString("save_file"));
        QCOMPARE(ask.title, QString("Export downloads"));
        QCOMPARE(ask.text, QString("vexlo_downloads.json"));
        QCOMPARE(ask.filter, QString("JSON files (*.json)"));
        QCOMPARE(ask.suffix, QString("json"));
        // The export corrected the status in the library itself, not just in the file it wrote.
        QCOMPARE(library().entries()[1].status, QString("File lost"));
        const QByteArray exported = "[\n"
                                    "  {\n"
                                    "    \"title\": \"Caf\\u00e9 \\ud83d\\ude00\",\n"
                                    "    \"url\": \"https://youtu.be/a\",\n"
                                    "    \"filepath\": \"{videos}/a.mp4\",\n"
                                    "    \"downloaded_at\": \"2026-12-16 12:00:00\",\n"
                                    "    \"thumbnail_url\": \"\",\n"
                                    "    \"duration_text\": \"1:05\",\n"
                                    "    \"filesize_text\": \"1.5 MB\",\n"
                                    "    \"file_type\": \"MP4\",\n"
                                    "    \"resolution\": \"1080p\",\n"
                                    "    \"video_id\": \"vid\",\n"
                                    "    \"status\": \"Completed\"\n"
                                    "  },\n"
                                    "  {\n"
                                    "    \"title\": \"Moved away\",\n"
                                    "    \"url\": \"https://youtu.be/b\",\n"
                                    "    \"filepath\": \"{videos}/b.mp4\",\n"
                                    "    \"downloaded_at\": \"2026-12-16 11:00:00\",\n"
                                    "    \"thumbnail_url\": \"\",\n"
                                    "    \"duration_text\": \"1:05\",\n"
                                    "    \"filesize_text\": \"1.5 MB\",\n"
                                    "    \"file_type\": \"MP4\",\n"
                                    "    \"resolution\": \"1080p\",\n"
                                    "    \"video_id\": \"vid\",\n"
                                    "    \"status\": \"File lost\"\n"
                                    "  }\n"
                                    "]";
        // The line ends are converted to the platform's own, because the export is written as a
        // text file.
        QCOMPARE(read_all(target), QByteArray(exported)
                                       .replace("{videos}", fx_->path("videos").toUtf8())
                                       .replace("\n", platform::text_line_end()));
        QCOMPARE(fx_->stored_history()[1].status, QString("File lost"));
        QCOMPARE(rig_->status(), QString("Exported the download library list."));
        QCOMPARE(fx_->dialogs->texts("information"),
                 QStringList{"Exported 2 downloads to:\n\n" + QDir::toNativeSeparators(target)});

        // The just-exported file: all duplicates.
        const QByteArray saved = read_all(fx_->history_file());
        // Cleared so that calls[0] below is the import's file dialog and not the export's.
        fx_->dialogs->calls.clear();
        fx_->dialogs->path_answers = {target};
        actions.import_downloads();
        QCOMPARE(fx_->dialogs->calls[0].kind, QString("open_file"));
        QCOMPARE(fx_->dialogs->calls[0].title, QString("Import downloads"));
        QCOMPARE(fx_->dialogs->calls[0].filter, QString("JSON files (*.json);;All files (*.*)"));
        QCOMPARE(fx_->dialogs->texts("information"),
                 QStringList{"Imported 0 downloads.\nSkipped 2 duplicates.\nSkipped 0 invalid items."});
        QCOMPARE(library().entries().size(), 2);
        // An import that adds nothing leaves the history file byte for byte the same.
        QCOMPARE(read_all(fx_->history_file()), saved);
        QCOMPARE(rig_->status(), QString("Imported downloads into the library."));
    }

    // An empty library gets a message before any file dialog is opened, hence exactly one call.
    void export_of_nothing_and_of_one() {
        auto& actions = make({});
        actions.export_downloads();
        QCOMPARE(fx_->dialogs->calls.size(), 1);
        QCOMPARE(fx_->dialogs->texts("information"),
                 QStringList{"There are no saved downloads to export yet."});

        library().reset({library_entry("One", "https://youtu.be/1", fx_->make_file("1.mp4"))});
        fx_->dialogs->calls.clear();
        // No path is queued, so the save dialog is the one recorded call and no message follows
        // it.
        actions.export_downloads(); // cancelled: nothing else
        QCOMPARE(fx_->dialogs->calls.size(), 1);
        fx_->dialogs->path_answers = {fx_->path("one.json")};
        actions.export_downloads();
        // The wording does not change for a single record: it says "1 downloads". The list holds
        // one message, which also shows that the cancelled export reported nothing.
        QCOMPARE(
            fx_->dialogs->texts("information"),
            QStringList{"Exported 1 downloads to:\n\n" + QDir::toNativeSeparators(fx_->path("one.json"))});
    }

    // Imports a list of seven mixed items into a library of one, covering the counts, the rule for
    // duplicates, the sorting and the conversion of odd value types.
    void import_counts_and_identity() {
        DownloadRecord kept =
            library_entry("\u00c9cole Video", "https://youtu.be/K", "/media/Clip.mp4", "2026-12-16 10:00:00");
        auto& actions = make({kept});
        const QString source = fx_->path("mixed.json");
        // \u escapes inside the JSON text itself.
        const QByteArray json =
            "[\n  42,\n  \"text\",\n  {},\n  {},\n"
            "  {\"title\": \"  \\u00e9cole video \", \"url\": \"HTTPS://YOUTU.BE/k\", "
            "\"filepath\": \" /MEDIA/clip.mp4\", \"downloaded_at\": \" 2026-12-16 10:00:00 \"},\n"
            "  {\"title\": \"\\u00c9cole Video\", \"url\": \"https://youtu.be/K\", "
            "\"filepath\": \"/media/Clip.mp4\", \"downloaded_at\": \"2026-12-16 10:00:01\"},\n"
            "  {\"title\": 7, \"url\": null, \"filepath\": [\"x\"], \"downloaded_at\": true, "
            "\"extra\": \"ignored\"}\n]";
        write_all(source, json);
        fx_->dialogs->path_answers = {source};
        actions.import_downloads();
        // Of the seven items, 42 and "text" are not objects, so 2 are invalid. The second {}
        // repeats the first, and the lower-case variant equals the kept record after trimming and
        // case folding, so 2 are duplicates. That leaves the first {}, the record one second later
        // and the typed one: 3 imported, 4 in the library.
        QCOMPARE(fx_->dialogs->texts("information"),
                 QStringList{"Imported 3 downloads.\nSkipped 2 duplicates.\nSkipped 2 invalid items."});
        QCOMPARE(library().entries().size(), 4);
        // Newest first by saved time; an empty time last; equal ones keep their order.
        QStringList times;
        for (const DownloadRecord& r : std::as_const(library().entries()))
            times << r.downloaded_at;
        // Times are compared as text, not as dates. "true" comes first because "t" sorts above the
        // digit "2".
        QCOMPARE(times, (QStringList{"true", "2026-12-16 10:00:01", "2026-12-16 10:00:00", ""}));
        // The entry made from {}: the title and duration get placeholder texts, while the URL
        // stays empty.
        const DownloadRecord& empty = library().entries()[3];
        QCOMPARE(empty.title, QString("Unknown title"));
        QCOMPARE(empty.url, QString());
        QCOMPARE(empty.duration_text, QString("Unknown"));
        // A number becomes its text, and true became "true" in the time above. Null and a list
        // become empty strings, and the unknown key does not stop the import.
        const DownloadRecord& typed = library().entries()[0];
        QCOMPARE(typed.title, QString("7"));
        QCOMPARE(typed.url, QString());
        QCOMPARE(typed.filepath, QString());
        // Imported entries whose files are missing are shown and saved as File lost.
        for (const DownloadRecord& r : fx_->stored_history())
            QCOMPARE(r.status, QString("File lost"));
        // The library in memory must agree with the stored history checked just before.
        QCOMPARE(library().entries()[0].status, QString("File lost"));
    }

    // Tests the two helper rules directly, without a rig.
    void identity_and_order_rules() {
        QCOMPARE(_record_identity(DownloadRecord(" \u0130STANBUL ", " A ", "\tB\n", " 2026 ")),
                 (RecordIdentity{QString("i\u0307stanbul"), "a", "b", "2026"}));
        // The time keeps its case: lower-casing would have turned "PM" into "pm".
        QCOMPARE(_record_identity(DownloadRecord("X", "u", "p", "2026-12-16 10:00:00 PM")).downloaded_at,
                 QString("2026-12-16 10:00:00 PM"));
        // Code-point order: a character beyond U+FFFF sorts above U+FFFD, unlike UTF-16 order.
        QVERIFY(QString::fromUcs4(U"\U0001F600") < QString(QChar(0xFFFD)));
        // Expected order: c with U+1F600, then a and d, which share U+FFFD and keep their order,
        // then b with no time. Comparing plain QStrings would put c after a and d, since its first
        // UTF-16 unit, 0xD83D, is below 0xFFFD.
        QList<DownloadRecord> list{DownloadRecord("a", "", "", "\uFFFD"), DownloadRecord("b", "", "", ""),
                                   DownloadRecord("c", "", "", QString::fromUcs4(U"\U0001F600")),
                                   DownloadRecord("d", "", "", "\uFFFD")};
        sort_newest_first(list);
        QString order;
        for (const DownloadRecord& r : list)
            order += r.title;
        QCOMPARE(order, QString("cadb"));
    }

    void bad_files_change_nothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("box");
        // The blank line at the end also tells the test below that a reason must follow; the other
        // message has to match in full.
        const QString unreadable = "Could not import that downloads file.\n\n";
        // The "[]" after the mark would be a valid empty list, so it is the mark that makes the
        // file unreadable.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[]") << unreadable;
        QTest::newRow("empty") << QByteArray() << unreadable;
        // 0xC3 starts a two-byte sequence, but 0x28 is not a continuation byte.
        QTest::newRow("invalid UTF-8") << QByteArray("[{\"title\": \"\xC3\x28\"}]") << unreadable;
        QTest::newRow("truncated") << QByteArray("[{\"title\": \"A\"}, {\"title\"") << unreadable;
        QTest::newRow("two values") << QByteArray("[] []") << unreadable;
        // This row and the next hold valid JSON whose top level is not a list, which gives a
        // message of its own without a parser's reason.
        QTest::newRow("object") << QByteArray("{\"title\": \"A\"}")
                                << "The selected file is not a Vexlo downloads export list.";
        QTest::newRow("number") << QByteArray("42")
                                << "The selected file is not a Vexlo downloads export list.";
    }
    void bad_files_change_nothing() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, box);
        auto& actions = make({library_entry("Kept", "https://youtu.be/k", fx_->make_file("k.mp4"))});
        // Taken after make() and before the import, so later comparisons show whether a failed
        // import touched the saved history.
        const QByteArray before = read_all(fx_->history_file());
        const QString source = fx_->path("bad.json");
        write_all(source, bytes);
        fx_->dialogs->path_answers = {source};
        actions.import_downloads();
        const QStringList errors = fx_->dialogs->texts("error");
        QCOMPARE(errors.size(), 1);
        // The reason's wording is left open; it must be present and fit on one line.
        if (box.endsWith("\n\n")) {
            QVERIFY(errors[0].startsWith(box));
            const QString reason = errors[0].mid(box.size());
            QVERIFY(!reason.isEmpty());
            QVERIFY(!reason.contains('\n'));
        } else {
            QCOMPARE(errors[0], box);
        }
        QVERIFY(fx_->dialogs->texts("information").isEmpty());
        QCOMPARE(library().entries().size(), 1);
        QCOMPARE(read_all(fx_->history_file()), before);

        // A file that cannot be read at all.
        fx_->dialogs->calls.clear();
        // The path is inside the fixture's folder but no such file was made, so the failure comes
        // from reading and not from parsing. It uses the same opening text as an unreadable file.
        fx_->dialogs->path_answers = {fx_->path("no such file.json")};
        actions.import_downloads();
        // value(0) gives an empty string if no error was shown, so the check fails instead of
        // indexing an empty list.
        QVERIFY(
            fx_->dialogs->texts("error").value(0).startsWith("Could not import that downloads file.\n\n"));
        QCOMPARE(read_all(fx_->history_file()), before);
    }
};

QTEST_MAIN(TestLibraryTransfer)
#include "test_library_transfer.moc"
