// The actions on one library entry, called as the library window's buttons call them, against
// files on disk and the real ffprobe.
#include "fixtures.h"
#include "library_fixture.h"
#include "vexlo/core/constants.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/card_list/history_list.h"
#include "window_checks.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <unistd.h>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The history file's bytes and time of change: what "nothing was written" compares.
struct SavedBytes {
    QByteArray bytes;
    QDateTime changed;
    static SavedBytes of(const QString& path) { return {read_all(path), QFileInfo(path).lastModified()}; }
    bool operator==(const SavedBytes&) const = default;
};

bool set_immutable(const QString& path, bool on) {
    return QProcess::execute("chattr", {on ? "+i" : "-i", path}) == 0;
}

} // namespace

class TestEntryActions : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;

    // Lets a written file's time of change differ from the next write's.
    static void tick() { QTest::qWait(15); }

private slots:
    void init() { fx_ = std::make_unique<LibraryFixture>(); }
    void cleanup() { fx_.reset(); }

    void remove_asks_and_keeps_the_file() {
        const QString file = fx_->make_file("keep.mp4");
        const DownloadRecord a = library_entry("A", "https://youtu.be/a", file);
        const DownloadRecord b = library_entry("B", "https://youtu.be/b", file, "2026-12-16 09:00:00");
        auto app = fx_->make_app({a, b});
        QVERIFY(app);
        const QString thumb = app->storage().cached_thumbnail_path("vid");
        write_all(thumb, "picture");
        const SavedBytes before = SavedBytes::of(fx_->history_file());
        tick();

        app->remove_record_from_history(app->library().id_of(a), app.get()); // answered No
        QCOMPARE(fx_->dialogs->texts("yes_no"),
                 QStringList{
                     "Remove this item from the download library list? The file on disk will stay where it "
                     "is."});
        QCOMPARE(app->library().entries().size(), 2);
        QCOMPARE(SavedBytes::of(fx_->history_file()), before);

        fx_->dialogs->yes_no_answers = {true};
        app->remove_record_from_history(app->library().id_of(a), app.get());
        QCOMPARE(app->library().entries(), QList<DownloadRecord>{b});
        QCOMPARE(fx_->stored_history(), QList<DownloadRecord>{b});
        QCOMPARE(app->ui().history_list->model()->rowCount(), 1);
        QCOMPARE(app->vars().status_var->get(), QString("Removed the item from the download library list."));
        QVERIFY(QFile::exists(file));
        QVERIFY(QFile::exists(thumb));

        // Already removed: nothing happens, no question.
        const int asked = fx_->dialogs->calls.size();
        app->remove_record_from_history(app->library().id_of(a), app.get());
        QCOMPARE(fx_->dialogs->calls.size(), asked);
        QCOMPARE(app->library().entries(), QList<DownloadRecord>{b});
    }

    void removing_one_of_two_equal_entries_removes_the_first() {
        DownloadRecord a = library_entry("Same", "https://youtu.be/s", fx_->make_file("s.mp4"));
        DownloadRecord other = library_entry("Other", "https://youtu.be/o", fx_->make_file("o.mp4"));
        auto app = fx_->make_app({a, other, a});
        QVERIFY(app);
        fx_->dialogs->yes_no_answers = {true};
        app->remove_record_from_history(app->library().id_of(a), app.get());
        QCOMPARE(app->library().entries(), (QList<DownloadRecord>{other, a}));
    }

    void delete_file_cases() {
        const QString file = fx_->make_file("clip.mp4");
        const QString gone = fx_->path("videos/gone.mp4");
        const DownloadRecord present = library_entry("Present", "https://youtu.be/p", file);
        DownloadRecord missing = library_entry("Missing", "https://youtu.be/m", gone, "2026-12-16 09:00:00");
        missing.status = "Completed"; // as saved before the file went away
        const DownloadRecord folder =
            library_entry("Folder", "https://youtu.be/f", fx_->path("videos"), "2026-12-16 08:00:00");
        auto app = fx_->make_app({present, missing, folder});
        QVERIFY(app);
        const DownloadRecord missing_now = app->library().entries()[1]; // the start-up redraw marked it

        // Already missing: no question, marked, saved, told.
        app->delete_record_file(app->library().id_of(missing_now), app.get());
        QVERIFY(fx_->dialogs->texts("yes_no").isEmpty());
        QCOMPARE(fx_->dialogs->texts("information"),
                 QStringList{"That saved file is already missing. The library item is marked as File lost."});
        QCOMPARE(fx_->stored_history()[1].status, QString("File lost"));

        // A folder counts as missing: it is never deleted.
        app->delete_record_file(app->library().id_of(app->library().entries()[2]), app.get());
        QVERIFY(QFileInfo(fx_->path("videos")).isDir());
        QVERIFY(fx_->dialogs->texts("yes_no").isEmpty());

        // No: nothing changes, nothing is written.
        const SavedBytes before = SavedBytes::of(fx_->history_file());
        tick();
        app->delete_record_file(app->library().id_of(present), app.get());
        QCOMPARE(fx_->dialogs->texts("yes_no"),
                 QStringList{"Delete this file from disk?\n\n" + file +
                             "\n\nThe library item will stay in the list so you "
                             "can redownload it later."});
        QVERIFY(QFile::exists(file));
        QCOMPARE(app->library().entries()[0], present);
        QCOMPARE(SavedBytes::of(fx_->history_file()), before);

        // Yes: the file goes, the entry stays as File lost.
        fx_->dialogs->yes_no_answers = {true};
        app->delete_record_file(app->library().id_of(present), app.get());
        QVERIFY(!QFile::exists(file));
        QCOMPARE(app->library().entries().size(), 3);
        QCOMPARE(app->library().entries()[0].status, QString("File lost"));
        QCOMPARE(fx_->stored_history()[0].status, QString("File lost"));
        QVERIFY(app->ui().history_list->model()->missing(0));
        QCOMPARE(app->vars().status_var->get(),
                 QString("Deleted the file from disk. The library item is now marked as File lost."));
    }

    void delete_removes_a_link_itself_never_its_target() {
        const QString target = fx_->make_file("target.mp4");
        const QString link = fx_->path("videos/link.mp4");
        QVERIFY(QFile::link(target, link));
        const DownloadRecord entry = library_entry("Link", "https://youtu.be/l", link);
        auto app = fx_->make_app({entry});
        QVERIFY(app);
        fx_->dialogs->yes_no_answers = {true};
        app->delete_record_file(app->library().id_of(entry), app.get());
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link));
        QCOMPARE(read_all(target), QByteArray("media"));
        QCOMPARE(app->library().entries()[0].status, QString("File lost"));
    }

    void a_refused_deletion_changes_nothing() {
        const QString file = fx_->make_file("held.mp4");
        const DownloadRecord entry = library_entry("Held", "https://youtu.be/h", file);
        auto app = fx_->make_app({entry});
        QVERIFY(app);
        // A read-only folder refuses; as root it does not, so the file is made immutable too.
        QFile::setPermissions(fx_->path("videos"), QFile::ReadOwner | QFile::ExeOwner);
        const bool immutable = ::geteuid() == 0 && set_immutable(file, true);
        if (::geteuid() == 0 && !immutable) {
            QFile::setPermissions(fx_->path("videos"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("running as root on a file system without the immutable flag: nothing refuses a deletion");
        }
        const SavedBytes before = SavedBytes::of(fx_->history_file());
        tick();
        fx_->dialogs->yes_no_answers = {true};
        app->delete_record_file(app->library().id_of(entry), app.get());
        if (immutable)
            set_immutable(file, false);
        QFile::setPermissions(fx_->path("videos"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList errors = fx_->dialogs->texts("error");
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].startsWith("Could not delete the file.\n\n"));
        QVERIFY(errors[0].size() > QString("Could not delete the file.\n\n").size()); // the system's reason
        QVERIFY(QFile::exists(file));
        QCOMPARE(app->library().entries()[0], entry);
        QCOMPARE(SavedBytes::of(fx_->history_file()), before);
        QCOMPARE(app->vars().status_var->get(), QString("Ready to download."));
    }

    void find_file_start_folder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("download_box");
        QTest::addColumn<QString>("start");
        QTest::newRow("the entry's folder") << "videos/x.mp4"
                                            << "  somewhere  "
                                            << "videos";
        QTest::newRow("folder gone: the download box") << "nowhere/x.mp4"
                                                       << "  /some/folder  "
                                                       << "/some/folder";
        QTest::newRow("no path, empty box: the app folder") << ""
                                                            << "   "
                                                            << "app";
    }
    void find_file_start_folder() {
        QFETCH(QString, path);
        QFETCH(QString, download_box);
        QFETCH(QString, start);
        const DownloadRecord entry =
            library_entry("E", "https://youtu.be/e", path.isEmpty() ? QString() : fx_->path(path));
        auto app = fx_->make_app({entry});
        QVERIFY(app);
        app->vars().destination_var->set(download_box);
        const SavedBytes before = SavedBytes::of(fx_->history_file());
        tick();
        app->find_record_file(app->library().id_of(app->library().entries()[0]), app.get()); // cancelled
        QCOMPARE(fx_->dialogs->calls.size(), 1);
        const auto& call = fx_->dialogs->calls[0];
        QCOMPARE(call.kind, QString("open_file"));
        QCOMPARE(call.title, QString("Find downloaded file"));
        QCOMPARE(call.filter, QString());
        const QString expected = start.startsWith('/') ? start : fx_->path(start);
        QCOMPARE(QDir(call.text).absolutePath(), QDir(expected).absolutePath());
        QCOMPARE(SavedBytes::of(fx_->history_file()), before);
    }

    void find_file_takes_what_the_inspection_gives() {
        DownloadRecord video = library_entry("Video", "https://youtu.be/v", fx_->path("videos/moved.mp4"));
        video.video_id = "v123";
        video.thumbnail_url = "https://i.ytimg.com/vi/v123/hq.jpg";
        DownloadRecord other = library_entry("Other", "https://youtu.be/o", fx_->path("videos/other.mp4"),
                                             "2026-12-16 09:00:00");
        auto app = fx_->make_app({video, other});
        QVERIFY(app);
        QCOMPARE(app->library().entries()[0].status, QString("File lost"));

        // An audio file for a video entry: accepted, with the inspection's values.
        const QString audio = fx_->path("videos/found.mp3");
        QVERIFY(QFile::copy(tone_mp3(1), audio));
        fx_->dialogs->path_answers = {audio};
        app->find_record_file(app->library().id_of(app->library().entries()[0]), app.get());
        // ffprobe reads the file on a worker; the window goes on meanwhile.
        QCOMPARE(app->vars().status_var->get(), QString("Reading the details of the file you picked..."));
        QTRY_COMPARE_WITH_TIMEOUT(app->library().entries()[0].filepath, audio, 20000);
        DownloadRecord found = app->library().entries()[0];
        QCOMPARE(found.filepath, audio);
        QCOMPARE(found.file_type, QString("MP3"));
        QCOMPARE(found.resolution, QString("Audio"));
        QCOMPARE(found.duration_text, QString("0:01"));
        QVERIFY(found.filesize_text.endsWith("KB"));
        QCOMPARE(found.status, QString("Completed"));
        for (auto field : {&DownloadRecord::title, &DownloadRecord::url, &DownloadRecord::video_id,
                           &DownloadRecord::thumbnail_url, &DownloadRecord::downloaded_at})
            QCOMPARE(found.*field, video.*field);
        QCOMPARE(fx_->stored_history()[0], found);
        QVERIFY(!app->ui().history_list->model()->missing(0));
        QCOMPARE(app->vars().status_var->get(),
                 QString("Updated the library item with the file you picked."));

        // A file ffprobe cannot read and without an extension: the type it cannot give is kept.
        const QString odd = fx_->make_file("mystery", "not media at all");
        fx_->dialogs->path_answers = {odd};
        app->find_record_file(app->library().id_of(app->library().entries()[1]), app.get());
        QTRY_COMPARE_WITH_TIMEOUT(app->library().entries()[1].filepath, odd, 20000);
        QCOMPARE(app->library().entries()[1].file_type, QString("MP4"));
        QCOMPARE(app->library().entries()[1].resolution, QString("Unknown"));
        QCOMPARE(app->library().entries()[1].status, QString("Completed"));

        // The entry goes while ffprobe reads the file: the answer changes nothing and says so.
        fx_->dialogs->path_answers = {odd};
        const quint64 gone = app->library().id_of(app->library().entries()[0]);
        app->find_record_file(gone, app.get());
        app->library().remove(gone);
        QTRY_COMPARE_WITH_TIMEOUT(
            app->vars().status_var->get(),
            QString("The library item was removed before the file you picked was read."), 20000);
        QCOMPARE(app->library().size(), 1);
        QCOMPARE(app->library().entries()[0].filepath, odd);
    }

    void redownload_cases() {
        // The yt-dlp stand-in notes every link it is asked about and answers nothing.
        const QString engine = fx_->path("engine");
        QFile::remove(engine + "/yt-dlp");
        write_script(engine, "yt-dlp", "echo \"$@\" >> \"" + fx_->path("asked") + "\"\nexit 1");
        DownloadRecord plain = library_entry("Plain", "https://example.com/v.mp4", fx_->make_file("p.mp4"));
        DownloadRecord tube = library_entry("Tube", "https://www.youtube.com/watch?v=abc123",
                                            fx_->make_file("t.mp4"), "2026-12-16 09:00:00");
        DownloadRecord none = library_entry("None", "", fx_->make_file("n.mp4"), "2026-12-16 08:00:00");
        auto app = fx_->make_app({plain, tube, none});
        QVERIFY(app);
        app->vars().url_var->set("typed");

        // No link: told over the main window, nothing changes.
        app->redownload_record(none);
        QCOMPARE(fx_->dialogs->texts("information"),
                 QStringList{"This library item does not have a saved YouTube URL for redownload."});
        QCOMPARE(fx_->dialogs->calls[0].parent, app.get());
        QCOMPARE(app->vars().url_var->get(), QString("typed"));

        // Not a YouTube link: loaded and saved, no preview; the focus moves without pasting the
        // YouTube link waiting on the clipboard.
        QGuiApplication::clipboard()->setText("https://youtu.be/clipboard1");
        app->ui().destination_entry->setFocus();
        app->redownload_record(plain);
        QCOMPARE(app->vars().url_var->get(), plain.url);
        QCOMPARE(app->settings().last_used_url, plain.url);
        QCOMPARE(AppStorage(APP_NAME, fx_->path("app")).load_settings({}).last_used_url, plain.url);
        QCOMPARE(app->vars().clipboard_var->get(),
                 QString("A saved library URL was loaded into the downloader box."));
        QCOMPARE(app->vars().status_var->get(), QString("Loaded the saved URL from the library."));
        QTRY_COMPARE(app->focusWidget(), static_cast<QWidget*>(app->ui().url_entry));
        QVERIFY(wait_settled(*app)); // a preview, had one started, has asked by now
        QCOMPARE(app->vars().url_var->get(), plain.url);
        QVERIFY(!QFile::exists(fx_->path("asked")));

        // A YouTube link: its preview starts at once.
        app->redownload_record(tube);
        QCOMPARE(app->vars().url_var->get(), tube.url);
        QCOMPARE(app->vars().preview_title_var->get(), QString("Checking video details..."));
        QTRY_VERIFY(QFile::exists(fx_->path("asked")));
        QVERIFY(read_all(fx_->path("asked")).contains(tube.url.toUtf8()));
        QTRY_COMPARE(fx_->dialogs->texts("error").size(), 1); // the stand-in's failure arrives
    }
};

QTEST_MAIN(TestEntryActions)
#include "test_entry_actions.moc"
