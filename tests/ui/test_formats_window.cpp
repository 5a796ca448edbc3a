// The "Formats" window and the format preferences of the "Download options" window. The window is
// built from core objects alone (a preview's details with formats yt-dlp listed); over the preview
// and download controllers (no main window), "Choose formats..." waits for a preview, a pick
// reaches the download's request and "Automatic" clears it; the preferences are chosen by keyboard
// and through the accessibility interface and kept in the options file. The engine folder is
// empty: nothing reaches the network.
#include "library_fixture.h"
#include "vexlo/ui/options_window/formats_window.h"
#include "vexlo/ui/options_window/options_window.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Formats as yt-dlp's YouTube extractor lists them (shortened).
const QByteArray FORMATS = R"({"formats": [
    {"format_id": "sb0", "ext": "mhtml", "vcodec": "none", "acodec": "none"},
    {"format_id": "140", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "tbr": 129.5,
     "language": "en", "language_preference": 10, "format_note": "English original (default), medium",
     "filesize": 3145728},
    {"format_id": "251-1", "ext": "webm", "vcodec": "none", "acodec": "opus", "tbr": 120,
     "language": "de", "format_note": "German, medium", "filesize_approx": 2097152},
    {"format_id": "137", "ext": "mp4", "width": 1920, "height": 1080, "fps": 30, "vcodec": "avc1.640028",
     "acodec": "none", "dynamic_range": "SDR", "tbr": 4400, "filesize": 52428800},
    {"format_id": "303", "ext": "webm", "width": 1920, "height": 1080, "fps": 60, "vcodec": "vp09.00.41.08",
     "acodec": "none", "dynamic_range": "SDR", "tbr": 3000},
    {"format_id": "136", "ext": "mp4", "width": 1280, "height": 720, "fps": 30, "vcodec": "avc1.4d401f",
     "acodec": "none", "dynamic_range": "SDR", "tbr": 1500, "filesize": 20971520}]})";

PreviewMetadata preview_with_formats(const QString& url) {
    PreviewMetadata preview;
    preview.title = "Clip";
    preview.video_id = "abc";
    preview.url = url;
    preview.formats = formats_from_json(QJsonDocument::fromJson(FORMATS).object());
    return preview;
}

QStringList column(const QTableWidget* list, int index) {
    QStringList out;
    for (int row = 0; row < list->rowCount(); ++row)
        out << list->item(row, index)->text();
    return out;
}

int row_of(const QTableWidget* list, const QString& id) {
    return static_cast<int>(column(list, 0).indexOf(id));
}

} // namespace

class TestFormatsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    std::unique_ptr<MainParts> rig_;

    FormatsWindow* formats_window() const { return rig_->window.findChild<FormatsWindow*>("formats_window"); }

