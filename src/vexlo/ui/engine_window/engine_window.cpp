/*
 * Builds the engine window, reads on a worker which programs are in use, and runs one UpdateTask
 * at a time to check for, install or swap yt-dlp, ffmpeg and deno. A button's action passes
 * through _run() to a public method, which hands _start() a function that makes the task. The
 * task's listener then posts _follow() to the window thread, and _follow() reads a snapshot and
 * calls _finished() once a result is there. task_ is the shared state: while it is set, the
 * buttons that start work are off and _start() turns further calls away. After an install or swap
 * that ended well, the tools are taken again and the facts are read afresh.
 */
#include "vexlo/ui/engine_window/engine_window.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/deno_install.h"
#include "vexlo/core/engine/ffmpeg_install.h"
#include "vexlo/core/engine/js_runtime.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/ui/background_call.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/themed_widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace vexlo {

namespace {

constexpr int PADDING = 18;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

// Keeps references to `commands` and `tools`, so both must outlive the window; the two folder
// paths are copied.
EngineWindow::EngineWindow(QWidget* owner, EngineCommands& commands, const EngineTools& tools,
                           const QString& app_root, const QString& data_root, const ThemeColors& profile)
    : QWidget(owner, Qt::Window), commands_(commands), tools_(tools), app_root_(app_root),
      data_root_(data_root) {
    setObjectName(QStringLiteral("engine_window"));
    // close() also destroys the window, so a pointer kept elsewhere has to notice that, as a
    // QPointer does. Qt defers the deletion to the event loop, which lets the handler of the
    // "Close" button return to a window that still exists.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("yt-dlp engine"));
    fit_to_screen(this, QSize(720, 680), QSize(640, 520));
    // A long message (a failure naming two checksums) takes the lines it needs: the page scrolls.
    _build(themed_window_shell(this, QColor(profile.value(QStringLiteral("bg"))), true));

    // Escape goes through close(), so it cancels a running task in closeEvent() just as the
    // "Close" button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    // Comes after _build(), because the answer is written into labels and buttons made there.
    // Until it arrives the labels say "Reading...".
    refresh_facts();
}

// The window can also go without a closeEvent(), for instance when its owner is deleted, so a
// running task is cancelled here too.
EngineWindow::~EngineWindow() {
    if (task_)
        task_->cancel();
}

// The cards, labels and bar are made without a parent. Adding them to a layout installed on
// `shell`, or on a card inside it, gives them one, and they are deleted with the window.
void EngineWindow::_build(ThemedPanel* shell) {
    auto* rows = new QVBoxLayout(shell);
    rows->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
    rows->setSpacing(12);

    auto* facts_card = new ThemedPanel(StyleName::Card);
    auto* facts_column = new QVBoxLayout(facts_card);
    facts_column->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
    facts_column->setSpacing(8);
    facts_column->addWidget(new ThemedLabel(StyleName::CardTitle, QStringLiteral("Programs in use")));
    const auto fact_label = [&](const char* name, const QString& accessible) {
        auto* label = new ThemedLabel(StyleName::Muted, QStringLiteral("Reading..."), WRAP_WIDTH);
        label->setObjectName(QLatin1String(name));
        label->set_caption(accessible);
        // Selectable text lets a path or version be copied; the tab focus set next lets the
        // keyboard and a screen reader reach a label, which takes no focus by default.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setFocusPolicy(Qt::TabFocus);
        facts_column->addWidget(label);
        return label;
    };
    // A program's own buttons, in a row below its line.
    const auto tool_buttons = [&](const QList<PopupButton>& buttons) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        for (ThemedButton* button :
             make_popup_buttons(buttons, this, [this](const std::function<void()>& action) { _run(action); }))
            row->addWidget(button);
        row->addStretch(1);
        facts_column->addLayout(row);
    };
    yt_dlp_label = fact_label("yt_dlp_label", QStringLiteral("yt-dlp in use"));
    ffmpeg_label = fact_label("ffmpeg_label", QStringLiteral("ffmpeg in use"));
    // The caption follows what the engine folders hold now; _show_facts() sets it again after each
    // read, since an install can turn "Install" into "Update". Each entry also passes the address
    // of the member that receives its button, which _refresh_buttons() uses later.
    tool_buttons({
        {StyleName::Ghost, ffmpeg_button_caption(commands_.engine_folders()), "ffmpeg_button", &ffmpeg_button,
         [this] { install_ffmpeg(); }},
        {StyleName::Ghost, QStringLiteral("Use previous ffmpeg"), "previous_ffmpeg_button",
         &previous_ffmpeg_button, [this] { use_previous_ffmpeg(); }},
    });
    js_label = fact_label("js_runtime_label", QStringLiteral("JavaScript runtime"));
    tool_buttons({
        {StyleName::Ghost, deno_button_caption(commands_.engine_folders()), "deno_button", &deno_button,
         [this] { install_deno(); }},
        {StyleName::Ghost, QStringLiteral("Use previous deno"), "previous_deno_button", &previous_deno_button,
         [this] { use_previous_deno(); }},
    });
    rows->addWidget(facts_card);

