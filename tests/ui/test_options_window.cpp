// The "Download options" window: its controls by keyboard and through the accessibility
// interface, what it keeps in the options file, the texts it refuses, and queued downloads keeping
// the choices they were queued with. The window is built over the options' controller and core
// objects, with a plain widget standing for the main window.
#include "library_fixture.h"

#include "vexlo/core/engine/workers.h"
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
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Each caption is both the key given to window->check() and the expected accessible name, so a
// caption changed in the window has to change here too. Only the last of the eight starts checked.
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

    std::unique_ptr<LibraryFixture> fx_;
    // Built over *fx_, so it is declared after it and goes first, both in cleanup() and when the
    // members are destroyed in reverse order.
    std::unique_ptr<MainParts> rig_;

    QString data_file(const QString& name) const { return fx_->path("local/Vexlo Video downloader/" + name); }
    // Reads the file anew at each call, so a comparison right after an edit shows that the edit
    // has already been written. Text that is not JSON gives an empty object, and a missing key
    // gives an undefined value, which equals neither true nor false.
    QJsonObject saved_options() const {
        return QJsonDocument::fromJson(read_all(data_file("options.json"))).object();
    }
    OptionsWindow* open() { return rig_->options.open_window(&rig_->window, profile_or_fallback("youtube")); }
    // Looks the window up by object name below the main window and gives null once it is gone; the
    // waits after closing depend on that null.
    OptionsWindow* shown() const { return rig_->window.findChild<OptionsWindow*>("options_window"); }
    // Puts a text into a field as a user's paste over the whole field does: one edit.
    static void type_into(QLineEdit* field, const QString& text) {
        // With the whole text selected, insert() replaces it in one step. Keys typed one by one
        // would pass through half-written texts, which the window could refuse or keep on the way.
        field->setFocus(Qt::TabFocusReason);
        field->selectAll();
        // Backspace on the full selection empties the field, also in one edit. On a field that is
        // already empty it changes nothing.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            field->insert(text);
    }

