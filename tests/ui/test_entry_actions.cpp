// The actions on one library entry, called as the library window's buttons call them, against
// files on disk and the real ffprobe: the entry actions built over a library of their own, with
// scripted dialogs and no main window.
#include "fixtures.h"
#include "library_fixture.h"
#include "vexlo/core/constants.h"
#include "vexlo/core/platform/file_status.h"
#include "vexlo/ui/library_window/entry_actions.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The history file's bytes and time of change: what "nothing was written" compares.
struct SavedBytes {
    // The bytes alone would miss a file that was written again with the same content. The time of
    // change shows that.
    QByteArray bytes;
    QDateTime changed;
    static SavedBytes of(const QString& path) { return {read_all(path), QFileInfo(path).lastModified()}; }
    // The default comparison covers both members, so equal means the same content and no later
    // write.
    bool operator==(const SavedBytes&) const = default;
};

// Needs root and a file system that knows the flag. A missing chattr, a refusal or an unsupported
// file system all give false. While the flag is set not even root can delete the file, so it has
// to be cleared before the temporary folder is removed.
bool set_immutable(const QString& path, bool on) {
    return QProcess::execute("chattr", {on ? "+i" : "-i", path}) == 0;
}

} // namespace

// Each test fills a library through make(), queues the answers for the scripted dialogs, calls one
// action and then compares the separate results: the entries in memory, the history on disk, the
// dialogs shown and the status line. An answer has to be queued before the action that asks for
// it.
class TestEntryActions : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    // Built over the fixture, so it must go first: cleanup() resets it before fx_. It is null
    // until make() is called, and library(), window() and status() must not be used before that.
    std::unique_ptr<EntryActionsRig> rig_;

    // Lets a written file's time of change differ from the next write's.
    static void tick() { QTest::qWait(15); }

    // The entry actions over a library of `history`.
    EntryActions& make(const QList<DownloadRecord>& history) {
        // A second call would replace the rig and leave earlier references dangling. The returned
        // actions live only as long as rig_.
        rig_ = std::make_unique<EntryActionsRig>(*fx_, history);
        return rig_->actions;
    }
    Library& library() { return rig_->parts.library; }
    QWidget* window() { return &rig_->window; }
    QString status() const { return rig_->status(); }