    auto* update_card = new ThemedPanel(StyleName::Card);
    auto* update_column = new QVBoxLayout(update_card);
    update_column->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
    update_column->setSpacing(8);
    update_column->addWidget(new ThemedLabel(StyleName::CardTitle, QStringLiteral("Update")));
    status_label =
        new ThemedLabel(StyleName::Muted,
                        QStringLiteral("Updates come from the yt-dlp project's releases and go into "
                                       "your own engine folder."),
                        WRAP_WIDTH);
    status_label->setObjectName(QStringLiteral("engine_status_label"));
    status_label->set_caption(QStringLiteral("Update status"));
    update_column->addWidget(status_label);
    progress_bar = new QProgressBar;
    progress_bar->setObjectName(QStringLiteral("engine_progress_bar"));
    progress_bar->setAccessibleName(QStringLiteral("Update progress"));
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress_bar->setFixedHeight(14);
    Theme::instance().style_widget(progress_bar, StyleName::Progress);
    update_column->addWidget(progress_bar);
    startup_check = new QCheckBox(QStringLiteral("Check for updates at start-up"));
    startup_check->setObjectName(QStringLiteral("startup_check"));
    startup_check->setAccessibleName(QStringLiteral("Check for updates at start-up"));
    // Set before the signal is connected, so showing the stored choice does not save it again.
    startup_check->setChecked(commands_.engine_options().check_at_startup);
    connect(startup_check, &QCheckBox::toggled, this, [this](bool on) {
        _run([this, on] {
            // The options are read afresh and only this one field is changed, so a choice saved
            // elsewhere since the window opened is kept.
            EngineOptions options = commands_.engine_options();
            options.check_at_startup = on;
            commands_.save_engine_options(options);
        });
    });
    update_column->addWidget(startup_check);
    const auto note_label = [&](const char* name, const QString& caption, const QString& text) {
        auto* label = new ThemedLabel(StyleName::Muted, text, WRAP_WIDTH);
        label->setObjectName(QLatin1String(name));
        label->set_caption(caption);
        update_column->addWidget(label);
        return label;
    };
    ffmpeg_note_label = note_label(
        "ffmpeg_note_label", QStringLiteral("About ffmpeg's builds"),
        QStringLiteral(
            "ffmpeg, ffprobe and ffplay come from yt-dlp's FFmpeg builds, under the GPL, into your "
            "own engine folder, with FFmpeg's licence beside them (%1). The builds are checked "
            "against the release's SHA-256 checksums; they are not signed.")
            .arg(FFMPEG_LICENSE_FILE));
    deno_note_label = note_label(
        "deno_note_label", QStringLiteral("About deno's releases"),
        QStringLiteral(
            "deno comes from the deno project's releases into your own engine folder. Its releases "
            "are checked against their published SHA-256 checksum; they are not signed."));
    rows->addWidget(update_card);
    rows->addStretch(1);

