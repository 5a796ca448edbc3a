// Every text a window shows reaches assistive technology. Each row opens one window or dialog and
// walks its accessible tree as a screen reader does: every label the window shows must be in the
// tree, and its text must be readable from the label's name or description. Then the window's
// own work changes what it shows, and every label whose text changed must read the new text and
// hold it where a change is told: a label named by its text (QLabel tells of a new text), or
// its accessible name or description (whose setters tell of a change). The events themselves
// need a platform with an accessibility bridge, which the offscreen one of these tests lacks:
// scripts/check-accessibility sees them arrive on the real AT-SPI bus.
#include "fixtures.h"
#include "library_fixture.h"
#include "window_checks.h"

#include "vexlo/core/engine/deno_install.h"
#include "vexlo/core/engine/engine_update.h"
#include "vexlo/core/engine/ffmpeg_install.h"
#include "vexlo/launcher/startup_app.h"
#include "vexlo/ui/engine_window/engine_controller.h"
#include "vexlo/ui/engine_window/engine_window.h"
#include "vexlo/ui/engine_window/setup_window.h"
#include "vexlo/ui/library_window/library_window.h"
#include "vexlo/ui/options_window/formats_window.h"
#include "vexlo/ui/options_window/options_window.h"
#include "vexlo/ui/options_window/part_dialog.h"
#include "vexlo/ui/player_window/player_window.h"
#include "vexlo/ui/queue_window/queue_controller.h"
#include "vexlo/ui/queue_window/queue_window.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <functional>

using namespace vexlo;
using namespace vexlo::test;

namespace {} // namespace

class TestLabelAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    std::unique_ptr<MainParts> rig_;           // the link's controllers and the options
    std::unique_ptr<EntryActionsRig> entries_; // the library's entries and their actions
    std::unique_ptr<QueueController> queue_;
    std::unique_ptr<EngineController> engine_;
    std::unique_ptr<StartupApp> launcher_;

    static const ThemeColors& profile() { return profile_or_fallback("youtube"); }

    // A row: opens its window (it may still be busy), then changes what it shows through the
    // window's own work; an empty change leaves the window as it is. The pop-ups are built over
    // core objects and the controllers that open them, with a plain widget for the main window
    // (whose own labels are test_main_window_layout's).
    struct Row {
        std::function<QWidget*()> open;
        std::function<bool(QWidget*)> change;
    };

    Row row(const QString& name) {
        if (name == "engine window")
            return {[this]() -> QWidget* {
                        const LibraryParts& parts = rig_->parts;
                        engine_ = std::make_unique<EngineController>(
                            rig_->parts.controller, rig_->parts.guard, fx_->path("app"), fx_->path("engine"),
                            parts.storage.data_root, parts.queue);
                        return engine_->open_window(&rig_->window, profile());
                    },
                    [](QWidget* shown) {
                        // The programs' facts arrive, then an update check fails (nothing answers).
                        auto* window = static_cast<EngineWindow*>(shown);
                        if (!QTest::qWaitFor([window] { return window->facts_shown(); }, 30000))
                            return false;
                        window->check_for_updates();
                        return QTest::qWaitFor([window] { return !window->busy(); }, 30000);
                    }};
        if (name == "setup window")
            return {[this]() -> QWidget* {
                        const LibraryParts& parts = rig_->parts;
                        engine_ = std::make_unique<EngineController>(
                            rig_->parts.controller, rig_->parts.guard, fx_->path("app"), fx_->path("engine"),
                            parts.storage.data_root, parts.queue);
                        return engine_->open_setup_window(&rig_->window, profile());
                    },
                    [](QWidget* shown) {
                        // What is missing arrives, then every install fails (nothing answers).
                        auto* window = static_cast<SetupWindow*>(shown);
                        if (!QTest::qWaitFor([window] { return window->plan_shown(); }, 30000))
                            return false;
                        window->set_up_now();
                        return QTest::qWaitFor([window] { return window->finished(); }, 60000) &&
                               window->listed_tools().size() == 3;
                    }};
        if (name == "options window")
            return {[this]() -> QWidget* { return rig_->options.open_window(&rig_->window, profile()); },
                    [](QWidget* shown) {
                        // A name template the window refuses, and extra options it refuses.
                        auto* window = static_cast<OptionsWindow*>(shown);
                        for (const QString& field :
                             {QStringLiteral("File name"), QStringLiteral("Extra yt-dlp options")}) {
                            QLineEdit* box = window->field(field);
                            if (!box)
                                return false;
                            box->setFocus();
                            box->selectAll();
                            box->insert(field == "File name" ? "../%(title)s.%(ext)s" : "--exec ls");
                        }
                        return window->name_problem_label()->isVisible() &&
                               window->extra_problem_label()->isVisible();
                    }};
        if (name == "part dialog")
            return {[this]() -> QWidget* {
                        rig_->texts.url.set("http://127.0.0.1:9/clip");
                        rig_->flow.download_part();
                        return rig_->window.findChild<PartDialog*>("part_dialog");
                    },
                    [](QWidget* shown) {
                        // Download with no times: the dialog says what is wrong.
                        auto* dialog = static_cast<PartDialog*>(shown);
                        dialog->download_button()->click();
                        return dialog->problem_label()->isVisible();
                    }};
        if (name == "formats window")
            return {[this]() -> QWidget* {
                        // A preview with a video and an audio format of known sizes.
                        PreviewMetadata preview;
                        preview.title = "Clip";
                        preview.url = "https://youtu.be/abc";
                        preview.formats = formats_from_json(
                            QJsonDocument::fromJson(
                                R"({"formats": [{"format_id": "137", "ext": "mp4", "height": 1080,
                                    "vcodec": "avc1", "acodec": "none", "filesize": 1048576},
                                   {"format_id": "140", "ext": "m4a", "vcodec": "none",
                                    "acodec": "mp4a.40.2", "language": "en", "filesize": 1048576}]})")
                                .object());
                        rig_->preview.handle_metadata(EngineEvent::metadata(preview));
                        rig_->preview.open_formats_window(profile());
                        return rig_->window.findChild<FormatsWindow*>("formats_window");
                    },
                    [](QWidget* shown) {
                        // A pair chosen: the total size follows.
                        auto* window = static_cast<FormatsWindow*>(shown);
                        window->video_list()->selectRow(0);
                        window->audio_list()->selectRow(0);
                        return window->total_label()->text() == QLatin1String("Total size: 2.0 MB");
                    }};
        if (name == "library window")
            return {[this]() -> QWidget* {
                        auto* window = new LibraryWindow(&entries_->window, entries_->parts.library,
                                                         entries_->parts.images, entries_->parts.controller,
                                                         entries_->actions, profile());
                        entries_->library_window = window;
                        window->render_cards();
                        return window;
                    },
                    [](QWidget* shown) {
                        // A search with no match: the summary changes.
                        auto* window = static_cast<LibraryWindow*>(shown);
                        const QString before = window->summary_text();
                        window->search_entry()->setFocus();
                        QTest::keyClicks(window->search_entry(), "nothing matches this");
                        return QTest::qWaitFor([&] { return window->summary_text() != before; }, 5000);
                    }};
        if (name == "queue window")
            return {[this]() -> QWidget* {
                        queue_ = std::make_unique<QueueController>(
                            rig_->downloads, rig_->parts.guard, [](const QString&) {}, [](int) {});
                        queue_->open_window(&rig_->window, profile());
                        return queue_->window();
                    },
                    {}};
        if (name == "player window")
            return {[this]() -> QWidget* {
                        // An entry of a file that is there; no player program is (no engine folder).
                        const QString clip = fx_->path("videos/clip.mp4");
                        write_all(clip, read_all(sample_mp4()));
                        Library& library = entries_->parts.library;
                        library.add(
                            DownloadRecord("Clip", "https://youtu.be/abc", clip, "2026-12-16 10:00:00"));
                        entries_->actions.open_player_window(library.id_of(library.entries().first()));
                        return entries_->actions.player_window();
                    },
                    [](QWidget* shown) {
                        static_cast<PlayerWindow*>(shown)->close_player_button->click();
                        return true;
                    }};
        if (name == "launcher")
            return {[this]() -> QWidget* {
                        launcher_ = std::make_unique<StartupApp>(
                            StartupOptions{fx_->path("app"), fx_->path("build"), fx_->dialogs});
                        return launcher_.get();
                    },
                    {}};
        return {};
    }

