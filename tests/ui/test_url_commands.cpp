// The URL box's commands over their controller, with no main window: the clipboard assist, copying
// and clearing the box. yt-dlp is a stand-in that records the links it is asked about, since the
// links the assist accepts are YouTube links and no test may reach the network.
#include "library_fixture.h"
#include "window_checks.h"

#include "vexlo/core/engine/workers.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Written without surrounding spaces, so it serves both as input, padded in some rows, and as the
// exact text expected in the box, the clipboard and the settings file.
const QString LINK = QStringLiteral("https://www.youtube.com/watch?v=abc123");
const QString OTHER = QStringLiteral("https://youtu.be/other99");

} // namespace

class TestUrlCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    // Built from *fx_, so it is declared after it and must be released first, which cleanup() does
    // explicitly.
    std::unique_ptr<MainParts> rig_;

    QString settings_file() const { return fx_->path("local/Vexlo Video downloader/settings.json"); }
    QJsonObject saved_settings() const { return QJsonDocument::fromJson(read_all(settings_file())).object(); }
    // Links the yt-dlp stand-in was asked about, one per call.
    QStringList probed() const {
        // Without the trim, the newline ending the last line would count as one more call: a file
        // with one link would split into that link and an empty string.
        const QString text = QString::fromUtf8(read_all(fx_->path("probed")));
        return text.isEmpty() ? QStringList() : text.trimmed().split('\n');
    }
    // Every worker has ended and posted what it had.
    static bool settled() {
        // qWaitFor keeps the event loop running, so results the workers posted can be delivered
        // meanwhile. False means that a worker was still running after 30 seconds.
        return QTest::qWaitFor([] { return running_workers() == 0; }, 30000);
    }