    const QList<PopupButton> buttons{
        {StyleName::Ghost, QStringLiteral("Check for updates"), "check_button", &check_button,
         [this] { check_for_updates(); }},
        {StyleName::Accent, QStringLiteral("Update now"), "update_button", &update_button,
         [this] { update_now(); }},
        {StyleName::Ghost, QStringLiteral("Use previous version"), "previous_button", &previous_button,
         [this] { use_previous_version(); }},
        {StyleName::Ghost, QStringLiteral("Cancel update"), "cancel_button", &cancel_button,
         [this] { cancel_update(); }},
        {StyleName::Ghost, QStringLiteral("Close"), "close_button", &close_button, [this] { close(); }},
    };
    auto* button_row = new QHBoxLayout;
    button_row->setSpacing(10);
    for (ThemedButton* button :
         make_popup_buttons(buttons, this, [this](const std::function<void()>& action) { _run(action); }))
        button_row->addWidget(button);
    rows->addLayout(button_row);
    // Has to come last: it uses the button members, which are null until both the tool rows and
    // the bottom row have been made.
    _refresh_buttons();
}

void EngineWindow::refresh_facts() {
    // Only the answer to the latest read is shown.
    const quint64 read = ++facts_read_;
    // Taken on the window thread and captured by value, as is the cache path, so the worker never
    // touches the window or `commands_`.
    const EngineFolders folders = commands_.engine_folders();
    const QString runtime_cache = js_runtime_version_cache_path(data_root_);
    run_in_background<EngineFacts>(
        this,
        [folders, runtime_cache] {
            // Starting yt-dlp and ffmpeg to ask their versions yields to the window's first drawing.
            platform::lower_this_thread_priority();
            return read_engine_facts(folders, runtime_cache);
        },
        [this, read](const BackgroundOutcome<EngineFacts>& outcome) {
            // Two reads may overlap. If read 1 answers after read 2 has started, facts_read_ is 2
            // and answer 1 is dropped; answer 2 finds its own number and is shown.
            if (read != facts_read_)
                return;
            facts_shown_ = read;
            // get() is called inside the guarded action, so an exception from it or from
            // _show_facts() reaches guarded() and not the event loop.
            _run([&] { _show_facts(outcome.get()); });
        });
}

// Writes one answer into the three fact labels and brings the ffmpeg and deno captions up to date
// with the folders.
void EngineWindow::_show_facts(const EngineFacts& facts) {
    QString yt_dlp = QStringLiteral("yt-dlp: %1\n").arg(native(facts.yt_dlp_path));
    if (!facts.yt_dlp_installed) {
        // Replaces the text begun above, path included: with nothing installed there is no path to
        // name.
        yt_dlp =
            QStringLiteral("yt-dlp: not installed. \"Update now\" installs it into your own engine folder.");
    } else if (facts.yt_dlp_version.isEmpty()) {
        yt_dlp += QStringLiteral("It does not run (no answer to --version).");
    } else {
        // The age is optional: a version that gives none is shown alone. An age of 12 gives
        // "Version ..., released 12 days ago."
        const std::optional<int> age = engine_age_days(facts.yt_dlp_version, QDate::currentDate());
        yt_dlp +=
            age ? QStringLiteral("Version %1, released %2 days ago.").arg(facts.yt_dlp_version).arg(*age)
                : QStringLiteral("Version %1.").arg(facts.yt_dlp_version);
    }
    yt_dlp_label->set_text(yt_dlp);
    const EngineFolders folders = commands_.engine_folders();
    const QString ffmpeg_caption = ffmpeg_button_caption(folders);
    ffmpeg_button->setText(ffmpeg_caption);
    // The accessible name is set apart from the text, so both change together; otherwise a screen
    // reader could still say "Install" on a button that shows "Update".
    ffmpeg_button->setAccessibleName(ffmpeg_caption);
    // Path and version go into one arg() call, which fills both places at once: a "%2" inside a
    // path stays as it is and is not taken for the version's place.
    ffmpeg_label->set_text(
        facts.ffmpeg_installed
            ? QStringLiteral("ffmpeg: %1\n%2")
                  .arg(native(facts.ffmpeg_path),
                       facts.ffmpeg_version.isEmpty()
                           ? QStringLiteral("It does not run.")
                           : QStringLiteral("Version %1.").arg(facts.ffmpeg_version))
            : QStringLiteral("ffmpeg: not installed. \"%1\" installs it into your own engine folder.")
                  .arg(ffmpeg_caption));
    const QString caption = deno_button_caption(folders);
    deno_button->setText(caption);
    deno_button->setAccessibleName(caption);
    js_label->set_text(js_runtime_text(facts.js_runtime, caption));
}

