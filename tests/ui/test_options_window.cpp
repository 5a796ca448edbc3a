// The "Download options" window: its controls by keyboard and through the accessibility
// interface, what it keeps in the options file, the texts it refuses, and queued downloads keeping
// the choices they were queued with.
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "window_checks.h"

#include "vexlo/core/engine/download_manager.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/options_window/options_window.h"
#include "vexlo/ui/options_window/part_dialog.h"
#include "vexlo/widgets/bound_widgets.h"

#include <QAccessible>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

const QStringList CHECKS{"Download subtitles",
                         "Include automatic subtitles",
                         "Embed in the file",
                         "Embed metadata",
                         "Embed thumbnail",
                         "Embed chapters",
                         "Remove sponsor segments (SponsorBlock)",
                         "Notify when a download ends"};
const QStringList FIELDS{"Languages", "File name", "Extra yt-dlp options"};

} // namespace

class TestOptionsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<ScriptedDialogs> dialogs_;

    QString data_file(const QString& name) const {
        return dir_->filePath("local/Vexlo Video downloader/" + name);
    }
    QJsonObject saved_options() const {
        return QJsonDocument::fromJson(read_all(data_file("options.json"))).object();
    }
    std::unique_ptr<VexloApp> make_app() {
        return make_window(dir_->filePath("app"), dialogs_, dir_->filePath("engine"));
    }
    static OptionsWindow* open(VexloApp& app) {
        if (!trigger_menu_entry(&app, "Download options...", "Tools"))
            return nullptr;
        return app.findChild<OptionsWindow*>("options_window");
    }
    // Puts a text into a field as a user's paste over the whole field does: one edit.
    static void type_into(QLineEdit* field, const QString& text) {
        field->setFocus(Qt::TabFocusReason);
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            field->insert(text);
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }

    // Every control is there under its caption, starts at its default, works by keyboard, and a
    // change is in the options file at once while the settings file stays as it was.
    void controls_and_keeping() {
        auto app = make_app();
        app->show();
        OptionsWindow* window = open(*app);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QString("Download options"));
        for (const QString& caption : CHECKS) {
            QCheckBox* box = window->check(caption);
            QVERIFY2(box, qPrintable(caption));
            QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), caption);
            QCOMPARE(box->isChecked(), caption == "Notify when a download ends");
            QCOMPARE(box->focusPolicy(), Qt::StrongFocus);
        }
        for (const QString& caption : FIELDS) {
            QLineEdit* field = window->field(caption);
            QVERIFY2(field, qPrintable(caption));
            QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), caption);
        }
        QCOMPARE(window->field("Languages")->text(), QString("en.*"));
        QCOMPARE(window->field("File name")->text(), QString("%(title).180B [%(id)s].%(ext)s"));
        QCOMPARE(window->example_label()->text(), QString("Example: Video title [a1B2c3D4e5F].mp4"));
        // The subtitles' details wait for subtitles.
        QVERIFY(!window->field("Languages")->isEnabled());
        QVERIFY(!window->check("Embed in the file")->isEnabled());

        const QByteArray settings = read_all(data_file("settings.json"));
        QCheckBox* subtitles = window->check("Download subtitles");
        subtitles->setFocus(Qt::TabFocusReason);
        QTest::keyClick(subtitles, Qt::Key_Space);
        QVERIFY(window->field("Languages")->isEnabled());
        QCOMPARE(saved_options().value("subtitles"), QJsonValue(true));
        QTest::keyClick(window->check("Notify when a download ends"), Qt::Key_Space);
        QCOMPARE(saved_options().value("notify"), QJsonValue(false));
        type_into(window->field("Languages"), "de,fr");
        QCOMPARE(saved_options().value("subtitle_languages"), QJsonValue("de,fr"));
        QCOMPARE(app->user_options().choices.subtitle_languages, QString("de,fr"));
        QCOMPARE(read_all(data_file("settings.json")), settings);

        // The example follows the preview and the format.
        PreviewMetadata preview = app->preview_metadata();
        preview.title = "My clip";
        preview.video_id = "abc";
        preview.url = "https://youtu.be/abc";
        app->set_preview_metadata(preview);
        app->vars().format_var->set("MP3 Audio");
        type_into(window->field("File name"), "%(id)s %(title)s.%(ext)s");
        QCOMPARE(window->example_label()->text(), QString("Example: abc My clip.mp3"));

        // Esc closes it; opened again it shows what was kept.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !app->findChild<OptionsWindow*>("options_window"); }, 5000));
        window = open(*app);
        QVERIFY(window->check("Download subtitles")->isChecked());
        QCOMPARE(window->field("File name")->text(), QString("%(id)s %(title)s.%(ext)s"));
        QTest::keyClick(window->close_button(), Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return !app->findChild<OptionsWindow*>("options_window"); }, 5000));
    }

    // A refused text says why beside its field and leaves the kept choice as it was; an accepted
    // one clears the message.
    void refusals_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty file name") << "File name"
                                         << ""
                                         << "The file name is empty.";
        QTest::newRow("folder above") << "File name"
                                      << "../%(title)s.%(ext)s"
                                      << "The file name cannot name a folder above the download folder.";
        QTest::newRow("absolute path") << "File name"
                                       << "/tmp/%(title)s.%(ext)s"
                                       << "The file name cannot be an absolute path.";
        QTest::newRow("output option")
            << "Extra yt-dlp options"
            << "--no-mtime -o x"
            << "These options cannot be used here: -o. They change where files go "
               "or what Vexlo reads back from yt-dlp, or bring in commands, links or "
               "settings from elsewhere.";
        QTest::newRow("no language") << "Languages"
                                     << " "
                                     << "Name at least one language, for example en.*";
    }
    void refusals() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, problem);
        auto app = make_app();
        app->show();
        OptionsWindow* window = open(*app);
        QVERIFY(window);
        QTest::keyClick(window->check("Download subtitles"), Qt::Key_Space);
        const DownloadChoices before = app->user_options().choices;
        const QJsonObject saved = saved_options();
        type_into(window->field(field), text);
        QList<QLabel*> shown;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == problem)
                shown << label;
        }
        QCOMPARE(shown.size(), 1);
        QCOMPARE(QAccessible::queryAccessibleInterface(shown[0])->text(QAccessible::Name),
                 field + " problem");
        QCOMPARE(app->user_options().choices, before);
        QCOMPARE(saved_options(), saved);
        type_into(window->field(field), field == "File name" ? "%(title)s.%(ext)s" : "--no-mtime");
        QVERIFY(!shown[0]->isVisible());
        QVERIFY(app->user_options().choices != before);
    }

    // The part dialog checks its times before anything runs; accepted, the URL box's link starts
    // with the part.
    void part_dialog_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("problem"); // empty: the download starts
        QTest::newRow("m:ss") << "0:02"
                              << "0:05"
                              << "";
        QTest::newRow("seconds and h:mm:ss") << "2"
                                             << "0:00:05"
                                             << "";
        QTest::newRow("no start") << ""
                                  << "0:05"
                                  << "Start time: write it as h:mm:ss, m:ss or seconds.";
        QTest::newRow("words") << "0:02"
                               << "soon"
                               << "End time: write it as h:mm:ss, m:ss or seconds.";
        QTest::newRow("end before start") << "0:05"
                                          << "0:02"
                                          << "The end time must come after the start time.";
    }
    void part_dialog() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, problem);
        auto app = make_app();
        app->show();
        app->vars().url_var->set("http://127.0.0.1:9/clip");
        QVERIFY(trigger_menu_entry(app.get(), "Download part...", "Tools"));
        auto* dialog = app->findChild<PartDialog*>("part_dialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Download part"));
        QCOMPARE(QAccessible::queryAccessibleInterface(dialog->start_field())->text(QAccessible::Name),
                 QString("Start time"));
        QCOMPARE(dialog->cancel_button()->text(), QString("Cancel"));
        dialog->start_field()->setText(start);
        dialog->end_field()->setText(end);
        dialog->download_button()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->download_button(), Qt::Key_Space);
        if (!problem.isEmpty()) {
            QCOMPARE(dialog->problem_label()->text(), problem);
            QVERIFY(dialog->isVisible());
            QVERIFY(!app->current_download());
            return;
        }
        QVERIFY(app->current_download());
        QCOMPARE(app->current_download()->part, (VideoPart{2, 5}));
        QVERIFY(wait_settled(*app));
    }

    // A queued download keeps the choices it was queued with; one started after a change has the new.
    void queued_item_keeps_its_choices() {
        auto app = make_app();
        app->show();
        OptionsWindow* window = open(*app);
        QVERIFY(window);
        QTest::keyClick(window->check("Embed metadata"), Qt::Key_Space);
        const quint64 id = app->downloads().queue().add(app->_queue_item_from_box("https://youtu.be/abc"));
        QTest::keyClick(window->check("Embed metadata"), Qt::Key_Space);
        QVERIFY(!app->user_options().choices.embed_metadata);
        QVERIFY(DownloadManager::request_for(*app->downloads().queue().find(id)).choices.embed_metadata);
        QVERIFY(!DownloadManager::request_for(app->_queue_item_from_box("https://youtu.be/abc"))
                     .choices.embed_metadata);
    }
};

QTEST_MAIN(TestOptionsWindow)
#include "test_options_window.moc"