private slots:
    void initTestCase() {
        // The offscreen platform keeps a clipboard of its own; the tests depend on it.
        QGuiApplication::clipboard()->setText("probe");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("probe"));
    }

    void init() {
        fx_ = std::make_unique<LibraryFixture>();
        // Appends the link (its last argument) and refuses it.
        QFile::remove(fx_->path("engine/yt-dlp"));
        // The empty loop leaves the last argument in $last. Appending keeps one line per call,
        // which lets the tests count probes as well as read them; exit code 1 makes the look-up
        // fail, so no video details come back.
        write_script(fx_->path("engine"), "yt-dlp",
                     "for last; do :; done\nprintf '%s\\n' \"$last\" >> '" + fx_->path("probed") +
                         "'\necho 'ERROR: stand-in refuses' >&2\nexit 1\n");
        rig_ = std::make_unique<MainParts>(*fx_);
        set_clipboard(QString());
    }
    void cleanup() {
        QVERIFY(settled());
        rig_.reset();
        fx_.reset();
    }

    void clipboard_assist_data() {
        QTest::addColumn<QString>("clipboard"); // null: cleared; "<picture>": a picture, no text
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("ignore");
        QTest::addColumn<bool>("auto_preview");
        QTest::addColumn<QString>("previewed"); // url of the current preview
        QTest::addColumn<bool>("placed");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("previews");

        const QString none = "Clipboard does not currently contain a YouTube link.";
        const QString just_downloaded =
            "Clipboard still has the video you just downloaded. Copy a new YouTube link when you are ready.";
        const QString already = "Copied YouTube link is already in the URL box.";
        const QString added = "Copied YouTube link was added to the URL box.";
        QTest::newRow("empty clipboard") << QString() << ""
                                         << "" << true << "" << false << none << false;
        QTest::newRow("picture only") << "<picture>"
                                      << ""
                                      << "" << true << "" << false << none << false;
        QTest::newRow("text that is no link") << "just words"
                                              << "x"
                                              << "" << true << "" << false << none << false;
        QTest::newRow("other site") << "https://example.com/watch?v=abc123"
                                    << ""
                                    << "" << true << "" << false << none << false;
        // A link to ignore matters when the clipboard holds that same link; with other text the
        // hint is the plain one.
        QTest::newRow("no link, with a link to ignore") << "words"
                                                        << "" << LINK << true << "" << false << none << false;
        // The link to ignore is compared without its surrounding spaces.
        QTest::newRow("just downloaded, box empty")
            << LINK << ""
            << " " + LINK + " " << true << "" << false << just_downloaded << false;
        // Two reasons to refuse apply here; the just-downloaded hint wins over the already-in-box
        // one.
        QTest::newRow("just downloaded, also in box")
            << LINK << LINK << LINK << true << "" << false << just_downloaded << false;
        QTest::newRow("already in box, spaces around") << " " + LINK + "\n"
                                                       << "  " + LINK + "  "
                                                       << "" << true << "" << false << already << false;
        // Links are compared with case, since video ids that differ in case are different videos.
        // The upper-case box text is therefore replaced.
        QTest::newRow("case differs")
            << LINK << LINK.toUpper() << "" << false << "" << true << added << false;
        QTest::newRow("pasted and previewed")
            << "  " + LINK + "  " << OTHER << "" << true << "" << true << added << true;
        QTest::newRow("pasted, ignore is another link")
            << LINK << "" << OTHER << true << OTHER << true << added << true;
        QTest::newRow("pasted, no auto-preview")
            << LINK << OTHER << "" << false << "" << true << added << false;
        // The link is still pasted and saved, but its details are there already, so no second
        // look-up starts in spite of auto_preview.
        QTest::newRow("pasted, preview is of this link")
            << LINK << OTHER << "" << true << LINK << true << added << false;
    }
    void clipboard_assist() {
        QFETCH(QString, clipboard);
        QFETCH(QString, box);
        QFETCH(QString, ignore);
        QFETCH(bool, auto_preview);
        QFETCH(QString, previewed);
        QFETCH(bool, placed);
        QFETCH(QString, hint);
        QFETCH(bool, previews);
        const TextsRig& texts = rig_->texts;
        rig_->texts.url.set(box);
        // Only the url is filled in: it is what decides whether the pasted link needs a new
        // preview.
        PreviewMetadata preview;
        preview.url = previewed;
        rig_->preview.set_preview(preview);
        set_clipboard(clipboard);

        QCOMPARE(rig_->url.use_clipboard_url(auto_preview, ignore), placed);
        QCOMPARE(texts.clipboard.get(), hint);
        // Pasting strips the spaces around the copied link, while a refused paste leaves the box
        // exactly as typed, spaces included.
        QCOMPARE(texts.url.get(), placed ? LINK : box);
        if (placed) {
            QCOMPARE(saved_settings().value("last_used_url").toString(), LINK);
        } else {
            // Checks for the file itself, not its contents: a refused paste must not save at all.
            QVERIFY(!QFileInfo::exists(settings_file()));
            QCOMPARE(texts.status.get(), QString("Ready to download."));
        }
        if (previews) {
            // Read before the first wait, because waiting runs the event loop and the refusal
            // could then replace these texts.
            QCOMPARE(texts.status.get(), QString("Fetching video details..."));
            QCOMPARE(texts.preview_title.get(), QString("Checking video details..."));
            QTRY_COMPARE_WITH_TIMEOUT(probed(), QStringList{LINK}, 20000);
        } else {
            if (placed)
                QCOMPARE(texts.status.get(), QString("Copied URL added from clipboard."));
            QCOMPARE(texts.preview_title.get(), QString("Paste a YouTube URL and click Preview"));
            QVERIFY(settled()); // a preview, had one started, has asked by now
            QCOMPARE(probed(), QStringList());
        }
    }

    void copy_current_url_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("copied"); // empty: nothing copied
        QTest::newRow("empty box") << ""
                                   << "";
        QTest::newRow("blank box") << "   "
                                   << "";
        // The copy is trimmed; the box keeps its spaces, as the last check of the test shows.
        QTest::newRow("spaces around the link") << "  " + LINK + " " << LINK;
    }
    void copy_current_url() {
        QFETCH(QString, box);
        QFETCH(QString, copied);
        rig_->texts.url.set(box);
        // A marker: finding it again shows that an empty box did not overwrite the clipboard.
        set_clipboard("before");
        rig_->url.copy_current_url();
        if (copied.isEmpty()) {
            QCOMPARE(fx_->dialogs->texts("information"),
                     QStringList{"There is no URL in the downloader box to copy right now."});
            QCOMPARE(fx_->dialogs->calls[0].title, QString("Vexlo Video downloader"));
            QCOMPARE(fx_->dialogs->calls[0].parent, &rig_->window);
            QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
            QCOMPARE(rig_->texts.status.get(), QString("Ready to download."));
        } else {
            QVERIFY(fx_->dialogs->calls.isEmpty());
            QCOMPARE(QGuiApplication::clipboard()->text(), copied);
            QCOMPARE(rig_->texts.status.get(), QString("Copied the current URL from the downloader box."));
        }
        QCOMPARE(rig_->texts.url.get(), box);
    }

    void clear_url_entry_returns_the_card_to_idle() {
        // init() has already built parts that took their settings, so they are replaced once the
        // file is written.
        rig_.reset();
        QDir().mkpath(QFileInfo(settings_file()).path());
        write_all(settings_file(),
                  "{\"last_used_url\": \"" + LINK.toUtf8() + "\", \"theme_profile\": \"gamer\"}");
        rig_ = std::make_unique<MainParts>(*fx_);
        QCOMPARE(rig_->texts.url.get(), LINK);
        PreviewMetadata preview;
        preview.url = LINK;
        preview.video_id = "abc123";
        rig_->preview.set_preview(preview);
        rig_->texts.preview_title.set("A title");
        rig_->texts.preview_meta.set("Duration: 1:00");
        // A picture unlike the expected one, so the pixel comparison below can tell whether
        // clearing redrew it.
        rig_->preview.show_preview_placeholder("Loading");
        rig_->url.clear_url_entry();
        QVERIFY(rig_->preview.metadata().is_empty());
        QCOMPARE(rig_->texts.url.get(), QString());
        QCOMPARE(saved_settings().value("last_used_url").toString(), QString());
        // Saving the emptied link must keep the other choices in the file.
        QCOMPARE(saved_settings().value("theme_profile").toString(), QString("gamer"));
        QCOMPARE(rig_->texts.preview_title.get(), QString("Paste a YouTube URL and click Preview"));
        QCOMPARE(rig_->texts.preview_meta.get(),
                 QString("Title, thumbnail, duration, size, format, and resolution show here."));
        QVERIFY(same_pixels(rig_->parts.images.preview_image,
                            rig_->parts.images.placeholder({320, 180}, "Preview")));
        QCOMPARE(rig_->texts.status.get(), QString("Cleared the URL box."));

        // The same link pasted again previews again.
        set_clipboard(LINK);
        // Works because clearing also emptied the preview's metadata: left in place, its url would
        // equal LINK and the preview would be skipped, as in the row "pasted, preview is of this
        // link".
        QVERIFY(rig_->url.use_clipboard_url(true));
        QTRY_COMPARE_WITH_TIMEOUT(probed(), QStringList{LINK}, 20000);
    }
};

QTEST_MAIN(TestUrlCommands)
#include "test_url_commands.moc"
