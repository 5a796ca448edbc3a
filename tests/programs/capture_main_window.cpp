// Shows the main window at 1620x980 with a small history (some files present, some gone) and a
// small download queue in a temporary data folder and saves a picture of it for every theme
// profile, then pictures of the library, queue, engine, download options and formats windows in
// the first profile:
//     capture_main_window <output folder> [profile ...]
// The pictures are named main_window_<profile>.png and <window>.png. scripts/screenshots runs
// this under Xvfb.
#include "scripted_dialogs.h"
#include "vexlo/core/profile_themes.h"
#include "vexlo/core/store/download_queue.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/engine_window/engine_window.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/options_window/formats_window.h"
#include "window_checks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace vexlo;

namespace {

// The folder of `path` must exist already, since QFile does not create it. A file that cannot be
// opened is passed over without a message, and its history entry then counts as one of the missing
// ones.
void write_small_file(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(2048, 'x'));
}

// Twelve entries of assorted titles, types and sizes; every third file does not exist.
QList<DownloadRecord> sample_history(const QDir& videos) {
    static const char* titles[] = {
        "Lo-fi beats to study to - 3 hour mix",
        "How the James Webb telescope unfolds its mirror (full animation with commentary)",
        "Speedrun any% world record",
        "Cooking pasta the Italian way",
        "Opening theme - full version",
        "Conference keynote 2026",
        "A very long title that keeps going to see where the card cuts it off and whether the "
        "ellipsis lands in the right place",
        "Podcast episode 112",
        "Short clip",
        "Guitar lesson: barre chords",
        "Mountain bike trail POV",
        "Documentary: the deep sea",
    };
    static const char* types[] = {"MP4 Video", "MP3 Audio", "MKV Video", "WEBM Video"};
    static const char* resolutions[] = {"1080p", "720p", "Best", "480p"};
    QList<DownloadRecord> history;
    // The count must match the twelve titles. Types and resolutions share the index i % 4, so they
    // move in step: entries 0, 4 and 8 are each an MP4 Video at 1080p.
    for (int i = 0; i < 12; ++i) {
        const QString file = videos.filePath(QString("video_%1.mp4").arg(i));
        // Leaves out files 2, 5, 8 and 11. Their records still name a path in the videos folder,
        // so those entries point at nothing.
        if (i % 3 != 2)
            write_small_file(file);
        // The day counts down from 16 and is padded to two digits, while i % 10 supplies one digit
        // each for the hour and the minute. Entry 0 falls on day 16 at 10:00 and entry 11 on day
        // 05 at 11:01, so the list runs from newest to oldest.
        DownloadRecord r(
            QString::fromUtf8(titles[i]), QString("https://www.youtube.com/watch?v=vid%1").arg(i), file,
            QString("2026-12-%1 1%2:0%3:00").arg(16 - i, 2, 10, QChar('0')).arg(i % 10).arg(i % 10));
        r.video_id = QString("vid%1").arg(i);
        r.file_type = QString::fromUtf8(types[i % 4]);
        r.resolution = QString::fromUtf8(resolutions[i % 4]);
        // Entry 3 gets the length 6:12 and the size 31.3 MB; entry 11 gets 14:44 and 87.11 MB. The
        // seconds are padded to two digits so that entry 0 reads 3:00.
        r.duration_text = QString("%1:%2").arg(3 + i).arg(i * 4 % 60, 2, 10, QChar('0'));
        r.filesize_text = QString("%1.%2 MB").arg(10 + i * 7).arg(i);
        history << r;
    }
    return history;
}

// Four queue items that finished, failed and wait: a queue the window loads without starting any.
QList<QueueItem> sample_queue(const QString& destination) {
    // Fills the fields that differ between the items and gives them all the same speed label and
    // destination. Only the failed item passes an error text; the others take the empty default.
    const auto item = [&](const char* title, const char* id, const char* mode, const char* resolution,
                          QueueState state, const char* error = "") {
        QueueItem queued;
        queued.url = QStringLiteral("https://www.youtube.com/watch?v=%1").arg(QLatin1String(id));
        queued.title = QString::fromUtf8(title);
        queued.file_mode = QString::fromUtf8(mode);
        queued.resolution = QString::fromUtf8(resolution);
        queued.speed_label = QStringLiteral("Unlimited");
        queued.destination = destination;
        queued.state = state;
        queued.error = QString::fromUtf8(error);
        return queued;
    };
    return {
        item("Conference keynote 2026", "key2026", "MP4 Video", "1080p", QueueState::Done),
        item("Podcast episode 113", "pod113", "MP3 Audio", "Best available", QueueState::Failed,
             "ERROR: [youtube] pod113: Private video. Sign in if you've been granted access to this video"),
        item("Guitar lesson: barre chords, part 2", "gtr2", "MP4 Video", "720p", QueueState::Waiting),
        item("Documentary: the deep sea, episode 2", "sea2", "MP4 Video", "1080p", QueueState::Waiting)};
}