private slots:
    // Qt Test runs this before each test function and each data row, so no row sees options kept
    // by an earlier one.
    void init() {
        fx_ = std::make_unique<LibraryFixture>();
        rig_ = std::make_unique<MainParts>(*fx_);
        rig_->window.show();
    }
    void cleanup() {
        rig_.reset();
        fx_.reset();
    }

    // Every control is there under its caption, starts at its default, works by keyboard, and a
    // change is in the options file at once while the settings file stays as it was.
    void controls_and_keeping() {
        OptionsWindow* window = open();
        QVERIFY(window);
        QCOMPARE(window, shown());
        // focusWidget() names the child that has or would get the focus inside this window, so the
        // check does not depend on the window being active yet.
        QCOMPARE(window->focusWidget(), window->check("Download subtitles"));
        QCOMPARE(window->windowTitle(), QString("Download options"));
        for (const QString& caption : CHECKS) {
            QCheckBox* box = window->check(caption);
            QVERIFY2(box, qPrintable(caption));
            QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), caption);
            // The right side is true for one caption only, so this one line expects seven boxes
            // off and the notification box on.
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
        // No preview is set yet, so the label fills the default template with a sample title and
        // id, and mp4 as the extension. The sample title is far below the template's 180-byte cut
        // and appears whole.
        QCOMPARE(window->example_label()->text(), QString("Example: Video title [a1B2c3D4e5F].mp4"));
        // The subtitles' details wait for subtitles.
        QVERIFY(!window->field("Languages")->isEnabled());
        QVERIFY(!window->check("Embed in the file")->isEnabled());

        // Writes the settings file first, so that there are bytes to compare with after the option
        // changes. The comparison further down is byte for byte.
        rig_->parts.storage.save_settings(rig_->settings);
        const QByteArray settings = read_all(data_file("settings.json"));
        QCheckBox* subtitles = window->check("Download subtitles");
        subtitles->setFocus(Qt::TabFocusReason);
        QTest::keyClick(subtitles, Qt::Key_Space);
        QVERIFY(window->field("Languages")->isEnabled());
        QCOMPARE(saved_options().value("subtitles"), QJsonValue(true));
        // This box starts on, so Space turns it off. The file must then hold an explicit false: a
        // key left out would be undefined and fail the comparison.
        QTest::keyClick(window->check("Notify when a download ends"), Qt::Key_Space);
        QCOMPARE(saved_options().value("notify"), QJsonValue(false));
        type_into(window->field("Languages"), "de,fr");
        QCOMPARE(saved_options().value("subtitle_languages"), QJsonValue("de,fr"));
        // The controller's own copy must agree with the file, since downloads take their choices
        // from the controller and not from the window.
        QCOMPARE(rig_->options.user_options().choices.subtitle_languages, QString("de,fr"));
        QCOMPARE(read_all(data_file("settings.json")), settings);

        // The example follows the preview and the format.
        PreviewMetadata preview;
        preview.title = "My clip";
        preview.video_id = "abc";
        preview.url = "https://youtu.be/abc";
        rig_->preview.set_preview(preview);
        // The format decides the extension in the example. With the preview above, the template
        // typed next becomes "abc" for the id, "My clip" for the title and "mp3" for the
        // extension.
        rig_->texts.format.set("MP3 Audio");
        type_into(window->field("File name"), "%(id)s %(title)s.%(ext)s");
        QCOMPARE(window->example_label()->text(), QString("Example: abc My clip.mp3"));

        // Esc closes it; opened again it shows what was kept.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        // The window may be deleted later from the event loop, so the test waits up to 5 seconds
        // until it can no longer be found. The old pointer must not be used after this; the next
        // open() replaces it.
        QVERIFY(QTest::qWaitFor([&] { return !shown(); }, 5000));
        window = open();
        QVERIFY(window->check("Download subtitles")->isChecked());
        QCOMPARE(window->field("File name")->text(), QString("%(id)s %(title)s.%(ext)s"));
        // The second way to close: the button, pressed by keyboard like the other controls.
        QTest::keyClick(window->close_button(), Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return !shown(); }, 5000));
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
        QTest::newRow("a second link")
            << "Extra yt-dlp options"
            << "--no-mtime https://youtu.be/other"
            << "https://youtu.be/other is not a yt-dlp option; put links into the URL box.";
        QTest::newRow("no language") << "Languages"
                                     << " "
                                     << "Name at least one language, for example en.*";
    }
    void refusals() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, problem);
        OptionsWindow* window = open();
        QVERIFY(window);
        QTest::keyClick(window->check("Download subtitles"), Qt::Key_Space);
        const DownloadChoices before = rig_->options.user_options().choices;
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
        QCOMPARE(rig_->options.user_options().choices, before);
        QCOMPARE(saved_options(), saved);
        type_into(window->field(field), field == "File name" ? "%(title)s.%(ext)s" : "--no-mtime");
        QVERIFY(!shown[0]->isVisible());
        QVERIFY(rig_->options.user_options().choices != before);
    }

    // The part dialog checks its times before anything runs; accepted, the URL box's link starts
    // with the part.
    void part_dialog_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("problem"); // empty: the download starts
        // The three accepted spellings (m:ss, plain seconds, h:mm:ss) must all come out as the
        // same part, from second 2 to second 5.
        QTest::newRow("m:ss") << "0:02"
                              << "0:05"
                              << "";
        QTest::newRow("seconds and h:mm:ss") << "2"
                                             << "0:00:05"
                                             << "";
        // An empty start is refused with the same words as an unreadable one; it is not taken as
        // the beginning of the video.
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
        // The link points at this machine, so the download started by the accepted rows asks no
        // outside server.
        rig_->texts.url.set("http://127.0.0.1:9/clip");
        // Returns while the dialog is still open, so the test can find it below the main window
        // and fill it in.
        rig_->flow.download_part();
        auto* dialog = rig_->window.findChild<PartDialog*>("part_dialog");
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
            // A refusal leaves the dialog open for correction, and no request has been made.
            QVERIFY(!rig_->downloads.last_request());
            return;
        }
        QVERIFY(rig_->downloads.last_request());
        QCOMPARE(rig_->downloads.last_request()->part, (VideoPart{2, 5}));
        // The accepted rows start a real worker. It must end before cleanup() destroys the objects
        // it was started from.
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
    }

    // A queued download keeps the choices it was queued with; one started after a change has the new.
    void queued_item_keeps_its_choices() {
        OptionsWindow* window = open();
        QVERIFY(window);
        QTest::keyClick(window->check("Embed metadata"), Qt::Key_Space);
        // The item takes the choices as they are at this moment, with metadata on. The second
        // press then turns the option off for later items only.
        const quint64 id = rig_->downloads.queue().add(rig_->flow.item_from_box("https://youtu.be/abc"));
        QTest::keyClick(window->check("Embed metadata"), Qt::Key_Space);
        QVERIFY(!rig_->options.user_options().choices.embed_metadata);
        // The request is built after the change, yet from the item's own choices, so it still has
        // metadata on. An item made now gives a request without it.
        QVERIFY(DownloadManager::request_for(*rig_->downloads.queue().find(id)).choices.embed_metadata);
        QVERIFY(!DownloadManager::request_for(rig_->flow.item_from_box("https://youtu.be/abc"))
                     .choices.embed_metadata);
    }
};

QTEST_MAIN(TestOptionsWindow)
#include "test_options_window.moc"
