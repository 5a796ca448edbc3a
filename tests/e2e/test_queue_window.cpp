// The download queue through the main window, with the real yt-dlp, ffmpeg and ffprobe against a
// local server: queued links run one after another through the download flow, failures and
// cancels do not stop the rest, a playlist page becomes one item per video, every file a job
// saves becomes a library entry, the queue window and its buttons, and the queue across a restart.
#include "fixtures.h"
#include "http_server.h"
#include "scripted_dialogs.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/options_window/formats_window.h"
#include "vexlo/ui/queue_window/queue_window.h"
#include "window_checks.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace vexlo;
using namespace vexlo::test;

namespace {

constexpr int JOB_TIMEOUT_MS = 180000;

QStringList states(const VexloApp& app) {
    QStringList out;
    for (const QueueItem& item : app.downloads().queue().items())
        out << item.state_text();
    return out;
}

QStringList entry_files(const VexloApp& app) {
    QStringList out;
    for (const DownloadRecord& record : app.library().entries())
        out << QFileInfo(record.filepath).fileName();
    return out;
}

QStringList log_lines(const VexloApp& app) {
    return app.ui().log_text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestQueueWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<ScriptedDialogs> dialogs_;

    QString downloads() const { return dir_->filePath("downloads"); }

    std::unique_ptr<VexloApp> make_app() {
        auto app = make_window(dir_->filePath("app"), dialogs_, dir_->filePath("engine"));
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            return nullptr;
        app->vars().destination_var->set(downloads());
        return app;
    }

    // Queues `link` as the user does: the link in the box, Ctrl+Enter.
    static void queue_link(VexloApp& app, const QString& link) {
        app.vars().url_var->set(link);
        app.ui().url_entry->setFocus();
        QTest::keyClick(app.ui().url_entry, Qt::Key_Return, Qt::ControlModifier);
    }

    static bool wait_queue_idle(VexloApp& app) {
        return QTest::qWaitFor(
                   [&] {
                       return !app.download_in_progress() && app.downloads().queue().next_waiting() < 0 &&
                              app.downloads().queue().downloading() == nullptr;
                   },
                   JOB_TIMEOUT_MS) &&
               wait_settled(app);
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        for (const char* name : {"one", "two", "three"})
            server_->add_file(QString("/media/%1.mp4").arg(name), sample_mp4(), "video/mp4");
        server_->add_file("/media/large.mp4", large_mp4(), "video/mp4");
        // Paced: each connection gets 160 KiB a second, so downloads overlap for seconds.
        Route paced;
        paced.content_type = "video/mp4";
        paced.body = read_all(large_mp4());
        paced.rate = 160 * 1024;
        for (const char* name : {"paced-1", "paced-2", "paced-3"})
            server_->add(QString("/media/%1.mp4").arg(name), paced);
        // The small clip sent over about fifteen seconds: a queued download that keeps running
        // while the user previews another link.
        Route slow;
        slow.content_type = "video/mp4";
        slow.body = read_all(sample_mp4());
        slow.rate = std::max<qint64>(1, slow.body.size() / 15);
        server_->add("/media/slow.mp4", slow);
        // A manifest of several formats to pick from.
        server_->add_dash_folder("/formats", dash_formats_folder());
        Route missing;
        missing.status = 404;
        missing.content_type = "text/plain";
        missing.body = "gone";
        server_->add("/media/missing.mp4", missing);
        Route page;
        page.content_type = "text/html; charset=utf-8";
        page.body = "<html><head><title>Three clips</title></head><body>\n"
                    "<video src=\"/media/one.mp4\"></video>\n<video src=\"/media/two.mp4\"></video>\n"
                    "<video src=\"/media/three.mp4\"></video>\n</body></html>\n";
        server_->add("/page.html", page);
        page.body = "<html><head><title>Two clips and a gap</title></head><body>\n"
                    "<video src=\"/media/one.mp4\"></video>\n<video src=\"/media/two.mp4\"></video>\n"
                    "<video src=\"/media/missing.mp4\"></video>\n</body></html>\n";
        server_->add("/broken_page.html", page);
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        QDir().mkpath(downloads());
        link_engine_tools(dir_->filePath("engine"));
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }

    void cleanup() { kill_processes_with_argument(downloads() + "/%(title).180B [%(id)s].%(ext)s"); }

    // Three links queued run in order, each through the download flow, and make three entries;
    // the queue file holds them as done.
    void three_links_run_in_order() {
        auto app = make_app();
        QVERIFY(app);
        app->vars().format_var->set("MP4 Video");
        app->vars().speed_var->set("Unlimited");
        for (const char* name : {"one", "two", "three"})
            queue_link(*app, server_->url(QString("/media/%1.mp4").arg(name)));
        QCOMPARE(app->downloads().queue().size(), 3);
        QVERIFY(app->download_in_progress());
        QCOMPARE(app->downloads().queue().items().at(0).state, QueueState::Downloading);
        QCOMPARE(states(*app).mid(1), (QStringList{"Waiting", "Waiting"}));
        QVERIFY(wait_queue_idle(*app));
        QCOMPARE(states(*app), (QStringList{"Done", "Done", "Done"}));
        QCOMPARE(entry_files(*app), (QStringList{"three [three].mp4", "two [two].mp4", "one [one].mp4"}));
        QCOMPARE(app->library().entries().at(2).url, server_->url("/media/one.mp4"));
        QCOMPARE(app->storage().load_history().size(), 3);
        // The same texts as a single download: three starts, three saves, in order.
        QStringList starts;
        for (const QString& line : log_lines(*app)) {
            if (line.startsWith("Starting MP4 Video download for ") || line.startsWith("Saved file: "))
                starts << line.section('/', -1);
        }
        QCOMPARE(starts, (QStringList{"one.mp4", "one [one].mp4", "two.mp4", "two [two].mp4", "three.mp4",
                                      "three [three].mp4"}));
        QCOMPARE(app->vars().progress_var->get(), QString("Download complete. Ready for the next video."));
        QVERIFY(dialogs_->calls.isEmpty());
        // The file follows once the window is back in its event loop.
        const auto saved_states = [&] {
            DownloadQueue saved(app->downloads().queue().path());
            saved.load();
            QStringList out;
            for (const QueueItem& item : saved.items())
                out << item.state_text();
            return out;
        };
        QTRY_COMPARE(saved_states(), (QStringList{"Done", "Done", "Done"}));
    }

    // A failing item in the middle stays failed with its error; the rest run.
    void a_failure_does_not_stop_the_rest() {
        auto app = make_app();
        QVERIFY(app);
        // An empty box queues nothing.
        app->vars().url_var->set("");
        QVERIFY(trigger_menu_entry(app.get(), "Add to download queue", "Tools"));
        QCOMPARE(dialogs_->texts("information"), QStringList{"Paste a YouTube URL first."});
        QCOMPARE(app->downloads().queue().size(), 0);
        dialogs_->calls.clear();
        queue_link(*app, server_->url("/media/one.mp4"));
        queue_link(*app, server_->url("/media/missing.mp4"));
        app->vars().url_var->set(server_->url("/media/three.mp4"));
        QVERIFY(trigger_menu_entry(app.get(), "Add to download queue", "Tools"));
        QVERIFY(wait_queue_idle(*app));
        const QStringList got = states(*app);
        QCOMPARE(got.size(), 3);
        QCOMPARE(got[0], QString("Done"));
        QVERIFY2(got[1].startsWith("Failed: ") && got[1].contains("404"), qPrintable(got[1]));
        QVERIFY(!got[1].contains('\n'));
        QCOMPARE(got[2], QString("Done"));
        QVERIFY(app->downloads().queue().items().at(1).error.contains("404"));
        QCOMPARE(entry_files(*app), (QStringList{"three [three].mp4", "one [one].mp4"}));
        // The item keeps yt-dlp's reason and the job's message; the failure was shown as a single
        // download's is.
        QVERIFY(app->downloads().queue().items().at(1).error.endsWith(
            "\nyt-dlp stopped before the download finished."));
        const QStringList errors = dialogs_->texts("error");
        QVERIFY(errors.contains("yt-dlp stopped before the download finished."));
        // Nothing is retried on its own; Retry in the window runs it again (and it fails again).
        QTest::qWait(500);
        QVERIFY(!app->download_in_progress());
        QVERIFY(trigger_menu_entry(app.get(), "Download queue", "View"));
        auto* window = app->findChild<QueueWindow*>();
        QVERIFY(window);
        window->select_id(app->downloads().queue().items().at(1).id);
        window->button("Retry")->setFocus();
        QTest::keyClick(window->button("Retry"), Qt::Key_Space);
        QVERIFY(app->download_in_progress());
        QVERIFY(wait_queue_idle(*app));
        QVERIFY(states(*app)[1].startsWith("Failed: "));
        QVERIFY(dialogs_->texts("error").size() > errors.size());
        QCOMPARE(states(*app)[2], QString("Done"));
    }

    // Cancelling the second item marks it cancelled and starts the third.
    void cancel_during_the_second_starts_the_third() {
        auto app = make_app();
        QVERIFY(app);
        app->vars().speed_var->set("2 Mbps");
        queue_link(*app, server_->url("/media/one.mp4"));
        queue_link(*app, server_->url("/media/large.mp4"));
        queue_link(*app, server_->url("/media/three.mp4"));
        const QString part = downloads() + "/large [large].mp4.part";
        QVERIFY(QTest::qWaitFor(
            [&] {
                return app->downloads().queue().items().at(1).state == QueueState::Downloading &&
                       QFileInfo(part).size() > 0;
            },
            JOB_TIMEOUT_MS));
        QVERIFY(trigger_menu_entry(app.get(), "Cancel download", "Tools"));
        QCOMPARE(states(*app).mid(0, 2), (QStringList{"Done", "Cancelled"}));
        QCOMPARE(app->downloads().queue().items().at(2).state, QueueState::Downloading);
        QVERIFY(wait_queue_idle(*app));
        QCOMPARE(states(*app), (QStringList{"Done", "Cancelled", "Done"}));
        QCOMPARE(entry_files(*app), (QStringList{"three [three].mp4", "one [one].mp4"}));
        QVERIFY(!QFileInfo::exists(part));
        QVERIFY(dialogs_->calls.isEmpty());
    }

    // While the queue runs, the user previews another link and picks its formats: the next item's
    // details, fetched when it starts, and the ends of both items leave the URL box, the preview
    // card, the preview and its pick as the user left them, so Ctrl+Enter queues that link with its
    // pick and title. That item, the box's link, readies the box for the next link when it ends.
    void the_queue_leaves_the_users_preview_alone() {
        auto app = make_app();
        QVERIFY(app);
        app->vars().speed_var->set("Unlimited");
        const QString slow = server_->url("/media/slow.mp4");
        const QString mine = server_->url("/formats/manifest.mpd");
        queue_link(*app, slow);
        queue_link(*app, server_->url("/media/two.mp4"));
        QCOMPARE(app->downloads().queue().items().at(0).state, QueueState::Downloading);

        app->vars().url_var->set(mine);
        app->preview_video();
        QVERIFY(QTest::qWaitFor([&] { return app->preview_metadata().url == mine; }, JOB_TIMEOUT_MS));
        QVERIFY(trigger_menu_entry(app.get(), "Choose formats...", "Tools"));
        auto* formats = app->findChild<FormatsWindow*>("formats_window");
        QVERIFY(formats);
        const auto select = [](QTableWidget* list, const QString& id) {
            for (int row = 0; row < list->rowCount(); ++row) {
                if (list->item(row, 0)->text() == id)
                    list->selectRow(row);
            }
        };
        select(formats->video_list(), "4");
        select(formats->audio_list(), "6");
        formats->use_button()->click();
        QCOMPARE(app->vars().status_var->get(), QString("Formats picked: 4 (AV1, 1280x720) + 6 (AAC, de)."));
        // The slow item still runs and the next one waits: what follows is the queue's doing.
        QCOMPARE(app->downloads().queue().items().at(0).state, QueueState::Downloading);
        QCOMPARE(app->downloads().queue().items().at(1).state, QueueState::Waiting);
        const QString title = app->vars().preview_title_var->get();
        const QString details = app->vars().preview_meta_var->get();
        const QImage picture = *app->images().preview_image;
        QVERIFY(details.startsWith("Duration: "));

        QVERIFY(wait_queue_idle(*app));
        QCOMPARE(states(*app), (QStringList{"Done", "Done"}));
        QCOMPARE(entry_files(*app), (QStringList{"two [two].mp4", "slow [slow].mp4"}));
        QCOMPARE(app->vars().url_var->get(), mine);
        QCOMPARE(app->vars().preview_title_var->get(), title);
        QCOMPARE(app->vars().preview_meta_var->get(), details);
        QVERIFY(same_pixels(app->images().preview_image, picture));
        QCOMPARE(app->preview_metadata().url, mine);

        queue_link(*app, mine);
        QCOMPARE(app->downloads().queue().size(), 3);
        const QueueItem queued = app->downloads().queue().items().at(2);
        QCOMPARE(queued.url, mine);
        QCOMPARE(queued.pick, (FormatPick{"4", "6"}));
        QCOMPARE(queued.title, title);
        QVERIFY(wait_queue_idle(*app));
        QCOMPARE(states(*app).at(2), QString("Done"));
        QCOMPARE(app->library().entries().first().title, title);
        QCOMPARE(app->vars().url_var->get(), QString());
        QCOMPARE(app->vars().preview_title_var->get(), QString("Paste another YouTube URL"));
        QVERIFY(app->preview_metadata().is_empty());
        QVERIFY(dialogs_->calls.isEmpty());
    }

    // A page with three videos is a playlist: the preview says so, and queuing it adds one item
    // per video from the flat listing, each of which becomes its own entry.
    void a_playlist_page_queues_one_item_per_video() {
        auto app = make_app();
        QVERIFY(app);
        const QString page = server_->url("/page.html");
        app->vars().url_var->set(page);
        app->preview_video();
        QVERIFY(QTest::qWaitFor([&] { return app->preview_metadata().url == page; }, JOB_TIMEOUT_MS));
        QCOMPARE(app->vars().status_var->get(), QString("This link is a playlist of 3 videos."));
        QCOMPARE(app->vars().preview_title_var->get(), QString("Three clips"));
        QVERIFY(app->vars().preview_meta_var->get().startsWith("Playlist of 3 videos"));
        // Start download on a playlist queues it.
        app->ui().download_button->click();
        QVERIFY(QTest::qWaitFor([&] { return app->downloads().queue().size() == 3; }, JOB_TIMEOUT_MS));
        QVERIFY(log_lines(*app).contains("Added 3 videos from the playlist to the download queue."));
        QVERIFY(wait_queue_idle(*app));
        QCOMPARE(states(*app), (QStringList{"Done", "Done", "Done"}));
        QStringList titles;
        for (const QueueItem& item : app->downloads().queue().items())
            titles << item.display_name();
        QCOMPARE(titles, (QStringList{"Three clips (1)", "Three clips (2)", "Three clips (3)"}));
        QCOMPARE(entry_files(*app), (QStringList{"three [three].mp4", "two [two].mp4", "one [one].mp4"}));
        QCOMPARE(app->library().entries().at(0).title, QString("Three clips (3)"));
        QCOMPARE(app->library().entries().at(0).url, server_->url("/media/three.mp4"));
        QVERIFY(dialogs_->calls.isEmpty());
    }

    // A job whose link turns out to hold several videos: every file it saved is an entry.
    void every_saved_file_becomes_an_entry() {
        auto app = make_app();
        QVERIFY(app);
        const QString page = server_->url("/page.html");
        app->vars().url_var->set(page);
        // As after a preview that did not say "playlist": the job downloads the page as one link.
        PreviewMetadata preview;
        preview.url = page;
        app->handle_event(EngineEvent::metadata(preview));
        app->start_download();
        QVERIFY(app->download_in_progress());
        QVERIFY(QTest::qWaitFor([&] { return !app->download_in_progress(); }, JOB_TIMEOUT_MS));
        QVERIFY(wait_settled(*app));
        QStringList files = entry_files(*app);
        files.sort();
        QStringList on_disk = QDir(downloads()).entryList(QDir::Files);
        on_disk.sort();
        QCOMPARE(files.size(), 3);
        QCOMPARE(files, on_disk);
        for (const DownloadRecord& record : app->library().entries()) {
            QCOMPARE(record.url, page);
            QCOMPARE(record.file_type, QString("MP4"));
        }
        QVERIFY(dialogs_->calls.isEmpty());
    }

    // A job on such a link that fails after finishing some of its videos keeps those files and
    // says so in the log: nothing stays on disk that neither the library nor the log names.
    void files_finished_before_a_failure_are_named() {
        auto app = make_app();
        QVERIFY(app);
        const QString page = server_->url("/broken_page.html");
        app->vars().url_var->set(page);
        PreviewMetadata preview;
        preview.url = page;
        app->handle_event(EngineEvent::metadata(preview));
        app->start_download();
        QVERIFY(QTest::qWaitFor([&] { return !app->download_in_progress(); }, JOB_TIMEOUT_MS));
        QVERIFY(wait_settled(*app));
        QVERIFY(app->library().entries().isEmpty());
        const QStringList on_disk = QDir(downloads()).entryList(QDir::Files);
        QCOMPARE(on_disk.size(), 2); // the two videos before the gap; the gap left nothing
        const QString log = app->ui().log_text->toPlainText();
        QVERIFY2(log.contains("Saved before the download failed, and not in the library: "), qPrintable(log));
        for (const QString& name : on_disk)
            QVERIFY2(log.contains(QDir::toNativeSeparators(QDir(downloads()).filePath(name))),
                     qPrintable(name + "\n" + log));
        QCOMPARE(dialogs_->calls.size(), 1); // the download's error box
    }

    // The window: one row per item with link or title, choices and state; its buttons by
    // keyboard and through accessibility.
    void the_queue_window() {
        auto app = make_app();
        QVERIFY(app);
        QueueItem done;
        done.url = "http://127.0.0.1:1/done.mp4";
        done.title = "Finished one";
        done.file_mode = "MP3 Audio";
        done.resolution = "360p";
        done.speed_label = "4 Mbps";
        done.destination = downloads();
        done.state = QueueState::Done;
        QueueItem failed = done;
        failed.url = "http://127.0.0.1:1/failed.mp4";
        failed.title.clear();
        failed.state = QueueState::Failed;
        failed.error = "ERROR: broken\nmore";
        const QList<quint64> ids = app->downloads().queue().add({done, failed});
        app->downloads().save_queue_now();

        QAction* entry = menu_entry(app.get(), "Download queue", "View");
        QVERIFY(entry);
        entry->trigger();
        auto* window = app->findChild<QueueWindow*>();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QString("Download queue"));
        QCOMPARE(window->parentWidget(), app.get());
        QTableView* table = window->table();
        QCOMPARE(table->model()->rowCount(), 2);
        const auto cell = [&](int row, int column) {
            return table->model()->index(row, column).data().toString();
        };
        QCOMPARE(cell(0, 0), QString("Finished one"));
        QCOMPARE(cell(0, 1), QString("MP3 Audio, 360p, 4 Mbps"));
        QCOMPARE(cell(0, 2), QString("Done"));
        QCOMPARE(cell(1, 0), failed.url);
        QCOMPARE(cell(1, 2), QString("Failed: ERROR: broken"));
        // Opening it again brings the same window forward.
        entry->trigger();
        QCOMPARE(app->findChild<QueueWindow*>(), window);

        // Accessibility: the table and every button are named; a button presses through it.
        QAccessibleInterface* table_face = QAccessible::queryAccessibleInterface(table);
        QVERIFY(table_face);
        QCOMPARE(table_face->text(QAccessible::Name), QString("Queued downloads"));
        for (const QString caption :
             {"Remove", "Retry", "Cancel", "Move up", "Move down", "Clear finished"}) {
            QPushButton* button = window->button(caption);
            QVERIFY2(button, qPrintable(caption));
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(face->role(), QAccessible::Button);
            QCOMPARE(face->text(QAccessible::Name), caption);
            QVERIFY(
                face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            QVERIFY(button->focusPolicy() & Qt::TabFocus);
        }

        // Keyboard: choose the second row with the arrow keys, move it up with the button.
        table->setFocus();
        table->setCurrentIndex(table->model()->index(0, 0));
        QCOMPARE(window->selected_id(), ids[0]);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        QCOMPARE(window->selected_id(), ids[1]);
        window->button("Move up")->setFocus();
        QTest::keyClick(window->button("Move up"), Qt::Key_Space);
        QCOMPARE(app->downloads().queue().items().at(0).id, ids[1]);
        QCOMPARE(window->selected_id(), ids[1]);
        QCOMPARE(cell(0, 0), failed.url);
        // Move down through accessibility.
        QAccessible::queryAccessibleInterface(window->button("Move down"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(app->downloads().queue().items().at(1).id, ids[1]);
        // Delete in the table removes the chosen item; the file follows.
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(app->downloads().queue().size(), 1);
        QCOMPARE(cell(0, 0), QString("Finished one"));
        const auto saved_size = [&] {
            DownloadQueue saved(app->downloads().queue().path());
            saved.load();
            return saved.size();
        };
        QTRY_COMPARE(saved_size(), 1);
        // Clear finished empties it.
        window->button("Clear finished")->click();
        QCOMPARE(table->model()->rowCount(), 0);
        QCOMPARE(app->vars().status_var->get(), QString("Cleared 1 finished downloads from the queue."));
        // Without a chosen row the buttons say so.
        window->button("Remove")->click();
        QCOMPARE(app->vars().status_var->get(), QString("Choose a queued download first."));
        QVERIFY(dialogs_->calls.isEmpty());
    }

    // A queue that cannot be saved (its file's place is taken by a folder) says so in the status
    // line every time and in one box until a save works again; its items stay in the window, and
    // the next change that can be saved writes them all.
    void saving_fails_and_recovers() {
        auto app = make_app();
        QVERIFY(app);
        const QString path = app->downloads().queue().path();
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path + "/taken"));
        QueueItem first;
        first.url = "http://127.0.0.1:1/first.mp4";
        first.destination = downloads();
        first.state = QueueState::Cancelled;
        QueueItem second = first;
        second.url = "http://127.0.0.1:1/second.mp4";
        const QList<quint64> ids = app->downloads().queue().add({first, second});
        const QString not_saved = "The download queue was not saved.";
        for (int attempt = 0; attempt < 2; ++attempt) {
            app->vars().status_var->set("moving");
            app->downloads().move(ids[0], attempt == 0 ? 1 : -1);
            QVERIFY(QTest::qWaitFor([&] { return app->vars().status_var->get() == not_saved; }));
        }
        QStringList boxes = dialogs_->texts("error");
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(
            boxes[0].startsWith("The download queue could not be saved. Its items stay in this window") &&
                boxes[0].contains(QDir::toNativeSeparators(path)),
            qPrintable(boxes[0]));
        QCOMPARE(app->downloads().queue().size(), 2);

        QVERIFY(QDir(path).removeRecursively());
        app->downloads().move(ids[0], 1);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(path).isFile(); }));
        QList<QueueItem> saved;
        QVERIFY(QTest::qWaitFor([&] { return read_queue_json(read_all(path), saved) && saved.size() == 2; }));
        QCOMPARE(saved[0].url, second.url);
        QCOMPARE(saved[1].url, first.url);

        // Told again in a box after a save that worked.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path + "/taken"));
        app->downloads().move(ids[0], -1);
        QVERIFY(QTest::qWaitFor([&] { return dialogs_->texts("error").size() == 2; }));
        QCOMPARE(app->vars().status_var->get(), not_saved);
        QVERIFY(QDir(path).removeRecursively());
    }

    // Closing during a queued download: the item waits again at the next start, and the queue
    // file is in its place; a torn queue file is kept aside at start-up.
    // "Downloads at once" at 3: three queued links download side by side; the queue window's
    // Cancel stops the chosen one while the others go on; every finished file is an entry.
    void several_downloads_at_once() {
        auto app = make_app();
        QVERIFY(app);
        app->vars().speed_var->set("Unlimited");
        QVERIFY(trigger_menu_entry(app.get(), "Download queue", "View"));
        auto* window = app->findChild<QueueWindow*>();
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        QSpinBox* at_once = window->at_once();
        QCOMPARE(QAccessible::queryAccessibleInterface(at_once)->text(QAccessible::Name),
                 QString("Downloads at once"));
        QCOMPARE(at_once->value(), 1);
        // Up by keyboard, then to three as a screen reader sets it.
        at_once->setFocus();
        QTest::keyClick(at_once, Qt::Key_Up);
        QCOMPARE(app->downloads().downloads_at_once(), 2);
        QAccessible::queryAccessibleInterface(at_once)->valueInterface()->setCurrentValue(3);
        QCOMPARE(app->downloads().downloads_at_once(), 3);
        QCOMPARE(app->storage().load_options().downloads_at_once, 3);

        for (const char* name : {"paced-1", "paced-2", "paced-3"})
            queue_link(*app, server_->url(QString("/media/%1.mp4").arg(name)));
        QCOMPARE(app->downloads().jobs().size(), 3);
        QVERIFY(!app->ui().download_button->isEnabled()); // no slot left for the box
        // The card follows the job started last.
        QCOMPARE(app->current_download()->url, server_->url("/media/paced-3.mp4"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList now = states(*app);
                return now.size() == 3 && std::all_of(now.cbegin(), now.cend(), [](const QString& state) {
                           return state.startsWith("Downloading") && state != "Downloading 0.0 %";
                       });
            },
            JOB_TIMEOUT_MS));

        // Cancel the second by the queue window's button.
        window->select_id(app->downloads().queue().items().at(1).id);
        window->button("Cancel")->click();
        QCOMPARE(states(*app).at(1), QString("Cancelled"));
        QCOMPARE(app->downloads().jobs().size(), 2);
        QVERIFY(log_lines(*app).last().startsWith("Download cancelled."));

        QVERIFY(wait_queue_idle(*app));
        QCOMPARE(states(*app), (QStringList{"Done", "Cancelled", "Done"}));
        QStringList files = entry_files(*app);
        files.sort();
        QCOMPARE(files, (QStringList{"paced-1 [paced-1].mp4", "paced-3 [paced-3].mp4"}));
        QStringList on_disk = QDir(downloads()).entryList(QDir::Files | QDir::Hidden);
        on_disk.sort();
        QCOMPARE(on_disk, files); // nothing left of the cancelled one, no stray file
        QVERIFY(app->ui().download_button->isEnabled());
        QCOMPARE(dialogs_->calls.size(), 0);
    }

    void closing_leaves_the_item_waiting() {
        {
            auto app = make_app();
            QVERIFY(app);
            app->vars().speed_var->set("2 Mbps");
            queue_link(*app, server_->url("/media/large.mp4"));
            queue_link(*app, server_->url("/media/one.mp4"));
            QVERIFY(
                QTest::qWaitFor([&] { return QFileInfo(downloads() + "/large [large].mp4.part").size() > 0; },
                                JOB_TIMEOUT_MS));
            app->close();
            QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, JOB_TIMEOUT_MS));
        }
        auto app = make_app();
        QVERIFY(app);
        QCOMPARE(states(*app), (QStringList{"Waiting", "Waiting"}));
        QCOMPARE(app->downloads().queue().items().at(0).url, server_->url("/media/large.mp4"));
        QCOMPARE(app->downloads().queue().items().at(0).speed_label, QString("2 Mbps"));
        QVERIFY(!app->download_in_progress());
        const QString path = app->downloads().queue().path();
        app.reset();

        write_all(path, "{\"items\": [ {\"url\": \"torn");
        auto again = make_app();
        QVERIFY(again);
        QCOMPARE(again->downloads().queue().size(), 0);
        QVERIFY(QTest::qWaitFor([&] {
            return again->vars().status_var->get().startsWith("An unreadable queue file was kept aside as ");
        }));
        QStringList kept = QDir(QFileInfo(path).path()).entryList({"queue.unreadable-*.json"});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(read_all(QFileInfo(path).dir().filePath(kept.first())),
                 QByteArray("{\"items\": [ {\"url\": \"torn"));
    }
};

QTEST_MAIN(TestQueueWindow)
#include "test_queue_window.moc"