// Saves a picture of the top-level window `name` (an object name) as <name>.png.
PreviewMetadata sample_preview() {
    PreviewMetadata preview;
    preview.title = QStringLiteral("Night train through the Alps (4K)");
    preview.video_id = QStringLiteral("a1B2c3D4e5F");
    preview.url = QStringLiteral("https://youtu.be/a1B2c3D4e5F");
    preview.duration_text = QStringLiteral("12:04");
    // Nine formats, three with sound only and six with picture only, so a full video needs one of
    // each. They mix exact sizes, approximate sizes and, for 399, no size at all. The raw string
    // ends at the first closing parenthesis followed directly by a quote, so a format_note must
    // not end in a parenthesis.
    const QByteArray formats = R"({"formats": [
        {"format_id": "140", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "tbr": 129.5, "language": "en",
         "language_preference": 10, "format_note": "English original (default), medium", "filesize": 11702563},
        {"format_id": "140-1", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "tbr": 129.5,
         "language": "de", "format_note": "German, medium", "filesize": 11698012},
        {"format_id": "251", "ext": "webm", "vcodec": "none", "acodec": "opus", "tbr": 134.2, "language": "en",
         "language_preference": 10, "format_note": "English original (default), medium",
         "filesize_approx": 12140001},
        {"format_id": "136", "ext": "mp4", "width": 1280, "height": 720, "fps": 30, "vcodec": "avc1.4d401f",
         "acodec": "none", "dynamic_range": "SDR", "tbr": 1523.4, "filesize": 137953210},
        {"format_id": "298", "ext": "mp4", "width": 1280, "height": 720, "fps": 60, "vcodec": "avc1.4d4020",
         "acodec": "none", "dynamic_range": "SDR", "tbr": 2601.1, "filesize": 235530902},
        {"format_id": "137", "ext": "mp4", "width": 1920, "height": 1080, "fps": 30, "vcodec": "avc1.640028",
         "acodec": "none", "dynamic_range": "SDR", "tbr": 4353.0, "filesize": 394181121},
        {"format_id": "303", "ext": "webm", "width": 1920, "height": 1080, "fps": 60, "vcodec": "vp09.00.41.08",
         "acodec": "none", "dynamic_range": "SDR", "tbr": 4411.7, "filesize_approx": 399483210},
        {"format_id": "399", "ext": "mp4", "width": 1920, "height": 1080, "fps": 30, "vcodec": "av01.0.08M.08",
         "acodec": "none", "dynamic_range": "SDR", "tbr": 1913.9},
        {"format_id": "337", "ext": "webm", "width": 3840, "height": 2160, "fps": 60,
         "vcodec": "vp09.02.51.10.01.09.16.09.00", "acodec": "none", "dynamic_range": "HDR10", "tbr": 24021.3,
         "filesize_approx": 2175118024}]})";
    // A syntax error in the text above raises nothing here: fromJson gives back a null document,
    // whose object is empty, and the preview is then built from no formats.
    preview.formats = formats_from_json(QJsonDocument::fromJson(formats).object());
    return preview;
}

