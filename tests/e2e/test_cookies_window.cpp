// Tools > Cookies from browser and the hints above errors, through the main window with the real
// yt-dlp reading from a local server.
#include "fixtures.h"
#include "http_server.h"
#include "scripted_dialogs.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

class TestCookiesWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<ScriptedDialogs> dialogs_;

    std::unique_ptr<VexloApp> make_app() {
        const QString engine = dir_->filePath("engine");
        if (!QFileInfo::exists(engine))
            link_engine_tools(engine);
        return make_window(dir_->filePath("app"), dialogs_, engine);
    }

    QString data_file(const QString& name) const {
        return dir_->filePath("local/Vexlo Video downloader/" + name);
    }
    QJsonObject saved(const QString& name) const {
        return QJsonDocument::fromJson(read_all(data_file(name))).object();
    }

    // The entries of the cookies submenu that are marked.
    static QStringList marked(VexloApp& app) {
        QStringList out;
        for (QAction* action : app.ui().cookie_actions->actions())
            if (action->isChecked())
                out << action->text();
        return out;
    }

    static QMenu* cookies_menu(VexloApp& app) {
        QAction* entry = menu_entry(&app, "Cookies from browser", "Tools");
        return entry ? entry->menu() : nullptr;
    }

    void preview(VexloApp& app, const QString& url) {
        app.ui().url_entry->clear();
        QTest::keyClicks(app.ui().url_entry, url);
        QTest::keyClick(app.ui().url_entry, Qt::Key_Return);
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
        server_->add_page(
            "/words", 200, "text/html; charset=utf-8",
            "<html><head><title>Just words</title></head><body><p>No video here.</p></body></html>");
        server_->add_page("/forbidden", 403, "text/html", "<html><body>Forbidden</body></html>");
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }

    // The error box and the log pane put the hint above the whole error text.
    void hint_above_the_error_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("error_says"); // part of the error text below the hint
        QTest::newRow("preview")
            << "preview"
            << "/words"
            << "Hint: this link is not a video page, or yt-dlp does not support its site. "
               "Check the link."
            << "ERROR: Unsupported URL: " + server_->url("/words");
        QTest::newRow("download")
            << "download"
            << "/forbidden"
            << "Hint: the site has probably changed since this yt-dlp was made. Use Tools > "
               "Update yt-dlp... and try again."
            << "yt-dlp stopped before the download finished.";
    }
    void hint_above_the_error() {
        QFETCH(QString, what);
        QFETCH(QString, path);
        QFETCH(QString, hint);
        QFETCH(QString, error_says);
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        if (what == "preview") {
            preview(*app, server_->url(path));
        } else {
            app->ui().url_entry->clear();
            QTest::keyClicks(app->ui().url_entry, server_->url(path));
            QVERIFY(trigger_menu_entry(app.get(), "Start download", "Tools"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs_->texts("error").isEmpty(), 60000);
        QVERIFY(wait_settled(*app));
        // A download of a link not previewed yet also fetches its details, which fail too: each
        // failure has its box.
        const QStringList boxes = dialogs_->texts("error");
        QCOMPARE(boxes.size(), what == "preview" ? 1 : 2);
        const QString log = app->ui().log_text->toPlainText();
        bool found = false;
        for (const QString& box : boxes) {
            // The box: the hint, a blank line, then the error text in full.
            QVERIFY2(box.startsWith(hint + "\n\n"), qPrintable(box));
            const QString full = box.mid(hint.size() + 2);
            found = found || (what == "preview" ? full.contains(error_says) : full == error_says);
            // The log: the hint on the line right above the same text.
            QVERIFY2(log.contains("\n" + hint + "\n" + full + "\n"), qPrintable(log));
        }
        QVERIFY2(found, qPrintable(boxes.join("\n---\n")));
        QCOMPARE(log.count(hint), boxes.size());
    }

    // An options file that cannot be read starts with no cookies and is kept aside, as the settings
    // file would be, when the next choice replaces it.
    void unreadable_options_file_is_kept_aside() {
        QDir().mkpath(QFileInfo(data_file("options.json")).path());
        write_all(data_file("options.json"), "{\"cookies_from_browser\": \"firefox\"");
        auto app = make_app();
        QCOMPARE(marked(*app), QStringList{"None"});
        QVERIFY(app->controller().cookies.is_none());
        QVERIFY(trigger_menu_entry(app.get(), "Brave", "Cookies from browser"));
        QTRY_VERIFY(
            app->vars().status_var->get().startsWith("An unreadable options file was kept aside as "));
        const QString kept = app->vars().status_var->get().mid(
            QString("An unreadable options file was kept aside as ").size());
        QCOMPARE(read_all(kept), QByteArray("{\"cookies_from_browser\": \"firefox\""));
        QCOMPARE(saved("options.json").value("cookies_from_browser").toString(), QString("brave"));
    }

    // The submenu by accessibility and keyboard, a cookies file by its dialog, kept across starts.
    void cookie_choice_through_the_menu() {
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        QMenu* menu = cookies_menu(*app);
        QVERIFY(menu);
        QCOMPARE(marked(*app), QStringList{"None"});
        QVERIFY(!QFileInfo::exists(data_file("options.json"))); // nothing written until a choice

        // An assistive technology finds the entries by name, sees which is marked and presses one.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(face);
        QAccessibleInterface* firefox = nullptr;
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface* child = face->child(i);
            if (child && child->text(QAccessible::Name) == "Firefox")
                firefox = child;
            if (child && child->text(QAccessible::Name) == "None")
                QVERIFY(child->state().checkable && child->state().checked);
        }
        QVERIFY(firefox && firefox->actionInterface());
        QCOMPARE(firefox->role(), QAccessible::MenuItem);
        QVERIFY(firefox->state().checkable && !firefox->state().checked);
        firefox->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(marked(*app), QStringList{"Firefox"});
        QVERIFY(firefox->state().checked);
        QCOMPARE(app->controller().cookies.browser, QString("firefox"));
        QCOMPARE(app->vars().status_var->get(),
                 QString("Previews and downloads now use the cookies of Firefox."));
        QCOMPARE(saved("options.json").value("cookies_from_browser").toString(), QString("firefox"));

        // By keyboard: the open submenu, down to "Chrome" (the third entry), Enter.
        menu->popup(app->mapToGlobal(QPoint(40, 40)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction()->text(), QString("Chrome"));
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_COMPARE(marked(*app), QStringList{"Chrome"});
        QCOMPARE(app->controller().cookies.browser, QString("chrome"));

        // A cancelled file dialog leaves the choice as it was.
        QVERIFY(trigger_menu_entry(app.get(), "Cookies file...", "Cookies from browser"));
        QCOMPARE(dialogs_->calls.last().kind, QString("open_file"));
        QCOMPARE(marked(*app), QStringList{"Chrome"});
        QCOMPARE(saved("options.json").value("cookies_from_browser").toString(), QString("chrome"));

        // A chosen file: its entry is marked and no browser is.
        const QString file = dir_->filePath("cookies.txt");
        write_all(file,
                  "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tvexlo_session\t4f1c9e\n");
        dialogs_->path_answers = {file};
        QVERIFY(trigger_menu_entry(app.get(), "Cookies file...", "Cookies from browser"));
        QCOMPARE(marked(*app), QStringList{"Cookies file..."});
        QCOMPARE(app->ui().cookies_file_action->toolTip(), file);
        QCOMPARE(saved("options.json"), (QJsonObject{{"cookies_from_browser", ""},
                                                     {"cookies_file", QDir::toNativeSeparators(file)}}));
        QCOMPARE(app->vars().status_var->get(),
                 "Previews and downloads now use the cookies file " + file + ".");
        // The settings file keeps its own keys.
        app->save_defaults(false);
        QCOMPARE(saved("settings.json").keys().size(), AppSettings{}.to_dict().size());

        // A preview through the window sends the file's cookie.
        preview(*app, server_->url("/media/sample.mp4"));
        QTRY_COMPARE_WITH_TIMEOUT(app->vars().status_var->get(), QString("Preview loaded."), 60000);
        QVERIFY(server_->last_request_headers("/media/sample.mp4").contains("Cookie: vexlo_session=4f1c9e"));
        QVERIFY(wait_settled(*app));
        app->close();
        app.reset();

        // The next start shows the same choice; a file gone since then stops the preview with a reason.
        QFile::remove(file);
        app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        QCOMPARE(marked(*app), QStringList{"Cookies file..."});
        preview(*app, server_->url("/media/sample.mp4"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs_->texts("error").isEmpty(), 60000);
        QVERIFY(wait_settled(*app));
        QCOMPARE(dialogs_->texts("error"),
                 QStringList{"The cookies file " + QDir::toNativeSeparators(file) +
                             " is no longer there. Choose it again under Tools > "
                             "Cookies from browser > Cookies file..., or choose None "
                             "there."});

        // "None" again: no cookies.
        QVERIFY(trigger_menu_entry(app.get(), "None", "Cookies from browser"));
        QCOMPARE(marked(*app), QStringList{"None"});
        QVERIFY(app->controller().cookies.is_none());
        QCOMPARE(saved("options.json"), (QJsonObject{{"cookies_from_browser", ""}, {"cookies_file", ""}}));
    }
};

QTEST_MAIN(TestCookiesWindow)
#include "test_cookies_window.moc"
