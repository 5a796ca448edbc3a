// Every text a window shows reaches assistive technology. Each row opens one window or dialog and
// walks its accessible tree as a screen reader does: every label the window shows must be in the
// tree, and its text must be readable from the label's name or description. Then the window's
// own work changes what it shows, and every label whose text changed must read the new text and
// hold it where a change is told: a label named by its text (QLabel tells of a new text), or
// its accessible name or description (whose setters tell of a change). The events themselves
// need a platform with an accessibility bridge, which the offscreen one of these tests lacks:
// scripts/check-accessibility sees them arrive on the real AT-SPI bus.
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "window_checks.h"

#include "vexlo/core/engine/engine_update.h"
#include "vexlo/launcher/startup_app.h"
#include "vexlo/ui/engine_window/engine_window.h"
#include "vexlo/ui/library_window/library_window.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/options_window/formats_window.h"
#include "vexlo/ui/options_window/options_window.h"
#include "vexlo/ui/options_window/part_dialog.h"
#include "vexlo/ui/player_window/player_window.h"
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
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The labels the accessible tree of `root` reaches, by their interfaces.
void collect_labels(QAccessibleInterface* node, QHash<QLabel*, QAccessibleInterface*>& found, int depth = 0) {
    if (!node || depth > 60)
        return;
    if (auto* label = qobject_cast<QLabel*>(node->object()))
        found.insert(label, node);
    for (int i = 0; i < node->childCount(); ++i)
        collect_labels(node->child(i), found, depth + 1);
}

// A label that shows text: visible in its window, with a text and no picture.
bool shows_text(const QLabel* label) {
    return label->isVisible() && !label->text().trimmed().isEmpty() && label->pixmap().isNull();
}

// What assistive technology reads of the label: its name, its description and its text.
QString readable(QAccessibleInterface* face) {
    QString all = face->text(QAccessible::Name) + QLatin1Char('\n') + face->text(QAccessible::Description);
    if (QAccessibleTextInterface* text = face->textInterface())
        all += QLatin1Char('\n') + text->text(0, text->characterCount());
    return all;
}

// Every label `window` shows, checked as a screen reader finds it; the number checked.
int check_readable(QWidget* window, const QString& where) {
    QHash<QLabel*, QAccessibleInterface*> reached;
    collect_labels(QAccessible::queryAccessibleInterface(window), reached);
    int checked = 0;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->window() != window || !shows_text(label))
            continue;
        ++checked;
        QAccessibleInterface* face = reached.value(label);
        if (!face) {
            QTest::qFail(qPrintable(where + ": not in the accessible tree: " + label->text()), __FILE__,
                         __LINE__);
            return -1;
        }
        if (face->state().invisible) {
            QTest::qFail(qPrintable(where + ": shown but marked invisible: " + label->text()), __FILE__,
                         __LINE__);
            return -1;
        }
        if (!readable(face).contains(label->text())) {
            QTest::qFail(qPrintable(QString("%1: the text \"%2\" cannot be read; name \"%3\", description "
                                            "\"%4\"")
                                        .arg(where, label->text(), face->text(QAccessible::Name),
                                             face->text(QAccessible::Description))),
                         __FILE__, __LINE__);
            return -1;
        }
    }
    return checked;
}

using Texts = QHash<QLabel*, QString>;

Texts label_texts(QWidget* window) {
    Texts texts;
    for (QLabel* label : window->findChildren<QLabel*>())
        texts.insert(label, label->text());
    return texts;
}

// Every label of `window` whose text differs from `before` reads its new text and holds it where
// a change is told: the number of such labels, or -1 after a failure.
int check_told(QWidget* window, const Texts& before, const QString& where) {
    int changed = 0;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!before.contains(label) || before.value(label) == label->text() || label->text().isEmpty())
            continue;
        ++changed;
        const bool told = label->accessibleName().isEmpty() ||
                          label->accessibleName().contains(label->text()) ||
                          label->accessibleDescription().contains(label->text());
        if (!told) {
            QTest::qFail(qPrintable(QString("%1: \"%2\" became \"%3\", and the label's name \"%4\" and "
                                            "description \"%5\" do not tell")
                                        .arg(where, before.value(label), label->text(),
                                             label->accessibleName(), label->accessibleDescription())),
                         __FILE__, __LINE__);
            return -1;
        }
        if (!readable(QAccessible::queryAccessibleInterface(label)).contains(label->text())) {
            QTest::qFail(qPrintable(where + ": the new text cannot be read: " + label->text()), __FILE__,
                         __LINE__);
            return -1;
        }
    }
    return changed;
}

} // namespace

class TestLabelAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<VexloApp> app_;
    std::unique_ptr<StartupApp> launcher_;

    QString app_engine() const { return dir_->filePath("app/engine"); }

    // A row: opens its window (it may still be busy), then changes what it shows through the
    // window's own work; an empty change leaves the window as it is.
    struct Row {
        std::function<QWidget*()> open;
        std::function<bool(QWidget*)> change;
    };

    Row row(const QString& name) {
        if (name == "main window")
            return {[this] { return app_.get(); },
                    [this](QWidget*) {
                        // A download runs, shows progress and fails: the card and the status line change.
                        const DownloadRequest request{"https://youtu.be/abc",
                                                      dir_->path(),
                                                      "MP4 Video",
                                                      "720p",
                                                      QString(),
                                                      QString(),
                                                      {},
                                                      {},
                                                      {}};
                        const quint64 job =
                            app_->downloads().track(request, std::make_shared<DownloadHandle>()).id;
                        app_->queue()->post(EngineEvent::progress_update(
                                                DownloadProgress{26.1, "2.61MiB", "10MiB", "00:20", "1MiB/s"})
                                                .from_job(job));
                        app_->poll_events();
                        app_->queue()->post(EngineEvent::error("yt-dlp stopped before the download finished.",
                                                               ErrorSource::Download)
                                                .from_job(job));
                        app_->poll_events();
                        return true;
                    }};
        if (name == "engine window")
            return {[this]() -> QWidget* {
                        if (!trigger_menu_entry(app_.get(), "Update yt-dlp...", "Tools"))
                            return nullptr;
                        return app_->findChild<EngineWindow*>("engine_window");
                    },
                    [](QWidget* shown) {
                        // The programs' facts arrive, then an update check fails (nothing answers).
                        auto* window = static_cast<EngineWindow*>(shown);
                        if (!QTest::qWaitFor([window] { return window->facts_shown(); }, 30000))
                            return false;
                        window->check_for_updates();
                        return QTest::qWaitFor([window] { return !window->busy(); }, 30000);
                    }};
        if (name == "options window")
            return {[this]() -> QWidget* {
                        if (!trigger_menu_entry(app_.get(), "Download options...", "Tools"))
                            return nullptr;
                        return app_->findChild<OptionsWindow*>("options_window");
                    },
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
                        app_->vars().url_var->set("http://127.0.0.1:9/clip");
                        if (!trigger_menu_entry(app_.get(), "Download part...", "Tools"))
                            return nullptr;
                        return app_->findChild<PartDialog*>("part_dialog");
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
                        app_->handle_event(EngineEvent::metadata(preview));
                        if (!trigger_menu_entry(app_.get(), "Choose formats...", "Tools"))
                            return nullptr;
                        return app_->findChild<FormatsWindow*>("formats_window");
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
                        if (!trigger_menu_entry(app_.get(), "Open download library", "View"))
                            return nullptr;
                        return app_->library_window();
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
                        if (!trigger_menu_entry(app_.get(), "Download queue", "View"))
                            return nullptr;
                        return app_->queue_window();
                    },
                    {}};
        if (name == "player window")
            return {[this]() -> QWidget* {
                        // An entry of a file that is there; no player program is (no engine folder).
                        const QString clip = dir_->filePath("videos/clip.mp4");
                        QDir().mkpath(dir_->filePath("videos"));
                        write_all(clip, read_all(sample_mp4()));
                        app_->library().add(
                            DownloadRecord("Clip", "https://youtu.be/abc", clip, "2026-12-16 10:00:00"));
                        app_->open_player_window(app_->library().id_of(app_->library().entries().first()));
                        return app_->player_window();
                    },
                    [](QWidget* shown) {
                        static_cast<PlayerWindow*>(shown)->close_player_button->click();
                        return true;
                    }};
        if (name == "launcher")
            return {[this]() -> QWidget* {
                        launcher_ = std::make_unique<StartupApp>(
                            StartupOptions{dir_->filePath("app"), dir_->filePath("build"), dialogs_});
                        return launcher_.get();
                    },
                    {}};
        return {};
    }

private slots:
    void initTestCase() {
        // Updates are looked for where nothing answers.
        qputenv(RELEASES_VARIABLE, "http://127.0.0.1:9/releases");
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        QDir().mkpath(dir_->filePath("build"));
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }
    void cleanup() {
        launcher_.reset();
        if (app_)
            QVERIFY(wait_settled(*app_));
        app_.reset();
        dir_.reset();
    }

    void every_shown_text_is_read_and_its_changes_told_data() {
        QTest::addColumn<QString>("window");
        for (const char* name :
             {"main window", "engine window", "options window", "part dialog", "formats window",
              "library window", "queue window", "player window", "launcher"})
            QTest::newRow(name) << QString(name);
    }
    void every_shown_text_is_read_and_its_changes_told() {
        QFETCH(QString, window);
        const bool with_engine = window == "engine window";
        if (with_engine)
            link_engine_tools(app_engine());
        if (window != "launcher") {
            app_ = make_window(dir_->filePath("app"), dialogs_,
                               with_engine ? app_engine() : dir_->filePath("none"));
            app_->show();
            QVERIFY(QTest::qWaitForWindowExposed(app_.get()));
        }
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
        const Texts before = label_texts(shown);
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