// Looks the window up by object name among the visible top-level widgets; if several match, the
// last one found is used. Returns false, with a line on stderr, when no such window is exposed
// within 10 seconds or the picture cannot be written, and main counts that as a failure.
bool save_window(const QString& out_dir, const QString& name) {
    QWidget* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == name && top->isVisible())
            shown = top;
    if (!shown || !QTest::qWaitForWindowExposed(shown, 10000)) {
        std::fprintf(stderr, "the window %s was not shown\n", qPrintable(name));
        return false;
    }
    // Keeps the event loop running for 700 ms, so that pending layout, painting and timers can
    // take effect before the grab.
    QTest::qWait(700);
    const QString path = QDir(out_dir).filePath(name + QStringLiteral(".png"));
    const QPixmap picture = shown->grab();
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s  (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    prepare_application();
    const QStringList args = app.arguments().mid(1);
    const QString out_dir = args.isEmpty() ? QStringLiteral("build/screenshots") : args.first();
    // mid(1) of an empty list is an empty list, so running without arguments is fine here. The
    // list must not stay empty, because the pop-up windows later use profiles.first().
    QStringList profiles = args.mid(1);
    if (profiles.isEmpty())
        profiles = {"normal", "youtube", "gamer", "other", "anime"};
    if (!QDir().mkpath(out_dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out_dir));
        return 1;
    }

    // Declared before the store and the window, so it is destroyed after them: the folder is
    // removed only when nothing in main uses it any more.
    QTemporaryDir dir;
    // Must be set before the store and the window are created, so that both work in the temporary
    // folder and leave the user's own data alone.
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    QDir().mkpath(dir.filePath("app"));
    QDir().mkpath(dir.filePath("videos"));
    AppStorage store(QStringLiteral("Vexlo Video downloader"), dir.filePath("app"));
    store.save_history(sample_history(QDir(dir.filePath("videos"))));
    QFile queue_file(QDir(store.data_root).filePath(QStringLiteral("queue.json")));
    if (!queue_file.open(QIODevice::WriteOnly) ||
        queue_file.write(queue_to_json(sample_queue(dir.filePath("videos")))) < 0) {
        std::fprintf(stderr, "cannot write the sample queue\n");
        return 1;
    }
    // Closing writes out what QFile still holds in its buffer. The window is created further down
    // and must find the whole queue on disk by then.
    queue_file.close();

    AppOptions options;
    options.app_root = dir.filePath("app");
    // The engine window shows the tools of this folder (scripts/screenshots passes the project's).
    options.engine_dir = qEnvironmentVariable("VEXLO_SCREENSHOTS_ENGINE");
    auto dialogs = std::make_shared<test::ScriptedDialogs>();
    options.dialogs = dialogs;
    options.engine_check_at_start = false;
    VexloApp window(options);
    window.resize(1620, 980);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    int failures = 0;
    for (const QString& profile : profiles) {
        window.set_theme_profile(profile);
        QTest::qWait(700);
        const QString path = QDir(out_dir).filePath(QString("main_window_%1.png").arg(profile));
        const QPixmap picture = window.grab();
        if (!picture.save(path)) {
            std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
            // One picture that cannot be saved does not stop the run: the remaining profiles and
            // windows are still taken, and the exit code reports the failure at the end.
            ++failures;
            continue;
        }
        // The file name carries the profile that was asked for, the printed line the one the
        // window holds, so a difference between the two shows up in the output.
        std::printf("%s  (%dx%d, profile %s)\n", qPrintable(path), picture.width(), picture.height(),
                    qPrintable(window.vars().theme_var->get()));
    }
    // The pop-up windows, in the first profile.
    window.set_theme_profile(profiles.first());
    QTest::qWait(200);
    window.open_library_page();
    failures += save_window(out_dir, QStringLiteral("library_window")) ? 0 : 1;
    // A menu entry that cannot be triggered adds one failure, and the window it should have opened
    // can add a second in save_window. Only zero or not zero matters in the end.
    if (!test::trigger_menu_entry(&window, QStringLiteral("Download queue"), QStringLiteral("View")))
        ++failures;
    failures += save_window(out_dir, QStringLiteral("queue_window")) ? 0 : 1;
    if (!test::trigger_menu_entry(&window, QStringLiteral("Update yt-dlp..."), QStringLiteral("Tools")))
        ++failures;
    auto* engine = window.findChild<EngineWindow*>();
    // Waits up to 30 seconds for the facts. Running out of time only prints a message and is not
    // counted as a failure; the picture is taken with whatever the window shows by then.
    if (engine && !QTest::qWaitFor([engine] { return engine->facts_shown(); }, 30000))
        std::fprintf(stderr, "the engine window did not show its facts\n");
    failures += save_window(out_dir, QStringLiteral("engine_window")) ? 0 : 1;
    if (!test::trigger_menu_entry(&window, QStringLiteral("Download options..."), QStringLiteral("Tools")))
        ++failures;
    failures += save_window(out_dir, QStringLiteral("options_window")) ? 0 : 1;
    // The formats of a preview (as yt-dlp lists a YouTube video's, shortened), a pair chosen.
    window.handle_event(EngineEvent::metadata(sample_preview()));
    if (!test::trigger_menu_entry(&window, QStringLiteral("Choose formats..."), QStringLiteral("Tools")))
        ++failures;
    if (auto* formats = window.findChild<FormatsWindow*>(QStringLiteral("formats_window"))) {
        // Rows count from 0, so this picks the second video row and the first audio row. When the
        // window was not found the choice is skipped, and save_window reports the missing window.
        formats->video_list()->selectRow(1);
        formats->audio_list()->selectRow(0);
    }
    failures += save_window(out_dir, QStringLiteral("formats_window")) ? 0 : 1;
    // Writes the list of pictures out before the window and the temporary folder are torn down.
    // Any number of failures becomes exit code 1.
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
