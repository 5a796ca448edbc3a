/*
 * Shows which programs the engine folders lack and installs them one after another, with a row for
 * each tool and one bar for the whole run. _read_plan() has a worker make the plan, and
 * _show_plan() lists it in rows. set_up_now() then walks the rows by `current_`: _start_step()
 * starts a task, _follow() shows its progress, and _step_ended() records the result and moves on.
 * Past the last row, _end_setup() reads the plan again to learn what is still missing. rows_,
 * current_, task_ and cancelled_ carry the run, and are used on the window thread only.
 */
#include "vexlo/ui/engine_window/setup_window.h"

#include "vexlo/core/platform/platform.h"
#include "vexlo/ui/background_call.h"
#include "vexlo/ui/theme/theme.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace vexlo {

namespace {

constexpr int PADDING = 18;

// "a, b and c".
QString spoken(const QStringList& items) {
    // No items give an empty string and one item gives itself; the code below needs at least two.
    if (items.size() < 2)
        return items.join(QString());
    // For ffmpeg, ffprobe and ffplay, the first two are joined as "ffmpeg, ffprobe" and the last
    // follows: "ffmpeg, ffprobe and ffplay".
    return QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.constLast();
}

// What the row says is missing, before where the tool comes from.
QString missing_text(SetupTool tool, const SetupPlan& plan) {
    switch (tool) {
    case SetupTool::YtDlp:
        return QStringLiteral("yt-dlp is missing.");
    case SetupTool::Ffmpeg: {
        // One install brings all of these programs, so the text tells a set that is missing whole
        // from one that is missing in part. With only ffprobe gone it begins "ffprobe is
        // missing;", and with two gone it uses "are".
        const QStringList together = engine_tool_names(SetupTool::Ffmpeg);
        QStringList missing;
        for (const QString& program : plan.missing_programs)
            if (together.contains(program))
                missing << program;
        return missing.size() == together.size()
                   ? QStringLiteral("%1 are missing; the three come together.").arg(setup_tool_name(tool))
                   : QStringLiteral("%1 %2 missing; %3 come together.")
                         .arg(spoken(missing),
                              missing.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                              setup_tool_name(tool));
    }
    case SetupTool::Deno: {
        // The plan gives the reason as a piece of a sentence, which is made into a whole one here.
        // Only a leading "the " gets a capital; a reason that starts with a program's name keeps
        // its spelling.
        QString reason = plan.deno_reason;
        if (reason.startsWith(QLatin1String("the ")))
            reason[0] = QLatin1Char('T');
        return reason + QLatin1Char('.');
    }
    }
    // Reached only by a value outside the cases above, each of which returns.
    return QString();
}

// Makes a label whose text can be selected and which takes the tab focus, so that results and
// messages can be copied and reached from the keyboard.
ThemedLabel* captioned_label(StyleName style, const QString& name, const QString& caption,
                             const QString& text, int wrap) {
    auto* label = new ThemedLabel(style, text, wrap);
    label->setObjectName(name);
    label->set_caption(caption);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::TabFocus);
    return label;
}

} // namespace

// `commands` is kept by reference and must outlive the window.
SetupWindow::SetupWindow(QWidget* owner, EngineCommands& commands, const QString& app_root,
                         const QString& data_root, const ThemeColors& profile)
    : QWidget(owner, Qt::Window), commands_(commands), app_root_(app_root), data_root_(data_root) {
    setObjectName(QStringLiteral("setup_window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Set up Vexlo"));
    // Cut to the screen; a window smaller than its rows need scrolls (the rows keep their lines).
    fit_to_screen(this, QSize(680, 560), QSize(480, 320));
    // Kept in a member because _fit_rows() measures this panel's layout each time the status
    // changes.
    shell_ = themed_window_shell(this, QColor(profile.value(QStringLiteral("bg"))), true);
    _build(shell_);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    // False because no set-up has run yet: the answer fills the rows. Until then the window says
    // it is looking, and "Set up now" is off for want of a plan.
    _read_plan(false);
}

// Covers a window destroyed without being closed, such as when its owner is deleted.
SetupWindow::~SetupWindow() {
    if (task_)
        task_->cancel();
}