private slots:
    void init() { fx_ = std::make_unique<LibraryFixture>(); }
    void cleanup() {
        // A test that stopped before make() has no rig, which is not a failure of its own.
        QVERIFY(!rig_ || rig_->parts.guard.failures.isEmpty());
        rig_.reset();
        fx_.reset();
    }

    void remove_asks_and_keeps_the_file() {
        const QString file = fx_->make_file("keep.mp4");
        const DownloadRecord a = library_entry("A", "https://youtu.be/a", file);
        const DownloadRecord b = library_entry("B", "https://youtu.be/b", file, "2026-12-16 09:00:00");
        auto& actions = make({a, b});
        // A cached picture is put in place so that the test can show that removing the entry
        // leaves it alone.
        const QString thumb = rig_->parts.storage.cached_thumbnail_path("vid");
        write_all(thumb, "picture");
        // Taken after make(), so that anything written while the library was built does not count
        // as a change.
        const SavedBytes before = SavedBytes::of(fx_->history_file());
        tick();

        // No answer is queued, and the scripted dialog then says No.
        actions.remove_record_from_history(library().id_of(a), window()); // answered No
        QCOMPARE(fx_->dialogs->texts("yes_no"),
                 QStringList{
                     "Remove this item from the download library list? The file on disk will stay where it "
                     "is."});
        QCOMPARE(library().entries().size(), 2);
        QCOMPARE(SavedBytes::of(fx_->history_file()), before);

        fx_->dialogs->yes_no_answers = {true};
        // Created after the refused attempt, so the single signal counted below belongs to the
        // removal that was confirmed.
        QSignalSpy changed(&library(), &Library::changed); // what the views follow
        actions.remove_record_from_history(library().id_of(a), window());
        QCOMPARE(library().entries(), QList<DownloadRecord>{b});
        QCOMPARE(fx_->stored_history(), QList<DownloadRecord>{b});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(status(), QString("Removed the item from the download library list."));
        QVERIFY(QFile::exists(file));
        QVERIFY(QFile::exists(thumb));

        // Already removed: nothing happens, no question.
        const int asked = fx_->dialogs->calls.size();
        // The record is no longer in the library, so its id leads to no entry and the action
        // returns before it asks. An unchanged number of dialog calls shows this.
        actions.remove_record_from_history(library().id_of(a), window());
        QCOMPARE(fx_->dialogs->calls.size(), asked);
        QCOMPARE(library().entries(), QList<DownloadRecord>{b});
    }

    void removing_one_of_two_equal_entries_removes_the_first() {
        DownloadRecord a = library_entry("Same", "https://youtu.be/s", fx_->make_file("s.mp4"));
        DownloadRecord other = library_entry("Other", "https://youtu.be/o", fx_->make_file("o.mp4"));
        // Two entries are equal in every field, so only the position tells them apart. Looking up
        // the id by record gives the first: {a, other, a} becomes {other, a}. Removing the last
        // would give {a, other}, and removing by equality would leave just {other}.
        auto& actions = make({a, other, a});
        fx_->dialogs->yes_no_answers = {true};
        actions.remove_record_from_history(library().id_of(a), window());
        QCOMPARE(library().entries(), (QList<DownloadRecord>{other, a}));
    }

    // The cases share one library and their order matters. The file of the first entry has to
    // survive until the confirmed deletion at the end, and the early cases show no question
    // because none has been asked yet.
    void delete_file_cases() {
        const QString file = fx_->make_file("clip.mp4");
        const QString gone = fx_->path("videos/gone.mp4");
        const DownloadRecord present = library_entry("Present", "https://youtu.be/p", file);
        DownloadRecord missing = library_entry("Missing", "https://youtu.be/m", gone, "2026-12-16 09:00:00");
        missing.status = "Completed"; // as saved before the file went away
        // The path is an existing folder that also holds clip.mp4, so deleting it would take the
        // other entry's file along.
        const DownloadRecord folder =
            library_entry("Folder", "https://youtu.be/f", fx_->path("videos"), "2026-12-16 08:00:00");
        auto& actions = make({present, missing, folder});
        // Read from the library again because ids are looked up by record, and the local copy
        // still has the status Completed.
        const DownloadRecord missing_now = library().entries()[1]; // the start-up redraw marked it

        // Already missing: no question, marked, saved, told.
        actions.delete_record_file(library().id_of(missing_now), window());
        QVERIFY(fx_->dialogs->texts("yes_no").isEmpty());
        QCOMPARE(fx_->dialogs->texts("information"),
                 QStringList{"That saved file is already missing. The library item is marked as File lost."});
        QCOMPARE(fx_->stored_history()[1].status, QString("File lost"));

        // A folder counts as missing: it is never deleted.
        actions.delete_record_file(library().id_of(library().entries()[2]), window());
        QVERIFY(QFileInfo(fx_->path("videos")).isDir());
        // The list of questions is still empty, so the folder was turned away before the user
        // could have confirmed anything.
        QVERIFY(fx_->dialogs->texts("yes_no").isEmpty());

        // No: nothing changes, nothing is written.
        const SavedBytes before = SavedBytes::of(fx_->history_file());
        tick();
        actions.delete_record_file(library().id_of(present), window());
        // The question names the full path, so the user sees which file would go.
        QCOMPARE(fx_->dialogs->texts("yes_no"),
                 QStringList{"Delete this file from disk?\n\n" + file +
                             "\n\nThe library item will stay in the list so you "
                             "can redownload it later."});
        QVERIFY(QFile::exists(file));
        QCOMPARE(library().entries()[0], present);
        QCOMPARE(SavedBytes::of(fx_->history_file()), before);

        // Yes: the file goes, the entry stays as File lost.
        fx_->dialogs->yes_no_answers = {true};
        QSignalSpy changed(&library(), &Library::changed); // what the views follow
        // The same record still finds its entry, because the refused attempt left it equal to
        // `present`.
        actions.delete_record_file(library().id_of(present), window());
        QVERIFY(!QFile::exists(file));
        QCOMPARE(library().entries().size(), 3);
        QCOMPARE(library().entries()[0].status, QString("File lost"));
        QCOMPARE(fx_->stored_history()[0].status, QString("File lost"));
        // Marking the entry gives one signal, so the views redraw once for the whole deletion.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(status(),
                 QString("Deleted the file from disk. The library item is now marked as File lost."));
    }

    void delete_removes_a_link_itself_never_its_target() {
        const QString target = fx_->make_file("target.mp4");
        const QString link = fx_->path("videos/link.mp4");
        QVERIFY(QFile::link(target, link));
        const DownloadRecord entry = library_entry("Link", "https://youtu.be/l", link);
        auto& actions = make({entry});
        fx_->dialogs->yes_no_answers = {true};
        actions.delete_record_file(library().id_of(entry), window());
        // exists() follows links and is also false for a link whose target is gone. isSymLink()
        // looks at the link itself, so the two checks together show that it was removed.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link));
        // The target still has the content that make_file() gave it.
        QCOMPARE(read_all(target), QByteArray("media"));
        QCOMPARE(library().entries()[0].status, QString("File lost"));
    }

    void a_refused_deletion_changes_nothing() {
        const QString file = fx_->make_file("held.mp4");
        const DownloadRecord entry = library_entry("Held", "https://youtu.be/h", file);
        auto& actions = make({entry});
        // A read-only folder refuses; as root it does not, so the file is made immutable too.
        QFile::setPermissions(fx_->path("videos"), QFile::ReadOwner | QFile::ExeOwner);
        // Calls chattr only as root; for other users the read-only folder is enough, because
        // deleting a file needs write permission on its folder and not on the file.
        const bool immutable = ::geteuid() == 0 && set_immutable(file, true);
        // QSKIP leaves the function at once, so the folder gets its permissions back first.
        // Otherwise the temporary folder could not be cleared.
        if (::geteuid() == 0 && !immutable) {
            QFile::setPermissions(fx_->path("videos"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("running as root on a file system without the immutable flag: nothing refuses a deletion");
        }
        const SavedBytes before = SavedBytes::of(fx_->history_file());
        tick();
        fx_->dialogs->yes_no_answers = {true};
        actions.delete_record_file(library().id_of(entry), window());
        // Flag and permissions are put back before the first check. A failing check returns
        // immediately and would leave behind a file that cannot be deleted.
        if (immutable)
            set_immutable(file, false);
        QFile::setPermissions(fx_->path("videos"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList errors = fx_->dialogs->texts("error");
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].startsWith("Could not delete the file.\n\n"));
        QVERIFY(errors[0].size() > QString("Could not delete the file.\n\n").size()); // the system's reason
        QVERIFY(QFile::exists(file));
        // The entry is not marked as File lost: the status follows the outcome of the deletion and
        // not the user's Yes.
        QCOMPARE(library().entries()[0], entry);
        QCOMPARE(SavedBytes::of(fx_->history_file()), before);
        QVERIFY(rig_->statuses.isEmpty());
    }

    void find_file_start_folder_data() {
        // The path is relative to the fixture's folder and empty for an entry without one. The box
        // holds the text as typed, and the start is relative too unless it begins with a slash.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("download_box");
        QTest::addColumn<QString>("start");
        // The entry's folder exists and wins, although the download box has text in it.
        QTest::newRow("the entry's folder") << "videos/x.mp4"
                                            << "  somewhere  "
                                            << "videos";
        // The entry's folder was never made, so the download box decides, and the spaces around
        // its text are dropped.
        QTest::newRow("folder gone: the download box") << "nowhere/x.mp4"
                                                       << "  /some/folder  "
                                                       << "/some/folder";
        // A box with nothing but spaces counts as empty, which leaves the application's folder.
        QTest::newRow("no path, empty box: the app folder") << ""
                                                            << "   "
                                                            << "app";
    }
    void find_file_start_folder() {
        QFETCH(QString, path);
        QFETCH(QString, download_box);
        QFETCH(QString, start);
        // An empty path stays an empty string. Passed through fx_->path() it would turn into a
        // path in the fixture's folder, and the third row would no longer test an entry without
        // one.
        const DownloadRecord entry =
            library_entry("E", "https://youtu.be/e", path.isEmpty() ? QString() : fx_->path(path));
        auto& actions = make({entry});
        rig_->typed_folder = download_box;
        const SavedBytes before = SavedBytes::of(fx_->history_file());
        tick();
        // The entry is read from the library because its status may have changed when its file was
        // found missing. With no path queued, the dialog counts as cancelled.
        actions.find_record_file(library().id_of(library().entries()[0]), window()); // cancelled
        QCOMPARE(fx_->dialogs->calls.size(), 1);
        const auto& call = fx_->dialogs->calls[0];
        QCOMPARE(call.kind, QString("open_file"));
        QCOMPARE(call.title, QString("Find downloaded file"));
        // No filter, so any kind of file can be picked. The audio file chosen for a video entry in
        // the next test depends on that.
        QCOMPARE(call.filter, QString());
        const QString expected = start.startsWith('/') ? start : fx_->path(start);
        // Both sides go through QDir, so a trailing slash makes no difference.
        QCOMPARE(QDir(call.text).absolutePath(), QDir(expected).absolutePath());
        QCOMPARE(SavedBytes::of(fx_->history_file()), before);
    }

    void find_file_takes_what_the_inspection_gives() {
        DownloadRecord video = library_entry("Video", "https://youtu.be/v", fx_->path("videos/moved.mp4"));
        // These two values cannot come from the picked file. They are set so that the test can see
        // them survive the update.
        video.video_id = "v123";
        video.thumbnail_url = "https://i.ytimg.com/vi/v123/hq.jpg";
        DownloadRecord other = library_entry("Other", "https://youtu.be/o", fx_->path("videos/other.mp4"),
                                             "2026-12-16 09:00:00");
        auto& actions = make({video, other});
        library().sync_file_statuses(); // as the views do when they first draw
        QCOMPARE(library().entries()[0].status, QString("File lost"));

        // An audio file for a video entry: accepted, with the inspection's values.
        const QString audio = fx_->path("videos/found.mp3");
        QVERIFY(QFile::copy(tone_mp3(1), audio));
        fx_->dialogs->path_answers = {audio};
        actions.find_record_file(library().id_of(library().entries()[0]), window());
        // ffprobe reads the file on a worker; the window goes on meanwhile.
        QCOMPARE(status(), QString("Reading the details of the file you picked..."));
        // The worker's answer is taken up when the event loop runs, which this macro does while it
        // waits. The status above is still the interim one because the loop had not run yet.
        QTRY_COMPARE_WITH_TIMEOUT(library().entries()[0].filepath, audio, 20000);
        DownloadRecord found = library().entries()[0];
        QCOMPARE(found.filepath, audio);
        QCOMPARE(found.file_type, QString("MP3"));
        QCOMPARE(found.resolution, QString("Audio"));
        QCOMPARE(found.duration_text, QString("0:01"));
        QVERIFY(found.filesize_text.endsWith("KB"));
        QCOMPARE(found.status, QString("Completed"));
        // Goes through the fields by pointer to member. They tell where the download came from and
        // when, so a newly picked file must not change them.
        for (auto field : {&DownloadRecord::title, &DownloadRecord::url, &DownloadRecord::video_id,
                           &DownloadRecord::thumbnail_url, &DownloadRecord::downloaded_at})
            QCOMPARE(found.*field, video.*field);
        QCOMPARE(fx_->stored_history()[0], found);
        QVERIFY(!record_is_missing(found)); // the file test each card draws by
        QCOMPARE(status(), QString("Updated the library item with the file you picked."));

        // A file ffprobe cannot read and without an extension: the type it cannot give is kept.
        const QString odd = fx_->make_file("mystery", "not media at all");
        // The file exists, so the entry is Completed again even though ffprobe gives no details.
        // The resolution becomes Unknown, while the type stays MP4 from before.
        fx_->dialogs->path_answers = {odd};
        actions.find_record_file(library().id_of(library().entries()[1]), window());
        QTRY_COMPARE_WITH_TIMEOUT(library().entries()[1].filepath, odd, 20000);
        QCOMPARE(library().entries()[1].file_type, QString("MP4"));
        QCOMPARE(library().entries()[1].resolution, QString("Unknown"));
        QCOMPARE(library().entries()[1].status, QString("Completed"));

        // The entry goes while ffprobe reads the file: the answer changes nothing and says so.
        fx_->dialogs->path_answers = {odd};
        // The id is taken before the removal and given to both calls, so the worker's answer
        // arrives for an id that the library no longer holds.
        const quint64 gone = library().id_of(library().entries()[0]);
        actions.find_record_file(gone, window());
        // No event loop runs between the two calls, so the entry is gone before the answer can be
        // handled, however fast ffprobe is.
        library().remove(gone);
        QTRY_COMPARE_WITH_TIMEOUT(
            status(), QString("The library item was removed before the file you picked was read."), 20000);
        // The other entry is still there with its own path: the late answer was not applied to
        // whichever entry moved up to the first place.
        QCOMPARE(library().size(), 1);
        QCOMPARE(library().entries()[0].filepath, odd);
    }

    // The loading itself (the URL box, the saved link, the preview, the focus) is the main
    // window's; the action checks for a link and hands it on.
    void redownload_hands_on_the_link_or_says_there_is_none() {
        const DownloadRecord plain =
            library_entry("Plain", "https://example.com/v.mp4", fx_->make_file("p.mp4"));
        const DownloadRecord none = library_entry("None", "", fx_->make_file("n.mp4"), "2026-12-16 08:00:00");
        auto& actions = make({plain, none});

        // No link: told over the main window, nothing handed on.
        actions.redownload_record(none);
        QCOMPARE(fx_->dialogs->texts("information"),
                 QStringList{"This library item does not have a saved YouTube URL for redownload."});
        QCOMPARE(fx_->dialogs->calls[0].parent, window());
        QVERIFY(rig_->loaded.isEmpty());

        // An entry's link, and that of a record the library does not hold.
        actions.redownload_record(plain);
        // This record has no file path either. Only the link matters for loading it again.
        actions.redownload_record(library_entry("Elsewhere", "https://youtu.be/else", ""));
        QCOMPARE(rig_->loaded, (QStringList{plain.url, "https://youtu.be/else"}));
        // Still the one dialog from the entry without a link, so the two successful calls asked
        // and told nothing.
        QCOMPARE(fx_->dialogs->calls.size(), 1);
        QVERIFY(rig_->statuses.isEmpty());
    }
};

// Creates the QApplication before the tests run, which the rig's window needs. With a main() of
// its own, this file builds into a separate test program.
QTEST_MAIN(TestEntryActions)
#include "test_entry_actions.moc"
