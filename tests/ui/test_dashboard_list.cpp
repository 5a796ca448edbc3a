// The dashboard's list of library cards, and the library window as the main window opens it and
// keeps it current.
#include "fixtures.h"
#include "library_fixture.h"
#include "scripted_dialogs.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/library_window/library_window.h"
#include "vexlo/ui/main_window/thumbnails.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <functional>

using namespace vexlo;
using namespace vexlo::test;

namespace {

LibraryWindow* open_library(VexloApp& app) {
    if (!trigger_menu_entry(&app, "Open download library", "View"))
        return nullptr;
    return qobject_cast<LibraryWindow*>(app.library_window());
}

QList<DownloadRecord> numbered(int count, const QString& prefix, int first_second) {
    QList<DownloadRecord> out;
    for (int i = 0; i < count; ++i) {
        const int s = first_second + i;
        out << library_entry(QString("%1 %2").arg(prefix).arg(i), "https://youtu.be/" + prefix, "",
                             QString("2026-12-%1 10:%2:%3")
                                 .arg(10 + s / 3600, 2, 10, QChar('0'))
                                 .arg(s / 60 % 60, 2, 10, QChar('0'))
                                 .arg(s % 60, 2, 10, QChar('0')));
    }
    return out;
}

// Alpha (present, MP4 1080p), Beta (missing, MP3 audio), Gamma (missing, MP4 720p).
QList<DownloadRecord> three(LibraryFixture& fx) {
    DownloadRecord a =
        library_entry("Alpha clip", "https://youtu.be/a", fx.make_file("alpha.mp4"), "2026-12-16 12:00:00");
    DownloadRecord b =
        library_entry("Beta song", "https://youtu.be/b", fx.path("videos/beta.mp3"), "2026-12-16 11:00:00");
    b.file_type = "MP3";
    b.resolution = "Audio";
    DownloadRecord c =
        library_entry("Gamma", "https://example.com/c", fx.path("videos/gamma.mp4"), "2026-12-16 10:00:00");
    c.resolution = "720p";
    return {a, b, c};
}

} // namespace

