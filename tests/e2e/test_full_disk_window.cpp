// The main window on a disk that really fills up (a small tmpfs in the test's own mount
// namespace), with the real yt-dlp, ffmpeg and ffprobe against a local server: saves that fail
// keep the files on disk as they were and the changes in the window, the user is told once per
// file, an export that fails says so, and with space back the next saves write everything. A
// download folder that fills up ends the download like any other failure.
#include "fixtures.h"
#include "http_server.h"
#include "library_fixture.h"
#include "small_disk.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

QString g_no_mounts; // why this run cannot mount, when it cannot

constexpr int JOB_TIMEOUT_MS = 120000;

void type_into(QLineEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClicks(box, text);
}

void run_menu(VexloApp& app, const QString& text, const QString& cascade) {
    QAction* action = menu_entry(&app, text, cascade);
    QVERIFY(action);
    action->trigger();
}

// Types the link and the folder, clicks Start download and waits until the job has ended.
void download(VexloApp& app, const QString& link, const QString& folder) {
    type_into(app.ui().url_entry, link);
    type_into(app.ui().destination_entry, folder);
    QTest::mouseClick(app.ui().download_button, Qt::LeftButton);
    QVERIFY(app.download_in_progress());
    QVERIFY(QTest::qWaitFor([&] { return !app.download_in_progress(); }, JOB_TIMEOUT_MS));
    QTest::qWait(400); // anything still queued is handled by now
}

QStringList files_in(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(".filler");
    return names;
}

} // namespace

class TestFullDiskWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;

    // A tmpfs over `folder` (created), or a skip with the reason.
    std::unique_ptr<SmallDisk> small_disk(const QString& folder, qint64 bytes) {
        if (!g_no_mounts.isEmpty())
            return nullptr;
        QDir().mkpath(folder);
        auto disk = std::make_unique<SmallDisk>(folder, bytes);
        return disk;
    }

