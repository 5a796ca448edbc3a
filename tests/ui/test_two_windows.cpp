// Two main windows over one data folder (the launcher starts one more program per click): neither
// drops the other's new downloads, and an unreadable library file is kept aside with a word in the
// status line. The engine folder is empty, so nothing reaches the network.
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vexlo;
using namespace vexlo::test;

namespace {

QStringList titles(const QList<DownloadRecord>& history) {
    QStringList out;
    for (const DownloadRecord& record : history)
        out << record.title;
    return out;
}

QSet<QString> title_set(const QList<DownloadRecord>& history) {
    const QStringList list = titles(history);
    return QSet<QString>(list.begin(), list.end());
}

QStringList shown_titles(const VexloApp& app) {
    QStringList out;
    for (int row = 0; row < app.ui().history_list->model()->rowCount(); ++row)
        out << app.ui().history_list->model()->record(row).title;
    return out;
}

} // namespace

class TestTwoWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    std::unique_ptr<VexloApp> make_app(std::shared_ptr<ScriptedDialogs> dialogs = nullptr) {
        AppOptions options;
        options.app_root = dir_->filePath("app");
        options.engine_dir = dir_->filePath("no-engine");
        options.dialogs = dialogs ? dialogs : std::make_shared<ScriptedDialogs>();
        auto app = std::make_unique<VexloApp>(options);
        app->show();
        return app;
    }

    // What a completed download does in `app`: a new entry for a file named `name`.
    void complete(VexloApp& app, const QString& name) {
        const QString file = dir_->filePath(name + ".mp4");
        write_all(file, "media");
        const DownloadRequest request{
            "https://youtu.be/" + name, dir_->path(), "MP4 Video", "720p", QString(), QString(), {}, {}, {}};
        const auto handle = std::make_shared<DownloadHandle>();
        app.downloads().track(request, handle);
        app.queue()->post(EngineEvent::complete(file, MediaInfo{}).from_job(handle->id()));
        app.poll_events();
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        QDir().mkpath(dir_->filePath("no-engine"));
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
    }

    void neither_window_drops_the_others_downloads() {
        auto first = make_app();
        auto second = make_app();
        complete(*first, "one");
        QTest::qWait(5);
        complete(*second, "two");
        const QStringList both = titles(second->library().entries());
        QCOMPARE(QSet<QString>(both.begin(), both.end()), QSet<QString>({"one", "two"}));
        QTest::qWait(5);
        complete(*first, "three");
        QCOMPARE(first->library().entries().size(), 3);
        QCOMPARE(first->storage().load_history(), first->library().entries());
        QCOMPARE(first->library().entries().first().title, QString("three"));
        // Newest first by saved time.
        for (int i = 1; i < first->library().entries().size(); ++i)
            QVERIFY(first->library().entries()[i - 1].downloaded_at >=
                    first->library().entries()[i].downloaded_at);
        // The merged entries show in the dashboard list once the command is done.
        QTRY_COMPARE(shown_titles(*first), titles(first->library().entries()));

        // Closing one window saves only its choices: the library stays whole.
        second->on_close();
        QCOMPARE(first->storage().load_history().size(), 3);
    }

    // An entry removed in one window does not come back when the other window, which still
    // shows it, saves: that save takes the removal, and the other window's list drops it too.
    void a_removal_in_one_window_stays_removed() {
        auto dialogs = std::make_shared<ScriptedDialogs>();
        auto first = make_app(dialogs);
        complete(*first, "kept");
        complete(*first, "removed");
        auto second = make_app();
        QCOMPARE(title_set(second->library().entries()), QSet<QString>({"kept", "removed"}));
        QTest::qWait(5);
        dialogs->yes_no_answers = {true};
        const DownloadRecord* removed = nullptr;
        for (const DownloadRecord& record : first->library().entries())
            removed = record.title == "removed" ? &record : removed;
        QVERIFY(removed);
        first->remove_record_from_history(first->library().id_of(*removed), first.get());
        QCOMPARE(titles(first->library().entries()), QStringList{"kept"});
        QTest::qWait(5);
        complete(*second, "new");
        QCOMPARE(title_set(second->library().entries()), QSet<QString>({"kept", "new"}));
        QTRY_COMPARE(shown_titles(*second), titles(second->library().entries()));
        AppStorage reader(APP_NAME, dir_->filePath("app"));
        QCOMPARE(title_set(reader.load_history()), QSet<QString>({"kept", "new"}));
    }

    void unreadable_library_is_kept_aside_with_a_word() {
        const QString data = dir_->filePath("local/Vexlo Video downloader");
        QDir().mkpath(data);
        const QByteArray torn = "[\n  {\n    \"title\": \"Years of downloads\",\n    \"url\": \"https://yo";
        write_all(data + "/history.json", torn);
        auto app = make_app();
        QVERIFY(app->library().entries().isEmpty());
        complete(*app, "fresh");
        const QStringList kept = QDir(data).entryList({"history.unreadable-*.json"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(read_all(data + "/" + kept.first()), torn);
        QTRY_VERIFY(
            app->vars().status_var->get().startsWith("An unreadable library file was kept aside as "));
        QVERIFY(app->vars().status_var->get().endsWith(QDir::toNativeSeparators(data + "/" + kept.first())));
        QCOMPARE(titles(app->storage().load_history()), QStringList{"fresh"});
    }

    // Data files that are FIFOs or devices neither hold up nor flood the start: the window comes,
    // the queue's is kept aside at once and the library's at its first save, each with a word.
    void odd_data_files_do_not_hold_up_the_start_data() {
        QTest::addColumn<bool>("queue_is_fifo");
        QTest::newRow("queue a FIFO, library and settings links to /dev/zero") << true;
        QTest::newRow("queue a link to /dev/zero, library and settings FIFOs") << false;
    }
    void odd_data_files_do_not_hold_up_the_start() {
        QFETCH(bool, queue_is_fifo);
        const QString data = dir_->filePath("local/Vexlo Video downloader");
        QDir().mkpath(data);
        const auto make_odd = [&](const QString& name, bool fifo) {
            const QString path = data + "/" + name;
            return fifo ? ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0
                        : QFile::link("/dev/zero", path);
        };
        QVERIFY(make_odd("queue.json", queue_is_fifo));
        QVERIFY(make_odd("history.json", !queue_is_fifo));
        QVERIFY(make_odd("settings.json", !queue_is_fifo));
        auto app = make_app();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        QVERIFY(app->library().isEmpty());
        QCOMPARE(app->downloads().queue().size(), 0);
        QTRY_VERIFY(app->vars().status_var->get().startsWith("An unreadable queue file was kept aside as "));
        QCOMPARE(QDir(data).entryList({"queue.unreadable-*.json"}, QDir::AllEntries | QDir::System).size(),
                 1);
        complete(*app, "fresh");
        QTRY_VERIFY(
            app->vars().status_var->get().startsWith("An unreadable library file was kept aside as "));
        QCOMPARE(QDir(data).entryList({"history.unreadable-*.json"}, QDir::AllEntries | QDir::System).size(),
                 1);
        QCOMPARE(titles(app->storage().load_history()), QStringList{"fresh"});
    }
};

QTEST_MAIN(TestTwoWindows)
#include "test_two_windows.moc"