void SetupWindow::_build(ThemedPanel* shell) {
    auto* rows = new QVBoxLayout(shell);
    rows->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
    rows->setSpacing(12);

    auto* card = new ThemedPanel(StyleName::Card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
    column->setSpacing(8);
    column->addWidget(new ThemedLabel(StyleName::CardTitle, QStringLiteral("What Vexlo needs")));
    intro_label = captioned_label(StyleName::Muted, QStringLiteral("setup_intro_label"),
                                  QStringLiteral("What is missing"),
                                  QStringLiteral("Looking at the engine folders..."), WRAP_WIDTH);
    column->addWidget(intro_label);
    // Left empty here; _list() fills it from the plan and empties it again before each new
    // listing.
    rows_column_ = new QVBoxLayout;
    rows_column_->setSpacing(6);
    column->addLayout(rows_column_);
    rows->addWidget(card);

    auto* progress_card = new ThemedPanel(StyleName::Card);
    auto* progress_column = new QVBoxLayout(progress_card);
    progress_column->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
    progress_column->setSpacing(8);
    status_label = captioned_label(StyleName::Muted, QStringLiteral("setup_status_label"),
                                   QStringLiteral("Set-up status"), QString(), WRAP_WIDTH);
    progress_column->addWidget(status_label);
    progress_bar = new QProgressBar;
    progress_bar->setObjectName(QStringLiteral("setup_progress_bar"));
    progress_bar->setAccessibleName(QStringLiteral("Set-up progress"));
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress_bar->setFixedHeight(14);
    Theme::instance().style_widget(progress_bar, StyleName::Progress);
    progress_column->addWidget(progress_bar);
    rows->addWidget(progress_card);
    rows->addStretch(1);

    const QList<PopupButton> buttons{
        {StyleName::Accent, QStringLiteral("Set up now"), "setup_button", &setup_button,
         [this] { set_up_now(); }},
        {StyleName::Ghost, QStringLiteral("Cancel set-up"), "cancel_setup_button", &cancel_button,
         [this] { cancel_setup(); }},
        {StyleName::Ghost, QStringLiteral("Not now"), "not_now_button", &close_button, [this] { close(); }},
    };
    auto* button_row = new QHBoxLayout;
    button_row->setSpacing(10);
    for (ThemedButton* button :
         make_popup_buttons(buttons, this, [this](const std::function<void()>& action) { _run(action); }))
        button_row->addWidget(button);
    button_row->addStretch(1);
    rows->addLayout(button_row);
    // Needs all three buttons to exist. No plan is there yet, so only "Not now" can be pressed.
    _refresh_buttons();
}

// `after_setup` travels with the read, so the answer knows whether to fill the rows or to sum up a
// set-up that has ended.
void SetupWindow::_read_plan(bool after_setup) {
    // Only the answer to the latest read is shown.
    const quint64 read = ++plan_read_;
    // The worker gets its own copies of the folders and the data folder and does not touch the
    // window.
    const EngineFolders folders = commands_.engine_folders();
    const QString data_root = data_root_;
    run_in_background<SetupPlan>(
        this,
        [folders, data_root] {
            // Asking yt-dlp and deno their versions yields to the window's first drawing.
            platform::lower_this_thread_priority();
            return plan_setup(folders, data_root);
        },
        [this, read, after_setup](const BackgroundOutcome<SetupPlan>& outcome) {
            if (read != plan_read_)
                return;
            // Has to be set before _show_plan(), whose _refresh_buttons() asks plan_shown() before
            // it turns "Set up now" on.
            plan_shown_ = read;
            _run([&] { _show_plan(outcome.get(), after_setup); });
        });
}

void SetupWindow::_show_plan(const SetupPlan& plan, bool after_setup) {
    // Stored in both cases: the next press of "Set up now" works from it.
    plan_ = plan;
    if (after_setup) {
        // The rows keep the results; the plan is what another "Set up now" would install.
        const QString ended =
            cancelled_ ? QStringLiteral("Set-up cancelled") : QStringLiteral("Set-up finished");
        QString summary;
        if (plan.empty()) {
            summary = ended + QStringLiteral(": everything Vexlo needs is in place.");
        } else {
            QStringList names;
            for (SetupTool tool : plan.tools)
                names << setup_tool_name(tool);
            // "is" fits one single program; the ffmpeg entry stands for three, so it takes "are"
            // even when alone. With only deno left the text says "is", with deno and yt-dlp "are".
            // constFirst() needs a tool in the list, which the empty case above ensures.
            summary = QStringLiteral("%1: %2 %3 still missing. Press \"Set up now\" to try again.")
                          .arg(ended, names.join(QStringLiteral("; ")),
                               names.size() == 1 && plan.tools.constFirst() != SetupTool::Ffmpeg
                                   ? QStringLiteral("is")
                                   : QStringLiteral("are"));
        }
        _set_status(summary);
        // Makes _refresh_buttons() name the last button "Close", and makes the next set_up_now()
        // list the rows afresh.
        finished_ = true;
        // Comes before the focus is moved, because a disabled button cannot take it and "Set up
        // now" was off until this plan arrived.
        _refresh_buttons();
        // The keyboard's next step: trying again, or closing.
        (plan.empty() ? close_button : setup_button)->setFocus(Qt::OtherFocusReason);
        // Sent last, when the plan, the status and the buttons already agree, so a receiver sees
        // the finished state.
        emit setup_finished(summary);
        return;
    }
    _list(plan);
    _refresh_buttons();
    // The focus moves to "Set up now" only if nobody has it or it sits on the close button, the
    // one button usable while the plan was read. A user who has moved to a label keeps their
    // place.
    if (!plan.empty() && (!focusWidget() || focusWidget() == close_button))
        setup_button->setFocus(Qt::OtherFocusReason);
}

void SetupWindow::_list(const SetupPlan& plan) {
    // Deleting a label also takes it out of the layout, so only spacing is left to remove. The
    // rows hold plain pointers, so the list is cleared straight after.
    for (const Row& row : std::as_const(rows_)) {
        delete row.title;
        delete row.origin;
        delete row.result;
    }
    rows_.clear();
    // The spacing items between the rows go with them.
    while (QLayoutItem* item = rows_column_->takeAt(0))
        delete item;
    const QString user_engine = QDir::toNativeSeparators(commands_.engine_folders().user_engine);
    // With no rows there is nothing to run, and set_up_now() refuses an empty plan as well.
    if (plan.empty()) {
        intro_label->set_text(
            QStringLiteral("Everything Vexlo needs is in place: yt-dlp, ffmpeg, ffprobe and "
                           "ffplay are in the engine folders."));
        _set_status(QStringLiteral("Nothing to set up. Tools > \"Update yt-dlp...\" updates the programs in "
                                   "use."));
        return;
    }
    intro_label->set_text(
        QStringLiteral("Vexlo runs these programs to preview and download. \"Set up now\" "
                       "installs each into your own engine folder, %1, and checks it before "
                       "it is put in place.")
            .arg(user_engine));
    // The rows follow the plan's order, which is therefore the order of the installs.
    for (SetupTool tool : plan.tools) {
        const QString name = setup_tool_name(tool);
        Row row{tool, new ThemedLabel(StyleName::CardTitle, name), nullptr, nullptr};
        row.origin = captioned_label(
            StyleName::Muted, QStringLiteral("setup_origin_") + install_tool_name(tool), name,
            missing_text(tool, plan) + QLatin1Char('\n') + setup_tool_origin(tool, app_root_), WRAP_WIDTH);
        row.result = captioned_label(
            StyleName::Card, QStringLiteral("setup_result_") + install_tool_name(tool),
            name + QStringLiteral(": result"), QStringLiteral("Not installed yet."), WRAP_WIDTH);
        rows_column_->addSpacing(4);
        rows_column_->addWidget(row.title);
        rows_column_->addWidget(row.origin);
        rows_column_->addWidget(row.result);
        // Shown at once, because a layout leaves hidden widgets out of its size: the _set_status()
        // below measures the page and would miss rows that Qt had yet to show.
        for (QWidget* shown : {static_cast<QWidget*>(row.title), static_cast<QWidget*>(row.origin),
                               static_cast<QWidget*>(row.result)})
            shown->show();
        rows_ << row;
    }
    // Set after the rows are in place, so that the window is fitted to them too.
    _set_status(
        QStringLiteral("Press \"Set up now\" to install %1, or \"Not now\" to leave the engine folders "
                       "as they are.")
            .arg(rows_.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")));
}

void SetupWindow::_fit_rows() {
    // A top-level window does not grow for the height its wrapped lines need at its width: it is
    // made as tall as they are after each change of a text (a result or the status may take more
    // lines than the line it replaces), as far as the screen's free area allows; past that the
    // page scrolls.
    QLayout* rows = shell_ ? shell_->layout() : nullptr;
    if (!rows)
        return;
    // Measured in the fonts they are drawn in, with the layouts inside brought up to date.
    for (QWidget* child : findChildren<QWidget*>())
        child->ensurePolished();
    // Layout changes wait as posted events. Delivering them now makes the sizes below include the
    // text that was just set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    rows->activate();
    // Wrapped text needs more height the narrower it is, so the height for the present width is
    // asked for where the layout can tell it, and the larger of the two answers counts.
    const int needed = std::max(rows->hasHeightForWidth() ? rows->totalHeightForWidth(width()) : 0,
                                rows->totalSizeHint().height());
    int room = needed;
    // The free area also has to hold the window's frame. With 1040 free and a frame 30 taller than
    // the content, 1010 are left: a page that needs 1200 gets 1010 and scrolls. Without a screen
    // there is no limit.
    if (const QScreen* shown_on = screen())
        room = shown_on->availableGeometry().height() - (frameGeometry().height() - height());
    const int wanted = std::min(needed, room);
    // The window only grows: a shorter text does not shrink it, and a height the user has made
    // larger is kept.
    if (wanted > height())
        resize(width(), wanted);
}

QList<SetupTool> SetupWindow::listed_tools() const {
    QList<SetupTool> tools;
    for (const Row& row : rows_)
        tools << row.tool;
    return tools;
}

// Null when the tool is not listed. The label is deleted when the rows are listed again, so the
// pointer should not be kept.
ThemedLabel* SetupWindow::origin_label(SetupTool tool) const {
    for (const Row& row : rows_)
        if (row.tool == tool)
            return row.origin;
    return nullptr;
}

ThemedLabel* SetupWindow::result_label(SetupTool tool) const {
    for (const Row& row : rows_)
        if (row.tool == tool)
            return row.result;
    return nullptr;
}

// Starts a run over the listed rows. It does nothing while a step runs, before a plan has been
// read, while a newer read is pending or when nothing is missing.
void SetupWindow::set_up_now() {
    if (task_ || !plan_ || !plan_shown() || plan_->empty())
        return;
    // No step runs here, so a yes means the engine window is changing the same per-user folder.
    if (commands_.engine_install_running()) {
        _set_status(
            QStringLiteral("The yt-dlp engine window is installing into your engine folder; press \"Set "
                           "up now\" again when it has ended."));
        return;
    }
    // After a set-up, the rows show its results: another one lists what is still missing first.
    if (finished_)
        _list(*plan_);
    // Clears what the last run left behind. If cancelled_ stayed true, the first step to end would
    // stop the new run.
    finished_ = false;
    cancelled_ = false;
    current_ = 0;
    progress_bar->setValue(0);
    for (const Row& row : std::as_const(rows_))
        row.result->set_text(QStringLiteral("Waiting."));
    _start_step();
}

void SetupWindow::cancel_setup() {
    if (!task_)
        return;
    // Set besides cancelling the task, so the run stops even when this step still ends well:
    // _step_ended() looks at the flag before it starts another.
    cancelled_ = true;
    task_->cancel();
    _set_status(QStringLiteral("Cancelling..."));
}

// Starts the install of row `current_`, or ends the run when the index has passed the last row.
void SetupWindow::_start_step() {
    if (current_ >= rows_.size()) {
        _end_setup();
        return;
    }
    const Row& row = rows_.at(current_);
    _set_status(QStringLiteral("Setting up %1 (%2 of %3)...")
                    .arg(setup_tool_name(row.tool))
                    .arg(current_ + 1)
                    .arg(rows_.size()));
    row.result->set_text(QStringLiteral("Starting..."));
    task_ = start_setup_step(row.tool, app_root_, commands_.engine_folders().user_engine);
    // Comes after task_ is set, so that "Set up now" goes off and "Cancel set-up" comes on.
    _refresh_buttons();
    // The task's changes come back to this window as calls on the window thread; a burst of
    // progress makes one call.
    const WindowThreadRelay relay(this);
    // Made anew for each step, so a call still waiting from the step before cannot hold back the
    // first one of this step.
    auto due = std::make_shared<std::atomic<bool>>(false);
    SetupWindow* window = this; // used only on the window thread, once the relay found it there
    // Weak, because the task holds its listener: a strong pointer in there would keep the task
    // alive through itself. expired() is asked as well, since a task that is gone locks to null
    // and would equal an empty task_.
    const std::weak_ptr<UpdateTask> task = task_;
    task_->set_listener([relay, due, window, task] {
        if (due->exchange(true))
            return;
        relay.post([due, window, task] {
            due->store(false);
            // A late call of a task that has ended (the next one runs by then) changes nothing.
            if (!task.expired() && window->task_ == task.lock())
                window->_run([window] { window->_follow(); });
        });
    });
}

void SetupWindow::_follow() {
    if (!task_)
        return;
    const UpdateTask::Snapshot state = task_->snapshot();
    // `current_` is a valid index while a task is set: it moves on only in _step_ended(), after
    // the task has been released.
    const Row& row = rows_.at(current_);
    // One bar for the whole set-up: each install has an equal share of it.
    int share = 0;
    if (state.result)
        share = 100;
    else if (state.step == UpdateStep::Download && state.total > 0)
        share = static_cast<int>(state.received * 100 / state.total);
    // With three rows, the second one (`current_` 1) at half of its download gives (1 * 100 + 50)
    // / 3 = 50.
    progress_bar->setValue(static_cast<int>((current_ * 100 + share) / rows_.size()));
    if (state.result) {
        // Released before _step_ended(), which may put the next step's task into task_; a reset
        // afterwards would throw that one away.
        task_.reset();
        _step_ended(*state.result);
        return;
    }
    // After a cancel the row keeps its last step, while the status line says "Cancelling...".
    if (!task_->cancelled())
        row.result->set_text(update_step_text(state.step, install_tool_name(row.tool)) +
                             QStringLiteral("..."));
}

// Records how a step ended and moves on. A failed step does not stop the run: its message stays in
// its row and the next tool is tried.
void SetupWindow::_step_ended(const UpdateResult& result) {
    const Row& row = rows_.at(current_);
    row.result->set_text(result.message);
    emit step_finished(QStringLiteral("%1: %2").arg(setup_tool_name(row.tool), result.message));
    // Done after each good step and not at the end, so a tool that is in place is used even if a
    // later step fails or is cancelled.
    if (result.ok)
        commands_.refresh_engine_tools();
    // Moves only now, since `row` and the messages above belong to the step that has ended.
    ++current_;
    if (cancelled_ || result.cancelled) {
        // The task can report a cancel by itself, so the flag is brought into line for the
        // summary, which then says "Set-up cancelled".
        cancelled_ = true;
        for (qsizetype later = current_; later < rows_.size(); ++later)
            rows_.at(later).result->set_text(QStringLiteral("Not installed: the set-up was cancelled."));
        // Jumps past the last row. With three rows and a cancel in the first, rows 1 and 2 get the
        // text above, `current_` becomes 3 and _start_step() ends the run.
        current_ = rows_.size();
    }
    _start_step();
}

void SetupWindow::_end_setup() {
    // A cancelled run leaves the bar where it stopped; any other fills it, as every row has had
    // its turn, failed ones included.
    if (!cancelled_)
        progress_bar->setValue(100);
    _set_status(QStringLiteral("Looking at the engine folders again..."));
    // What the set-up left missing is read from the folders, not from the results.
    _read_plan(true);
    // Follows _read_plan(), so a new read is pending and "Set up now" stays off until _show_plan()
    // has the answer.
    _refresh_buttons();
}

void SetupWindow::_refresh_buttons() {
    const bool running = task_ != nullptr;
    setup_button->setEnabled(!running && plan_ && plan_shown() && !plan_->empty());
    cancel_button->setEnabled(running);
    const QString caption = finished_ ? QStringLiteral("Close") : QStringLiteral("Not now");
    // Touched only when the wording changes; the accessible name goes with the text so that a
    // screen reader says what is shown.
    if (close_button->text() != caption) {
        close_button->setText(caption);
        close_button->setAccessibleName(caption);
    }
}

QString SetupWindow::status_text() const {
    return status_label->text();
}

void SetupWindow::_set_status(const QString& text) {
    status_label->set_text(text);
    // The new status may wrap to more lines than the old one. Row texts set just before this call
    // are measured along with it.
    _fit_rows();
}

void SetupWindow::closeEvent(QCloseEvent* event) {
    if (task_) {
        // Stops the run as well as the step: should the result still arrive before the window is
        // deleted, _step_ended() starts no further install.
        cancelled_ = true;
        task_->cancel();
    }
    event->accept();
}

// Button actions, plan answers and task calls pass through here, so guarded() runs them all under
// the same name.
void SetupWindow::_run(const std::function<void()>& action) {
    commands_.guarded(QStringLiteral("The set-up window"), action);
}

} // namespace vexlo