private slots:
    void init() {
        fx_ = std::make_unique<LibraryFixture>();
        // No tools: a download ends at once, and nothing reaches the network.
        QVERIFY(QDir(fx_->path("engine")).removeRecursively());
        QVERIFY(QDir().mkpath(fx_->path("engine")));
        rig_ = std::make_unique<MainParts>(*fx_);
        rig_->window.show();
    }
    void cleanup() {
        QVERIFY(rig_->settle());
        rig_.reset();
        fx_.reset();
    }

    // The lists of a preview, their columns, sorting, keyboard and accessible texts, the total
    // size of the chosen pair, and what each button hands on.
    void lists_and_buttons() {
        QList<FormatPick> applied;
        // Each window deletes itself once closed.
        QPointer<FormatsWindow> window =
            new FormatsWindow(nullptr, preview_with_formats("https://youtu.be/abc"), FormatPick{}, {},
                              [&](const FormatPick& pick) { applied << pick; });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QString("Formats"));
        QTableWidget* video = window->video_list();
        QTableWidget* audio = window->audio_list();
        QCOMPARE(video->columnCount(), FormatsWindow::VIDEO_COLUMNS.size());
        QCOMPARE(video->horizontalHeaderItem(8)->text(), QString("Size"));
        QCOMPARE(column(video, 0), (QStringList{"137", "303", "136"}));
        QCOMPARE(column(video, 2), (QStringList{"1920x1080", "1920x1080", "1280x720"}));
        QCOMPARE(column(video, 5), (QStringList{"H.264", "VP9", "H.264"}));
        QCOMPARE(column(audio, 0), (QStringList{"140", "251-1"}));
        QCOMPARE(column(audio, 4), (QStringList{"en (original)", "de (dubbed)"}));
        QCOMPARE(column(audio, 5), (QStringList{"3.0 MB", "about 2.0 MB"}));

        // Each row tells a screen reader what it shows.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(video);
        QVERIFY(table && table->tableInterface());
        QCOMPARE(table->text(QAccessible::Name), QString("Video formats"));
        QCOMPARE(table->tableInterface()->cellAt(0, 0)->text(QAccessible::Name),
                 QString("Video format 137: Container mp4, Resolution 1920x1080, Frame rate 30, Range SDR, "
                         "Video codec H.264, Bitrate 4400 kbit/s, Size 50.0 MB"));
        QCOMPARE(table->tableInterface()->cellAt(0, 5)->text(QAccessible::Name),
                 QString("Video codec H.264"));

        // Sorted by a column: sizes by their bytes (unknown first), resolutions by their pixels.
        video->sortByColumn(8, Qt::AscendingOrder);
        QCOMPARE(column(video, 0), (QStringList{"303", "136", "137"}));
        video->sortByColumn(2, Qt::DescendingOrder);
        QCOMPARE(column(video, 2).last(), QString("1280x720"));
        // The same by keyboard: the list's "Sort by" choice follows the header and sets it.
        auto* sort = window->findChild<QComboBox*>("video_formats_sort");
        QVERIFY(sort);
        QCOMPARE(sort->accessibleName(), QString("Sort video formats by"));
        QCOMPARE(sort->currentText(), QString("Resolution"));
        sort->setFocus();
        QTest::keyClick(sort, Qt::Key_End);
        QCOMPARE(sort->currentText(), QString("Size"));
        QCOMPARE(column(video, 0), (QStringList{"303", "136", "137"}));
        QTest::keyClick(sort, Qt::Key_Up);
        QCOMPARE(video->horizontalHeader()->sortIndicatorSection(), 7);
        QCOMPARE(video->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

        // Nothing chosen: nothing to use.
        QVERIFY(!window->use_button()->isEnabled());
        QCOMPARE(window->total_label()->text(),
                 QString("Total size: choose a video format and an audio format."));
        // By keyboard: the first row, then the next.
        video->setFocus();
        video->setCurrentCell(0, 0);
        QTest::keyClick(video, Qt::Key_Down);
        QCOMPARE(window->chosen().video_id, video->item(1, 0)->text());
        video->selectRow(row_of(video, "137"));
        audio->selectRow(row_of(audio, "251-1"));
        QCOMPARE(window->total_label()->text(), QString("Total size: about 52.0 MB"));
        audio->selectRow(row_of(audio, "140"));
        QCOMPARE(window->total_label()->text(), QString("Total size: 53.0 MB"));
        video->selectRow(row_of(video, "303"));
        QCOMPARE(window->total_label()->text(), QString("Total size: Unknown"));
        video->selectRow(row_of(video, "137"));
        QTest::keyClick(window->use_button(), Qt::Key_Space);
        QCOMPARE(applied, (QList<FormatPick>{{"137", "140"}}));
        QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }, 5000));

        // Opened with a pick, its rows are chosen; "Automatic" hands on none.
        QPointer<FormatsWindow> again = new FormatsWindow(
            nullptr, preview_with_formats("https://youtu.be/abc"), FormatPick{"136", "251-1"}, {},
            [&](const FormatPick& pick) { applied << pick; });
        again->show();
        QCOMPARE(again->chosen(), (FormatPick{"136", "251-1"}));
        QCOMPARE(again->total_label()->text(), QString("Total size: about 22.0 MB"));
        again->automatic_button()->click();
        QCOMPARE(applied.last(), FormatPick{});
        QVERIFY(QTest::qWaitFor([&] { return again.isNull(); }, 5000));
    }

    // Numbers beyond any real format (a site's answer may hold anything) read "Unknown" in their
    // cells and in the total, sort with the unknown ones, and two sizes never add up past qint64;
    // at the bounds they are shown and added.
    void numbers_out_of_bounds_data() {
        QTest::addColumn<QByteArray>("formats");
        QTest::addColumn<QStringList>("video_row"); // frame rate, bitrate, size
        QTest::addColumn<QString>("audio_size");
        QTest::addColumn<QString>("total");
        QTest::newRow("beyond the bounds") << QByteArray(R"({"formats": [
                {"format_id": "v", "ext": "mp4", "width": 1920, "height": 1080, "fps": 1e300, "vcodec": "avc1",
                 "acodec": "none", "tbr": 1e20, "filesize": 5e18},
                {"format_id": "a", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "tbr": 128,
                 "filesize": 5e18}]})") << QStringList{"Unknown", "Unknown", "Unknown"}
                                           << "Unknown"
                                           << "Total size: Unknown";
        QTest::newRow("at the bounds")
            << QByteArray(R"({"formats": [
                {"format_id": "v", "ext": "mp4", "width": 1920, "height": 1080, "fps": 1000, "vcodec": "avc1",
                 "acodec": "none", "tbr": 10000000, "filesize": 1125899906842624},
                {"format_id": "a", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "tbr": 128,
                 "filesize_approx": 1125899906842624}]})")
            << QStringList{"1000", "10000000 kbit/s", "1024.0 TB"} << "about 1024.0 TB"
            << "Total size: about 2048.0 TB";
    }
    void numbers_out_of_bounds() {
        QFETCH(QByteArray, formats);
        QFETCH(QStringList, video_row);
        QFETCH(QString, audio_size);
        QFETCH(QString, total);
        PreviewMetadata preview;
        preview.title = "Clip";
        preview.formats = formats_from_json(QJsonDocument::fromJson(formats).object());
        // A sane format besides, which sorts after an unknown number.
        MediaFormat sane;
        sane.id = "s";
        sane.video_codec = VideoCodec::H264;
        sane.fps = 30;
        sane.bitrate_kbps = 900;
        sane.size = 1024;
        preview.formats << sane;
        QPointer<FormatsWindow> window = new FormatsWindow(nullptr, preview, FormatPick{"v", "a"}, {}, {});
        window->show();
        QTableWidget* video = window->video_list();
        QCOMPARE(column(video, 0), (QStringList{"v", "s"}));
        QCOMPARE(
            (QStringList{video->item(0, 3)->text(), video->item(0, 7)->text(), video->item(0, 8)->text()}),
            video_row);
        QCOMPARE(window->audio_list()->item(0, 5)->text(), audio_size);
        QCOMPARE(window->total_label()->text(), total);
        const bool unknown = video_row.first() == "Unknown";
        for (int sorted : {3, 7, 8}) {
            video->sortByColumn(sorted, Qt::AscendingOrder);
            QCOMPARE(column(video, 0), unknown ? (QStringList{"v", "s"}) : (QStringList{"s", "v"}));
        }
        window->close();
        QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    }

    // Tools > "Choose formats..." waits for a preview; a pick reaches the request of the download
    // of that link and the status line says it; "Automatic" clears it; a new preview ends it.
    void a_pick_reaches_the_request() {
        PreviewFlow& preview = rig_->preview;
        QAction entry("Choose formats...");
        preview.set_formats_action(&entry);
        QVERIFY(!entry.isEnabled());
        const QString link = "https://youtu.be/abc";
        preview.handle_metadata(EngineEvent::metadata(preview_with_formats(link)));
        QVERIFY(entry.isEnabled());
        rig_->texts.url.set(link);

        preview.open_formats_window(profile_or_fallback("youtube"));
        auto* window = formats_window();
        QVERIFY(window);
        QCOMPARE(window->video_list()->rowCount(), 3);
        window->video_list()->selectRow(row_of(window->video_list(), "303"));
        window->audio_list()->selectRow(row_of(window->audio_list(), "251-1"));
        window->use_button()->click();
        QCOMPARE(preview.pick(), (FormatPick{"303", "251-1"}));
        QCOMPARE(rig_->texts.status.get(),
                 QString("Formats picked: 303 (VP9, 1920x1080) + 251-1 (Opus, de (dubbed))."));
        rig_->flow.start_download();
        QVERIFY(rig_->downloads.last_request());
        QCOMPARE(rig_->downloads.last_request()->pick, (FormatPick{"303", "251-1"}));
        QVERIFY(rig_->settle());
        QVERIFY(!rig_->downloads.busy());

        // Queued, the item keeps the pick.
        rig_->flow.add_to_queue();
        QVERIFY(!rig_->downloads.queue().items().isEmpty());
        QCOMPARE(rig_->downloads.queue().items().constFirst().pick, (FormatPick{"303", "251-1"}));
        QVERIFY(rig_->settle());
        QVERIFY(!rig_->downloads.busy());

        preview.open_formats_window(profile_or_fallback("youtube"));
        window = formats_window();
        QVERIFY(window);
        QCOMPARE(window->chosen(), (FormatPick{"303", "251-1"}));
        window->automatic_button()->click();
        QCOMPARE(preview.pick(), FormatPick{});
        QCOMPARE(rig_->texts.status.get(), QString("No formats picked: yt-dlp chooses them."));
        rig_->flow.start_download();
        QCOMPARE(rig_->downloads.last_request()->pick, FormatPick{});
        QVERIFY(rig_->settle());

        // A new preview ends a pick.
        preview.open_formats_window(profile_or_fallback("youtube"));
        window = formats_window();
        window->video_list()->selectRow(0);
        window->use_button()->click();
        QVERIFY(preview.pick().is_set());
        preview.handle_metadata(EngineEvent::metadata(preview_with_formats(link)));
        QCOMPARE(preview.pick(), FormatPick{});
        // A playlist has no formats to choose from.
        PreviewMetadata playlist;
        playlist.url = "https://youtube.com/playlist?list=x";
        playlist.playlist_count = 3;
        preview.handle_metadata(EngineEvent::metadata(playlist));
        QVERIFY(!entry.isEnabled());
    }

    // The three preferences in "Download options": by keyboard and through the accessibility
    // interface, kept in the options file; a language that is no code is refused, saying why.
    void preferences_in_the_options_window() {
        OptionsWindow* window = rig_->options.open_window(&rig_->window, profile_or_fallback("youtube"));
        QVERIFY(window);
        QComboBox* codec = window->choice("Preferred video codec");
        QComboBox* rate = window->choice("Preferred frame rate");
        QLineEdit* language = window->field("Preferred audio language");
        QVERIFY(codec && rate && language);
        QCOMPARE(codec->currentText(), QString("Any"));
        QCOMPARE(rate->currentText(), QString("Any"));
        QCOMPARE(language->text(), QString());
        QStringList labels;
        for (int i = 0; i < codec->count(); ++i)
            labels << codec->itemText(i);
        QCOMPARE(labels, (QStringList{"Any", "H.264", "H.265", "VP9", "AV1"}));
        for (QWidget* control : QList<QWidget*>{codec, rate, language})
            QVERIFY(!QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty());

        codec->setFocus(Qt::TabFocusReason);
        QTest::keyClick(codec, Qt::Key_Down);
        QCOMPARE(rig_->options.user_options().choices.video_codec, QString("h264"));
        // The frame rate chosen as a screen reader chooses: the entry selected in the list.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rate)->child(0);
        QVERIFY(list && list->tableInterface());
        QVERIFY(list->tableInterface()->selectRow(1));
        QCOMPARE(rate->currentText(), QString("Up to 30 fps"));
        QCOMPARE(rig_->options.user_options().choices.max_frame_rate, 30);
        // The language set through the editable-text interface.
        QAccessibleEditableTextInterface* text =
            QAccessible::queryAccessibleInterface(language)->editableTextInterface();
        QVERIFY(text);
        text->insertText(0, "de]");
        QCOMPARE(rig_->options.user_options().choices.audio_language, QString());
        text->deleteText(2, 3);
        QCOMPARE(rig_->options.user_options().choices.audio_language, QString("de"));

        const QJsonObject saved = QJsonDocument::fromJson([&] {
                                      QFile file(fx_->path("local/Vexlo Video downloader/options.json"));
                                      file.open(QIODevice::ReadOnly);
                                      return file.readAll();
                                  }())
                                      .object();
        QCOMPARE(saved.value("preferred_video_codec").toString(), QString("h264"));
        QCOMPARE(saved.value("preferred_frame_rate").toInt(), 30);
        QCOMPARE(saved.value("preferred_audio_language").toString(), QString("de"));

        // A download without a pick is asked with them.
        rig_->texts.url.set("https://youtu.be/abc");
        rig_->flow.start_download();
        QCOMPARE(rig_->downloads.last_request()->choices.video_codec, QString("h264"));
        QCOMPARE(rig_->downloads.last_request()->choices.max_frame_rate, 30);
        QCOMPARE(rig_->downloads.last_request()->choices.audio_language, QString("de"));
        QVERIFY(rig_->settle());
        QVERIFY(!rig_->downloads.busy());
    }
};

QTEST_MAIN(TestFormatsWindow)
#include "test_formats_window.moc"