// A check leaves the engine folder alone, so _start() lets it run even while the set-up window
// installs. The yt-dlp to compare with is read from `tools_` when the task is made, so it is the
// one in use at that moment.
void EngineWindow::check_for_updates() {
    _start(install_tool_name(SetupTool::YtDlp), TaskKind::Check, QStringLiteral("Checking for updates..."),
           [this] { return check_for_update_async(release_channel(app_root_), tools_.yt_dlp); });
}

// Serves a first install as well as an update: the text for a missing yt-dlp sends the user to
// this button. It writes to the per-user folder, whichever yt-dlp is in use.
void EngineWindow::update_now() {
    _start(install_tool_name(SetupTool::YtDlp), TaskKind::Download, QStringLiteral("Updating yt-dlp..."),
           [this] {
               return install_update_async(release_channel(app_root_),
                                           commands_.engine_folders().user_engine);
           });
}

// A swap counts as an install for _start() and _finished(): it is refused while the set-up runs,
// and the tools are taken again when it ends well. It does not empty the bar at its start, as a
// download does.
void EngineWindow::use_previous_version() {
    _start(install_tool_name(SetupTool::YtDlp), TaskKind::Swap,
           QStringLiteral("Going back to the previous version..."),
           [this] { return use_previous_version_async(commands_.engine_folders().user_engine); });
}

void EngineWindow::install_deno() {
    _start(install_tool_name(SetupTool::Deno), TaskKind::Download, QStringLiteral("Installing deno..."),
           [this] {
               return install_deno_async(deno_release_channel(), commands_.engine_folders().user_engine);
           });
}

void EngineWindow::use_previous_deno() {
    _start(install_tool_name(SetupTool::Deno), TaskKind::Swap,
           QStringLiteral("Going back to the previous deno..."),
           [this] { return use_previous_deno_async(commands_.engine_folders().user_engine); });
}

void EngineWindow::install_ffmpeg() {
    _start(install_tool_name(SetupTool::Ffmpeg), TaskKind::Download, QStringLiteral("Installing ffmpeg..."),
           [this] {
               return install_ffmpeg_async(ffmpeg_release_channel(), commands_.engine_folders().user_engine);
           });
}

void EngineWindow::use_previous_ffmpeg() {
    _start(install_tool_name(SetupTool::Ffmpeg), TaskKind::Swap,
           QStringLiteral("Going back to the previous ffmpeg..."),
           [this] { return use_previous_ffmpeg_async(commands_.engine_folders().user_engine); });
}

// Only asks the task to stop. task_ stays set until its result comes through _follow(), so the
// buttons stay off and no second task can start while the first winds down.
void EngineWindow::cancel_update() {
    if (task_) {
        task_->cancel();
        _set_status(QStringLiteral("Cancelling..."));
    }
}