private slots:
    void initTestCase() {
        if (!g_no_mounts.isEmpty())
            QSKIP(qPrintable("No private mount namespace here (" + g_no_mounts + ")"));
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
    }

    void full_data_folder_keeps_the_library_and_the_settings() {
        LibraryFixture fx;
        auto disk = small_disk(fx.path("local"), 4 * 1024 * 1024);
        QVERIFY2(disk && disk->mounted(), qPrintable(disk ? disk->error() : g_no_mounts));
        const QList<DownloadRecord> saved = {
            library_entry("Older B", "https://youtu.be/b", fx.make_file("b.mp4"), "2026-12-16 09:00:00"),
            library_entry("Older A", "https://youtu.be/a", fx.make_file("a.mp4"), "2026-12-16 08:00:00")};
        auto app = fx.make_app(saved);
        QVERIFY(app);
        const QString downloads = fx.path("downloads"); // on the ordinary disk
        app->vars().destination_var->set(downloads);
        // Previewed while there is room (which saves the link), so no details fetch runs beside
        // the job below.
        const QString link = server_->url("/media/sample.mp4");
        type_into(app->ui().url_entry, link);
        app->preview_video();
        QVERIFY(QTest::qWaitFor([&] { return app->preview_metadata().url == link; }, JOB_TIMEOUT_MS));
        run_menu(*app, "Save defaults", "Edit");
        const QString data_root = app->storage().data_root;
        const QByteArray old_settings = read_all(app->storage().settings_path);
        const QByteArray old_history = read_all(app->storage().history_path);
        QCOMPARE(old_history, history_to_json(saved));
        const QStringList files_before = files_in(data_root);
        QVERIFY(fx.dialogs->calls.isEmpty());

        QVERIFY(disk->fill());

        // A download finishes: its entry is in the window, not on the disk, and the user is told
        // why and where, once for each file (the download also saves the choices).
        download(*app, link, downloads);
        const QString media = QDir(downloads).filePath("sample [sample].mp4");
        QVERIFY(QFileInfo(media).isFile());
        QCOMPARE(app->library().entries().size(), 3);
        QCOMPARE(app->library().entries().first().filepath, media);
        QCOMPARE(read_all(app->storage().history_path), old_history);
        QCOMPARE(read_all(app->storage().settings_path), old_settings);
        QStringList boxes = fx.dialogs->texts("error");
        QCOMPARE(boxes.size(), 2);
        const QString reason = "No space left on device";
        const QString folder = QDir::toNativeSeparators(data_root);
        const auto told = [&](const QString& start) {
            for (const QString& box : std::as_const(boxes)) {
                if (box.startsWith(start) && box.contains(reason) && box.contains(folder))
                    return true;
            }
            return false;
        };
        QVERIFY2(told("The download library could not be saved."), qPrintable(boxes.join("\n---\n")));
        QVERIFY2(told("Your settings could not be saved."), qPrintable(boxes.join("\n---\n")));

        // More changes while the disk stays full: kept in the window, no further box.
        const QString import_file = fx.path("import-1.json");
        const DownloadRecord imported =
            library_entry("Imported", "https://youtu.be/i", "", "2026-12-16 07:00:00");
        write_all(import_file, history_to_json({imported}));
        fx.dialogs->path_answers << import_file;
        run_menu(*app, "Import downloads", "File");
        QCOMPARE(app->library().entries().size(), 4);
        app->vars().format_var->set("MP3 Audio");
        run_menu(*app, "Save defaults", "Edit");
        QCOMPARE(fx.dialogs->texts("error").size(), 2);
        QCOMPARE(read_all(app->storage().history_path), old_history);
        QCOMPARE(read_all(app->storage().settings_path), old_settings);
        QCOMPARE(files_in(data_root), files_before); // no temporary file stays behind

        // Space comes back: the next saves write everything kept in the window.
        disk->free_space();
        run_menu(*app, "Save defaults", "Edit");
        QCOMPARE(read_all(app->storage().settings_path), settings_to_json(app->settings()));
        QCOMPARE(app->settings().preferred_format, QString("MP3 Audio"));
        const QString import_file_2 = fx.path("import-2.json");
        const DownloadRecord imported_2 =
            library_entry("Imported 2", "https://youtu.be/j", "", "2026-12-16 06:00:00");
        write_all(import_file_2, history_to_json({imported_2}));
        fx.dialogs->path_answers << import_file_2;
        run_menu(*app, "Import downloads", "File");
        QCOMPARE(app->library().entries().size(), 5);
        QCOMPARE(read_all(app->storage().history_path), history_to_json(app->library().entries()));
        const QList<DownloadRecord> stored = fx.stored_history();
        QCOMPARE(stored, app->library().entries());
        QCOMPARE(stored.first().filepath, media); // the download's entry made it to the disk
        QCOMPARE(fx.dialogs->texts("error").size(), 2);
        QCOMPARE(files_in(data_root), files_before);
    }

    // An export that cannot be written says so in an error box, never claims it was exported and
    // leaves the file it was to replace as it was; with space back it is written.
    void failed_export_says_so() {
        LibraryFixture fx;
        auto disk = small_disk(fx.path("exports"), 1024 * 1024);
        QVERIFY2(disk && disk->mounted(), qPrintable(disk ? disk->error() : g_no_mounts));
        const QList<DownloadRecord> saved = {
            library_entry("B", "https://youtu.be/b", fx.make_file("b.mp4"), "2026-12-16 09:00:00"),
            library_entry("A", "https://youtu.be/a", fx.make_file("a.mp4"), "2026-12-16 08:00:00")};
        auto app = fx.make_app(saved);
        QVERIFY(app);
        const QString target = fx.path("exports/export.json");
        write_all(target, "the previous export");
        QVERIFY(disk->fill());

        fx.dialogs->path_answers << target;
        run_menu(*app, "Export downloads", "File");
        const QStringList boxes = fx.dialogs->texts("error");
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains("No space left on device") &&
                     boxes.first().contains(QDir::toNativeSeparators(target)),
                 qPrintable(boxes.first()));
        QCOMPARE(fx.dialogs->texts("information"), QStringList());
        QVERIFY2(!app->vars().status_var->get().startsWith("Exported"),
                 qPrintable(app->vars().status_var->get()));
        QCOMPARE(read_all(target), QByteArray("the previous export"));
        QCOMPARE(files_in(fx.path("exports")), QStringList{"export.json"});

        disk->free_space();
        fx.dialogs->path_answers << target;
        run_menu(*app, "Export downloads", "File");
        QCOMPARE(read_all(target), history_to_json(saved));
        QCOMPARE(fx.dialogs->texts("error").size(), 1);
        QCOMPARE(fx.dialogs->texts("information"),
                 QStringList{"Exported 2 downloads to:\n\n" + QDir::toNativeSeparators(target)});
        QCOMPARE(app->vars().status_var->get(), QString("Exported the download library list."));
    }

    // A download folder that fills up ends like any failed download: the error box, yt-dlp's
    // error in the log, no library entry.
    void full_download_folder_ends_in_the_download_error() {
        LibraryFixture fx;
        auto disk = small_disk(fx.path("downloads"), 16 * 1024);
        QVERIFY2(disk && disk->mounted(), qPrintable(disk ? disk->error() : g_no_mounts));
        QVERIFY(QFileInfo(sample_mp4()).size() > 16 * 1024);
        auto app = fx.make_app({});
        QVERIFY(app);
        // Previewed first, so no details fetch runs beside the job and ends after it.
        const QString link = server_->url("/media/sample.mp4");
        type_into(app->ui().url_entry, link);
        app->preview_video();
        QVERIFY(QTest::qWaitFor([&] { return app->preview_metadata().url == link; }, JOB_TIMEOUT_MS));
        download(*app, link, fx.path("downloads"));
        // yt-dlp's "No space left on device" puts its hint above the error.
        const QString hint =
            "Hint: the download folder's disk is full. Free some space or choose another folder.";
        QCOMPARE(fx.dialogs->texts("error"),
                 QStringList{hint + "\n\nyt-dlp stopped before the download finished."});
        QCOMPARE(app->vars().status_var->get(), QString("Download error."));
        const QStringList lines = app->ui().log_text->toPlainText().split('\n', Qt::SkipEmptyParts);
        bool logged = false;
        for (const QString& line : lines)
            logged = logged || (line.startsWith("ERROR:") && line.contains("No space left on device"));
        QVERIFY2(logged, qPrintable(lines.join("\n")));
        QVERIFY2(lines.join("\n").contains(hint + "\nyt-dlp stopped before the download finished."),
                 qPrintable(lines.join("\n")));
        QVERIFY(app->library().entries().isEmpty());
        QVERIFY(fx.stored_history().isEmpty());
        QVERIFY(!QFileInfo::exists(fx.path("downloads/sample [sample].mp4")));
        // Nothing of the job is left in the folder: its partial file went with the error.
        const QStringList left =
            QDir(fx.path("downloads")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.filter("sample [sample].").isEmpty(), qPrintable(left.join(", ")));
        QVERIFY2(lines.join("\n").contains(
                     "Removed the failed download's partial files: sample [sample].mp4.part"),
                 qPrintable(lines.join("\n")));
    }

    void cleanupTestCase() { server_.reset(); }
};

int main(int argc, char** argv) {
    // Before anything starts a thread: a user namespace can only be entered by a single thread.
    g_no_mounts = enter_private_mounts();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestFullDiskWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_full_disk_window.moc"
