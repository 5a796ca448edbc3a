#pragma once

#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/download_manager.h"
#include "vexlo/core/engine/engine_events.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/library.h"
#include "vexlo/core/store/models.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/library_window/entry_actions.h"
#include "vexlo/ui/main_window/cookie_commands.h"
#include "vexlo/ui/main_window/download_flow.h"
#include "vexlo/ui/main_window/main_texts.h"
#include "vexlo/ui/main_window/picture_cache.h"
#include "vexlo/ui/main_window/preview_flow.h"
#include "vexlo/ui/main_window/progress_card.h"
#include "vexlo/ui/main_window/url_commands.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/options_window/options_controller.h"
#include "vexlo/ui/window_commands.h"
#include "vexlo/widgets/bound_text.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace vexlo::test {

// A window over a history of the test's own, in a temporary data folder, with scripted dialogs,
// recorded desktop hand-offs and an engine folder of links to the real tools.
class LibraryFixture {
public:
    // Without `tools` the engine folder stays empty: whatever starts a tool ends in "Missing
    // required tools" and nothing reaches the network.
    explicit LibraryFixture(bool tools = true);
    ~LibraryFixture();

    // Saves `history` as the stored history, then builds and shows the window.
    std::unique_ptr<VexloApp> make_app(const QList<DownloadRecord>& history);

    // A small file in the fixture's "videos" folder; returns its path.
    QString make_file(const QString& name, const QByteArray& bytes = "media");
    QString path(const QString& name) const { return dir.filePath(name); }
    QString history_file() const;
    QList<DownloadRecord> stored_history() const;

    QTemporaryDir dir;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    DesktopStandIn desktop{dir.filePath("bin")};
    QList<platform::HandoffRequest>& handoffs = desktop.requests;
};

// Runs each command and notes the failures that end one, as "what: reason".
class RecordingGuard : public CommandGuard {
public:
    QStringList failures;
    void guarded(const QString& what, const std::function<void()>& body) override;
};

// The core objects the library's windows and controllers are built from, over the fixture's
// folders and `history`, without a main window.
struct LibraryParts {
    LibraryParts(const LibraryFixture& fixture, const QList<DownloadRecord>& history);
    AppStorage storage;
    Library library;
    EventQueuePtr queue = std::make_shared<EventQueue>();
    YtDlpController controller;
    PictureCache images;
    RecordingGuard guard;
};

// The entry actions over such parts, with no main window: a plain widget stands for it, and the
// status lines and the links "Redownload" hands on are recorded.
struct EntryActionsRig {
    EntryActionsRig(const LibraryFixture& fixture, const QList<DownloadRecord>& history);
    LibraryParts parts;
    QWidget window;
    QStringList statuses; // in order
    QStringList loaded;   // the links handed on
    QString typed_folder; // the download folder as typed in the main window
    QWidget* library_window = nullptr;
    EntryActions actions;
    // The last status line (empty when none was shown).
    QString status() const { return statuses.value(statuses.size() - 1); }
};

// The main window's named texts as the window starts them from `settings`, without a window.
struct TextsRig {
    explicit TextsRig(const AppSettings& settings);
    BoundText url, clipboard, status, footer, destination, format, resolution, speed, theme, preview_title,
        preview_meta, progress, timing;
    BoundTexts vars;
};

// The main window's controllers of the link, its preview, its download and the options, over
// core objects of their own and a plain widget standing for the window: no main window. The
// settings and options files are written as the window writes them; log lines are recorded.
struct MainParts {
    MainParts(const LibraryFixture& fixture, const QList<DownloadRecord>& history = {});
    LibraryParts parts;
    QWidget window;
    AppSettings settings;
    TextsRig texts;
    QStringList log;       // in order
    int choices_saved = 0; // how often the box's choices were saved as defaults
    OptionsController options;
    DownloadManager downloads;
    PreviewFlow preview;
    DownloadFlow flow;
    UrlCommands url;
    CookieCommands cookies;

    // Waits until every worker has ended, then hands the records they posted to the flow, as the
    // window's pump does; false when a worker still runs after `timeout_ms`.
    [[nodiscard]] bool settle(int timeout_ms = 30000);
};

// MainParts with the progress card over plain widgets, wired as the main window wires it (a saved
// file readies the URL box for the next link); the widgets start as the window's do.
struct CardParts : MainParts {
    explicit CardParts(const LibraryFixture& fixture);
    QProgressBar bar;
    QLabel stats;
    QPushButton button;
    ProgressCard card;
    // Hands the records the workers post to the flow, as the window's pump does, until `done`
    // holds; false when it does not within `timeout_ms`.
    [[nodiscard]] bool pump_until(const std::function<bool()>& done, int timeout_ms = 120000);
};

// An entry with the given texts and the usual details.
DownloadRecord library_entry(const QString& title, const QString& url, const QString& path,
                             const QString& saved_at = QStringLiteral("2026-12-16 10:00:00"));

} // namespace vexlo::test
