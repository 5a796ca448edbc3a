#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace vexlo;
using namespace vexlo::test;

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
