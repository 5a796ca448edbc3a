// Tools > "Cookies from browser" over its commands (no main window): the submenu they fill, by
// accessibility and keyboard, a cookies file by its dialog, kept in the options file across
// starts, and the real yt-dlp sending the file's cookie to a local server.
#include "http_server.h"
#include "library_fixture.h"
#include "window_checks.h"

#include "vexlo/core/engine/workers.h"

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

class TestCookieCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<LibraryFixture> fx_;
    std::unique_ptr<MainParts> rig_;
    std::unique_ptr<QMenu> menu_;

    QJsonObject saved(const QString& name) const {
        return QJsonDocument::fromJson(read_all(fx_->path("local/Vexlo Video downloader/" + name))).object();
    }

    // The commands as a start makes them, over the submenu they fill.
    void start() {
        menu_.reset();
        rig_ = std::make_unique<MainParts>(*fx_);
        menu_ = std::make_unique<QMenu>("Cookies from browser");
        rig_->cookies.fill_menu(menu_.get());
    }

    // The entries of the submenu that are marked.
    QStringList marked() const {
        QStringList out;
        for (QAction* action : rig_->cookies.entries())
            if (action->isChecked())
                out << action->text();
        return out;
    }
    bool trigger(const QString& text) const {
        for (QAction* action : menu_->actions())
            if (action->text() == text) {
                action->trigger();
                return true;
            }
        return false;
    }

    // Previews `url` and hands the record that answers it to the flow, as the window's pump does.
    bool preview(const QString& url) {
        rig_->texts.url.set(url);
        rig_->preview.preview_video();
        return rig_->settle(60000);
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<HttpServer>();
        server_->add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
    }
    void init() {
        fx_ = std::make_unique<LibraryFixture>();
        start();
    }
    void cleanup() {
        QVERIFY(rig_->settle());
        menu_.reset();
        rig_.reset();
        fx_.reset();
    }

    // The submenu by accessibility and keyboard, a cookies file by its dialog, kept across starts.
    void cookie_choice_through_the_menu() {
        QCOMPARE(marked(), QStringList{"None"});
        QVERIFY(
            !QFileInfo::exists(fx_->path("local/Vexlo Video downloader/options.json"))); // nothing written
                                                                                         // until a choice

        // An assistive technology finds the entries by name, sees which is marked and presses one.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu_.get());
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
        QCOMPARE(marked(), QStringList{"Firefox"});
        QVERIFY(firefox->state().checked);
        QCOMPARE(rig_->parts.controller.cookies.browser, QString("firefox"));
        QCOMPARE(rig_->texts.status.get(), QString("Previews and downloads now use the cookies of Firefox."));
        QCOMPARE(saved("options.json").value("cookies_from_browser").toString(), QString("firefox"));

        // By keyboard: the open submenu, down to "Chrome" (the third entry), Enter.
        menu_->popup(QPoint(40, 40));
        QVERIFY(QTest::qWaitForWindowExposed(menu_.get()));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(menu_.get(), Qt::Key_Down);
        QCOMPARE(menu_->activeAction()->text(), QString("Chrome"));
        QTest::keyClick(menu_.get(), Qt::Key_Return);
        QTRY_COMPARE(marked(), QStringList{"Chrome"});
        QCOMPARE(rig_->parts.controller.cookies.browser, QString("chrome"));

        // A cancelled file dialog leaves the choice as it was.
        QVERIFY(trigger("Cookies file..."));
        QCOMPARE(fx_->dialogs->calls.last().kind, QString("open_file"));
        QCOMPARE(fx_->dialogs->calls.last().parent, &rig_->window);
        QCOMPARE(marked(), QStringList{"Chrome"});
        QCOMPARE(saved("options.json").value("cookies_from_browser").toString(), QString("chrome"));

        // A chosen file: its entry is marked and no browser is.
        const QString file = fx_->path("cookies.txt");
        write_all(file,
                  "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tvexlo_session\t4f1c9e\n");
        fx_->dialogs->path_answers = {file};
        QVERIFY(trigger("Cookies file..."));
        QCOMPARE(marked(), QStringList{"Cookies file..."});
        QCOMPARE(rig_->cookies.file_entry()->toolTip(), file);
        QCOMPARE(saved("options.json"), (QJsonObject{{"cookies_from_browser", ""},
                                                     {"cookies_file", QDir::toNativeSeparators(file)}}));
        QCOMPARE(rig_->texts.status.get(), "Previews and downloads now use the cookies file " + file + ".");
        // The settings file keeps its own keys.
        rig_->parts.storage.save_settings(rig_->settings);
        QCOMPARE(saved("settings.json").keys().size(), AppSettings{}.to_dict().size());

        // A preview sends the file's cookie.
        QVERIFY(preview(server_->url("/media/sample.mp4")));
        QCOMPARE(rig_->texts.status.get(), QString("Preview loaded."));
        QVERIFY(server_->last_request_headers("/media/sample.mp4").contains("Cookie: vexlo_session=4f1c9e"));

        // The next start shows the same choice; a file gone since then stops the preview with a reason.
        QFile::remove(file);
        start();
        QCOMPARE(marked(), QStringList{"Cookies file..."});
        QVERIFY(preview(server_->url("/media/sample.mp4")));
        QCOMPARE(fx_->dialogs->texts("error"),
                 QStringList{"The cookies file " + QDir::toNativeSeparators(file) +
                             " is no longer there. Choose it again under Tools > "
                             "Cookies from browser > Cookies file..., or choose None "
                             "there."});

        // "None" again: no cookies.
        QVERIFY(trigger("None"));
        QCOMPARE(marked(), QStringList{"None"});
        QVERIFY(rig_->parts.controller.cookies.is_none());
        QCOMPARE(saved("options.json"), (QJsonObject{{"cookies_from_browser", ""}, {"cookies_file", ""}}));
    }
};

QTEST_MAIN(TestCookieCommands)
#include "test_cookie_commands.moc"