// Claims the window's single task slot. `begin` is called only when nothing stands in the way, so
// a call that is turned away creates no task.
void EngineWindow::_start(const QString& tool, TaskKind kind, const QString& status,
                          const std::function<std::shared_ptr<UpdateTask>()>& begin) {
    // One task at a time: the buttons are off while one runs, and any other call meanwhile does
    // nothing.
    if (task_)
        return;
    // With task_ empty, this window is not the one installing, so a yes here means the set-up
    // window. Two installs would otherwise write to the same per-user folder at once.
    if (kind != TaskKind::Check && commands_.engine_install_running()) {
        _set_status(
            QStringLiteral("\"Set up Vexlo\" is installing into your engine folder; try again when it "
                           "has ended."));
        return;
    }
    task_installs_ = kind != TaskKind::Check;
    task_tool_ = tool;
    if (kind == TaskKind::Download)
        progress_bar->setValue(0);
    // If `begin` throws, task_ stays empty and the status and buttons are still as they were, so
    // the user can try again.
    task_ = begin();
    _set_status(status);
    _refresh_buttons();
    // The task's changes come back to this window as calls on the window thread; a burst of
    // progress makes one call.
    const WindowThreadRelay relay(this);
    // Shared by the listener and the posted call, since either may outlive this function. It is
    // atomic because the listener may run on a worker while the window thread clears it.
    auto due = std::make_shared<std::atomic<bool>>(false);
    EngineWindow* window = this; // used only on the window thread, once the relay found it there
    task_->set_listener([relay, due, window] {
        // With three changes in quick succession, the first finds false and posts, and the other
        // two find true and return. Nothing is lost, because _follow() reads the newest snapshot
        // when it runs.
        if (due->exchange(true))
            return;
        relay.post([due, window] {
            // Cleared before _follow() and not after: a change that arrives while _follow() runs
            // then posts another call. Cleared afterwards, that change, perhaps the final result,
            // could go unseen.
            due->store(false);
            window->_run([window] { window->_follow(); });
        });
    });
}

void EngineWindow::_follow() {
    // A posted call can arrive when the result has already been handled; there is nothing left to
    // follow then.
    if (!task_)
        return;
    const UpdateTask::Snapshot state = task_->snapshot();
    // A total of 0 gives no percentage and must not be divided by. Multiplying first keeps the
    // fraction in whole numbers: 3,000,000 of 12,000,000 bytes gives 300,000,000 / 12,000,000 =
    // 25.
    if (state.step == UpdateStep::Download && state.total > 0)
        progress_bar->setValue(static_cast<int>(state.received * 100 / state.total));
    if (state.result) {
        // Released before _finished(), whose _refresh_buttons() reads task_ to decide whether work
        // is running. The result is still there, since `state` is this function's own copy.
        task_.reset();
        _finished(*state.result);
    } else if (!task_->cancelled() && task_installs_) {
        // A cancelled task keeps "Cancelling..." and a check keeps "Checking for updates..."; only
        // installs and swaps name their steps.
        _set_status(update_step_text(state.step, task_tool_) + QStringLiteral("..."));
    }
}

// Shows how a task ended. A check that went well changes only the status and the buttons; a
// failure of any kind also empties the bar.
void EngineWindow::_finished(const UpdateResult& result) {
    _set_status(result.message);
    if (result.ok && task_installs_) {
        // The bar is full only when the work ended at the install step; a good result from another
        // step leaves it empty.
        progress_bar->setValue(result.step == UpdateStep::Install ? 100 : 0);
        // The programs on disk may have changed, so the application takes its tools again and the
        // window reads paths, versions and captions anew.
        commands_.refresh_engine_tools();
        refresh_facts();
    } else if (!result.ok) {
        progress_bar->setValue(0);
    }
    _refresh_buttons();
}

void EngineWindow::_refresh_buttons() {
    const bool running = task_ != nullptr;
    check_button->setEnabled(!running);
    update_button->setEnabled(!running);
    previous_button->setEnabled(!running);
    deno_button->setEnabled(!running);
    previous_deno_button->setEnabled(!running);
    ffmpeg_button->setEnabled(!running);
    previous_ffmpeg_button->setEnabled(!running);
    // A check cannot be cancelled by this button, though closing the window cancels it.
    cancel_button->setEnabled(running && task_installs_);
}

QString EngineWindow::status_text() const {
    return status_label->text();
}

void EngineWindow::_set_status(const QString& text) {
    status_label->set_text(text);
}

// Accepts at once and does not wait for the task to stop, so closing never holds up the window
// thread.
void EngineWindow::closeEvent(QCloseEvent* event) {
    if (task_)
        task_->cancel();
    event->accept();
}

// Gives the window's button actions and posted calls one way through guarded(), under one name for
// its messages.
void EngineWindow::_run(const std::function<void()>& action) {
    commands_.guarded(QStringLiteral("The engine window"), action);
}

} // namespace vexlo