private slots:
    void initTestCase() {
        // Updates are looked for where nothing answers.
        qputenv(RELEASES_VARIABLE, "http://127.0.0.1:9/releases");
        qputenv(DENO_RELEASES_VARIABLE, "http://127.0.0.1:9/deno");
        qputenv(FFMPEG_RELEASES_VARIABLE, "http://127.0.0.1:9/ffmpeg");
    }

    void init() { fx_ = std::make_unique<LibraryFixture>(); }
    void cleanup() {
        launcher_.reset();
        if (rig_)
            QVERIFY(rig_->settle());
        queue_.reset();
        engine_.reset();
        entries_.reset();
        rig_.reset();
        fx_.reset();
    }

    void every_shown_text_is_read_and_its_changes_told_data() {
        QTest::addColumn<QString>("window");
        for (const char* name :
             {"engine window", "setup window", "options window", "part dialog", "formats window",
              "library window", "queue window", "player window", "launcher"})
            QTest::newRow(name) << QString(name);
    }
    void every_shown_text_is_read_and_its_changes_told() {
        QFETCH(QString, window);
        // Only the engine window finds the programs.
        if (window != "engine window")
            QVERIFY(QDir(fx_->path("engine")).removeRecursively());
        QDir().mkpath(fx_->path("build"));
        rig_ = std::make_unique<MainParts>(*fx_);
        entries_ = std::make_unique<EntryActionsRig>(*fx_, QList<DownloadRecord>{});
        rig_->window.show();
        entries_->window.show();
        const Row steps = row(window);
        QVERIFY(steps.open);
        QWidget* shown = steps.open();
        QVERIFY(shown);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));

        const int read_first = check_readable(shown, window);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(read_first > 0, "no label was checked");

        if (!steps.change)
            return;
        const LabelTexts before = label_texts(shown);
        QVERIFY(steps.change(shown));
        QCoreApplication::processEvents();
        const int changed = check_told(shown, before, window);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(changed > 0, "the change changed no label");
        QVERIFY(check_readable(shown, window + " after the change") > 0);
    }
};

QTEST_MAIN(TestLabelAccessibility)
#include "test_label_accessibility.moc"