class TestDashboardList : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<DesktopStandIn> desktop_;

    QString data(const QString& name) const { return dir_->filePath("local/Vexlo Video downloader/" + name); }

    QString make_file(const QString& name) {
        const QString path = dir_->filePath("videos/" + name);
        QDir().mkpath(dir_->filePath("videos"));
        write_all(path, "media");
        return path;
    }

    std::unique_ptr<VexloApp> make_app(const QList<DownloadRecord>& history) {
        QDir().mkpath(data(""));
        AppStorage(APP_NAME_TEXT, dir_->filePath("app")).save_history(history);
        auto app = make_window(dir_->filePath("app"), dialogs_);
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            return nullptr;
        return app;
    }

    static constexpr const char* APP_NAME_TEXT = "Vexlo Video downloader";

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
        desktop_ = std::make_unique<DesktopStandIn>(dir_->filePath("bin"));
    }

    void cleanup() { desktop_.reset(); }

    void opening_rebuilds_and_follows_the_history() {
        LibraryFixture fx;
        auto app = fx.make_app(three(fx));
        QVERIFY(app);
        LibraryWindow* first = open_library(*app);
        QVERIFY(first);
        QCOMPARE(first->windowTitle(), QString("Vexlo Video downloader Library"));
        QCOMPARE(first->minimumSize(), QSize(1120, 680));
        QCOMPARE(first->results()->view()->accessibleName(), QString("Library results"));
        QCOMPARE(first->search_entry()->accessibleName(), QString("Library search"));
        QTRY_VERIFY(first->search_entry()->hasFocus());
        QTest::keyClicks(first->search_entry(), "beta");
        QTest::mouseClick(first->toggle_button(), Qt::LeftButton);
        QPointer<LibraryWindow> old(first);

        // The controls card's "Open library" and a dashboard card's "Library" open it afresh.
        QTest::mouseClick(app->findChild<QPushButton*>("library_button"), Qt::LeftButton);
        QVERIFY(!old);
        LibraryWindow* second = qobject_cast<LibraryWindow*>(app->library_window());
        QVERIFY(second);
        QCOMPARE(second->search_entry()->text(), QString());
        QVERIFY(second->hide_long_text());
        QCOMPARE(second->toggle_button()->text(), QString("Show full text"));
        QCOMPARE(shown_titles(*second).size(), 3);
        QPointer<LibraryWindow> second_alive(second);
        app->ui().history_list->press(0, "library");
        QVERIFY(!second_alive); // rebuilt (a new window may reuse the old one's address)
        QVERIFY(app->library_window());
        LibraryWindow* third = qobject_cast<LibraryWindow*>(app->library_window());

        // A change made elsewhere reaches the open window through the refresh hook.
        QFile::remove(app->library().entries()[0].filepath);
        app->refresh_library_views();
        QVERIFY(third->results()->model()->missing(0));
        QVERIFY(third->summary_text().contains("3 items marked File lost."));

        // Clear empties the search and redraws.
        QTest::keyClicks(third->search_entry(), "gamma");
        QCOMPARE(shown_titles(*third).size(), 1);
        QTest::mouseClick(third->findChild<QPushButton*>("library_clear_button"), Qt::LeftButton);
        QCOMPARE(shown_titles(*third).size(), 3);

        // Closing from the title bar drops the window and its hook: a change made before the
        // window is gone redraws it no more.
        QPointer<LibraryWindow> closing(third);
        third->close();
        QVERIFY(!app->library_window());
        app->library().reset(
            QList<DownloadRecord>{library_entry("Delta", "https://youtu.be/d", "/nowhere/d.mp4")} +
            app->library().entries());
        app->refresh_library_views();
        QCOMPARE(shown_titles(*third).size(), 3);
        QTRY_VERIFY(!closing);
        app->refresh_library_views(); // no window: nothing to call
    }

    // A screen reader hears each of the main window's buttons by its caption (the library
    // window's: test_library_window), and the dashboard's cards expose their buttons as the
    // library's do.
    void button_names_and_card_buttons_for_assistive_technology() {
        LibraryFixture fx;
        auto app = fx.make_app(three(fx));
        QVERIFY(app);
        QStringList names, captions;
        for (QPushButton* button : app->findChildren<QPushButton*>()) {
            names << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
            captions << QString(button->text()).remove('&');
        }
        QVERIFY(captions.size() >= 4);
        QCOMPARE(names, captions);

        // The dashboard's cards expose theirs the same way.
        QAccessibleInterface* dashboard =
            QAccessible::queryAccessibleInterface(app->ui().history_list->view());
        QCOMPARE(dashboard->childCount(), 3);
        QAccessibleInterface* folder =
            find_by_role_and_name(dashboard->child(0), QAccessible::PushButton, "Open folder");
        QVERIFY(folder);
        folder->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(fx.handoffs.size(), 1);
        QCOMPARE(QDir(fx.handoffs[0].open_path).absolutePath(), QDir(fx.path("videos")).absolutePath());
    }

    // A large import through the File menu: the open library window and the dashboard show it
    // in the library's order.
    void large_import_grows_past_a_hundred_and_sorts() {
        const QList<DownloadRecord> library = numbered(20, "old", 0);
        LibraryFixture fx;
        auto app = fx.make_app(library);
        QVERIFY(app);
        QList<DownloadRecord> incoming = numbered(150, "new", 10); // interleaves with the old times
        std::reverse(incoming.begin(), incoming.end());
        const QString source = fx.path("many.json");
        write_all(source, history_to_json(incoming));
        QVERIFY(trigger_menu_entry(app.get(), "Open download library", "View"));
        // File > "Export downloads" asks where (cancelled here); "Import downloads" takes the file.
        QVERIFY(trigger_menu_entry(app.get(), "Export downloads", "File"));
        QCOMPARE(fx.dialogs->calls.value(0).title, QString("Export downloads"));
        fx.dialogs->calls.clear();
        fx.dialogs->path_answers = {source};
        QVERIFY(trigger_menu_entry(app.get(), "Import downloads", "File"));
        QCOMPARE(fx.dialogs->texts("information"),
                 QStringList{"Imported 150 downloads.\nSkipped 0 duplicates.\nSkipped 0 invalid items."});
        QCOMPARE(app->library().entries().size(), 170);
        const QList<DownloadRecord> stored = fx.stored_history();
        QCOMPARE(stored, app->library().entries());
        for (int i = 1; i < stored.size(); ++i)
            QVERIFY(stored[i - 1].downloaded_at >= stored[i].downloaded_at);
        // Equal times: the library's entry stays ahead of the imported one.
        const int old_ten = int(std::find_if(stored.begin(), stored.end(),
                                             [](const DownloadRecord& r) { return r.title == "old 10"; }) -
                                stored.begin());
        QCOMPARE(stored[old_ten + 1].title, QString("new 0"));
        // Both views show them.
        QCOMPARE(app->ui().history_list->model()->rowCount(), 170);
        auto* window = qobject_cast<LibraryWindow*>(app->library_window());
        QCOMPARE(window->results()->model()->rowCount(), 170);
        QVERIFY(window->summary_text().startsWith(
            "Showing all 170 saved downloads. 170 items marked File lost."));
    }

    void status_follows_the_disk_and_is_saved_only_on_change() {
        const QString kept = make_file("kept.mp4");
        const QString gone = make_file("gone.mp4");
        DownloadRecord a("Kept", "https://youtu.be/a", kept, "2026-12-16 10:00:00");
        DownloadRecord b("Gone", "https://youtu.be/b", gone, "2026-12-16 09:00:00");
        DownloadRecord c("Folder", "https://youtu.be/c", dir_->filePath("videos"), "2026-12-16 08:00:00");
        c.status = "Downloaded"; // an old status text
        auto app = make_app({a, b, c});
        QVERIFY(app);
        HistoryList* list = app->ui().history_list;
        QCOMPARE(list->model()->rowCount(), 3);
        QVERIFY(list->model()->index(2).data(HistoryListModel::MissingRole).toBool()); // a folder counts as
                                                                                       // missing

        // A redraw that changes nothing leaves the file alone.
        const QByteArray before = read_all(data("history.json"));
        const QDateTime stamp = QFileInfo(data("history.json")).lastModified();
        QTest::qWait(20); // a rewrite now would show a later time of change
        app->refresh_dashboard_view();
        QCOMPARE(read_all(data("history.json")), before);
        QCOMPARE(QFileInfo(data("history.json")).lastModified(), stamp);

        // A file deleted outside the program shows as lost after the next redraw, and is saved so.
        QFile::remove(gone);
        app->refresh_dashboard_view();
        const QModelIndex lost = list->model()->index(1);
        QVERIFY(lost.data(HistoryListModel::MissingRole).toBool());
        QVERIFY(lost.data(Qt::AccessibleTextRole).toString().startsWith("Gone\nFile lost\n"));
        QVERIFY(!list->delegate()->button_enabled(lost, 0)); // Play now
        QVERIFY(!list->delegate()->button_enabled(lost, 1)); // Open file
        QVERIFY(list->delegate()->button_enabled(lost, 2));  // Open folder
        QCOMPARE(AppStorage(APP_NAME_TEXT, dir_->filePath("app")).load_history()[1].status,
                 QString("File lost"));

        // Restored: back to Completed, saved again.
        write_all(gone, "media");
        app->render_history();
        QVERIFY(!list->model()->index(1).data(HistoryListModel::MissingRole).toBool());
        QCOMPARE(AppStorage(APP_NAME_TEXT, dir_->filePath("app")).load_history()[1].status,
                 QString("Completed"));
    }

    // "thumbnail_ready" also redraws the dashboard list, so a card drawn with a placeholder picks
    // up the thumbnail that has just reached the cache.
    // A completion, a removal and a re-linked file change one card each: the other cards keep
    // their rows and pictures, and only the changed entry's file is tested, its status saved.
    void one_changed_entry_changes_one_card() {
        DownloadRecord a("Alpha", "https://youtu.be/a", make_file("alpha.mp4"), "2026-12-16 10:00:00");
        DownloadRecord b("Beta", "https://youtu.be/b", make_file("beta.mp4"), "2026-12-16 09:00:00");
        a.video_id = "a";
        b.video_id = "b";
        auto app = make_app({a, b});
        QVERIFY(app);
        HistoryListModel* model = app->ui().history_list->model();
        QCOMPARE(model->rowCount(), 2);
        const qint64 beta_picture = model->thumbnail(1).cacheKey();
        QVERIFY(!model->thumbnail(1).isNull());
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        Library& library = app->library();

        struct Case {
            const char* step;
            std::function<void()> change;
            QStringList titles;
            QList<bool> missing;
            QStringList saved_statuses;
        };
        const QString kept = make_file("gamma.mp4");
        const QList<Case> cases = {
            {"a completion whose file is gone",
             [&] {
                 library.add(DownloadRecord("Gamma", "https://youtu.be/c", dir_->filePath("videos/none.mp4"),
                                            "2026-12-16 11:00:00"));
             },
             {"Gamma", "Alpha", "Beta"},
             {true, false, false},
             {"File lost", "Completed", "Completed"}},
            {"its file found again elsewhere",
             [&] {
                 DownloadRecord found = library.at(0);
                 found.filepath = kept;
                 library.replace(library.id_at(0), found);
             },
             {"Gamma", "Alpha", "Beta"},
             {false, false, false},
             {"Completed", "Completed", "Completed"}},
            {"a removal",
             [&] { library.remove(library.id_at(1)); },
             {"Gamma", "Beta"},
             {false, false},
             {"Completed", "Completed"}},
        };
        for (const Case& c : cases) {
            c.change();
            QStringList titles;
            QList<bool> missing;
            for (int row = 0; row < model->rowCount(); ++row) {
                titles << model->record(row).title;
                missing << model->missing(row);
                QCOMPARE(model->entry_id(row), library.id_at(row));
                QCOMPARE(model->record(row), library.at(row));
            }
            QVERIFY2(titles == c.titles, c.step);
            QVERIFY2(missing == c.missing, c.step);
            QStringList saved;
            for (const DownloadRecord& record :
                 AppStorage(APP_NAME_TEXT, dir_->filePath("app")).load_history())
                saved << record.status;
            QVERIFY2(saved == c.saved_statuses, c.step);
        }
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.size(), 1);
        // Beta's card kept its picture through all of it.
        QCOMPARE(model->thumbnail(1).cacheKey(), beta_picture);

        // The other entries' files are not tested again by a change to one entry: a file deleted
        // meanwhile shows as lost at the next refresh, as the menu's "Refresh dashboard" does.
        QFile::remove(b.filepath);
        library.add(DownloadRecord("Delta", "https://youtu.be/d", kept, "2026-12-16 12:00:00"));
        QCOMPARE(model->rowCount(), 3);
        QVERIFY(!model->missing(2));
        QCOMPARE(library.at(2).status, QString("Completed"));
        app->refresh_dashboard_view();
        QVERIFY(model->missing(2));
        QCOMPARE(AppStorage(APP_NAME_TEXT, dir_->filePath("app")).load_history()[2].status,
                 QString("File lost"));
        QCOMPARE(resets.size(), 0);
    }

    void thumbnail_ready_redraws_the_history_cards() {
        DownloadRecord record("A", "", "", "");
        record.video_id = "abc";
        record.file_type = "MP4";
        auto app = make_app({record});
        QVERIFY(app);
        const QImage card_picture = cover_crop(QImage(sample_jpeg()), {170, 96});
        QVERIFY(!same_pixels(app->ui().history_list->model()->thumbnail(0), card_picture)); // the placeholder
        QSignalSpy redrawn(app->ui().history_list->model(), &QAbstractItemModel::dataChanged);
        const QString file = app->storage().cached_thumbnail_path("abc");
        QDir().mkpath(QFileInfo(file).path());
        write_all(file, read_all(sample_jpeg()));
        app->queue()->post(EngineEvent::thumbnail_ready(file));
        app->poll_events();
        QVERIFY(same_pixels(app->images().preview_image, cover_crop(QImage(sample_jpeg()), {320, 180})));
        // The card's row is redrawn with the picture now in the cache.
        QCOMPARE(redrawn.size(), 1);
        QCOMPARE(redrawn[0][0].toModelIndex().row(), 0);
        QVERIFY(same_pixels(app->ui().history_list->model()->thumbnail(0), card_picture));
        QCOMPARE(app->ui().history_list->model()->rowCount(), 1);
    }

    void empty_history_shows_the_empty_card() {
        auto app = make_app({});
        QVERIFY(app);
        QVERIFY(app->ui().history_list->empty_card()->isVisible());
        QVERIFY(!app->ui().history_list->view()->isVisible());
    }

    void card_buttons_run_their_actions() {
        const QString file = make_file("clip [x1].mp4");
        auto app = make_app({DownloadRecord("Clip", "https://youtu.be/x1", file, "2026-12-16 10:00:00")});
        QVERIFY(app);
        HistoryList* list = app->ui().history_list;
        QAbstractItemView* view = list->view();
        const auto click = [&](int button) {
            const QRect item = view->visualRect(list->model()->index(0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              list->delegate()->button_rect(item, button).center());
        };
        click(1); // Open file
        click(2); // Open folder
        QCOMPARE(desktop_->requests.size(), 2);
        QCOMPARE(desktop_->requests[0].open_path, file);
        QCOMPARE(QDir(desktop_->requests[1].open_path).absolutePath(),
                 QDir(dir_->filePath("videos")).absolutePath());
        click(0); // Play now: the entry's player window; with no ffplay the desktop opens the file
        QVERIFY(app->player_window());
        QCOMPARE(desktop_->requests.size(), 3);
        QCOMPARE(desktop_->requests[2].open_path, file);
        click(3); // Library
        QVERIFY(app->library_window());
        QVERIFY(app->library_window()->isVisible());
        QVERIFY(dialogs_->texts("error").isEmpty());
    }

    // The card of an entry whose file is no video or audio file (an imported library may name
    // any): "Play now" and "Open file" warn with the full path and hand nothing on.
    void card_buttons_refuse_a_file_that_is_no_media_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("Play now") << 0;
        QTest::newRow("Open file") << 1;
    }
    void card_buttons_refuse_a_file_that_is_no_media() {
        QFETCH(int, button);
        const QString launcher = make_file("cats.desktop");
        auto app =
            make_app({DownloadRecord("Cats", "https://youtu.be/cats", launcher, "2026-12-16 10:00:00")});
        QVERIFY(app);
        HistoryList* list = app->ui().history_list;
        const QRect item = list->view()->visualRect(list->model()->index(0));
        QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {},
                          list->delegate()->button_rect(item, button).center());
        QCOMPARE(dialogs_->texts("warning"),
                 QStringList{"Vexlo did not open or play this library item's file:\n\n" + launcher +
                             "\n\nThe file does not have the extension of a video or audio file."});
        QCOMPARE(dialogs_->calls.size(), 1);
        QCOMPARE(dialogs_->calls[0].parent, app.get());
        QVERIFY(desktop_->requests.isEmpty());
        QVERIFY(!app->player_window());
        QVERIFY(!app->controller().player_running());
        QCOMPARE(read_all(launcher), QByteArray("media"));
    }

    void wheel_over_a_card_scrolls_the_list_but_not_over_the_log() {
        QList<DownloadRecord> many;
        for (int i = 0; i < 40; ++i)
            many << DownloadRecord(QString("Video %1").arg(i), "https://youtu.be/x",
                                   make_file(QString("%1.mp4").arg(i)), "2026-12-16 10:00:00");
        auto app = make_app(many);
        QVERIFY(app);
        QAbstractItemView* view = app->ui().history_list->view();
        QScrollBar* bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const auto turn = [](QWidget* target, const QPoint& local, int delta) {
            QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        };
        // A point on the first card's title (the list is short in the default window).
        const QPoint on_card(view->visualRect(app->ui().history_list->model()->index(0)).left() + 300, 10);
        turn(view->viewport(), on_card, -120);
        QCOMPARE(bar->value(), std::max(1, view->viewport()->height() / 10));
        const int list_position = bar->value();
        turn(app->ui().log_text->viewport(), app->ui().log_text->viewport()->rect().center(), -120);
        QCOMPARE(bar->value(), list_position);
    }
};

QTEST_MAIN(TestDashboardList)
#include "test_dashboard_list.moc"
