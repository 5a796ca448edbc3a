#pragma once

#include "vexlo/core/engine/engine_setup.h"
#include "vexlo/core/engine/engine_update.h"
#include "vexlo/core/profile_themes.h"
#include "vexlo/ui/theme/themed_widgets.h"
#include "vexlo/ui/window_commands.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vexlo {

// The "Set up Vexlo" window: what the engine folders lack for a first preview and download
// (yt-dlp, ffmpeg with ffprobe and ffplay, deno when that yt-dlp needs it), where each comes from
// and how it is checked, and "Set up now", which installs each into the per-user engine folder in
// turn with one progress bar and each result in its own line. A failed install does not stop the
// ones after it: each tool stands alone, and the user gets every tool that could be had. Nothing
// here waits on the network, the disk or a child process: workers do that and report back to the
// window thread.
class SetupWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int WRAP_WIDTH = 520;

    // Builds the window over `owner` for the program in `app_root` and the data folder `data_root`,
    // in the colours of `profile`; it acts through `commands`. It reads what is missing at once
    // (on a worker).
    SetupWindow(QWidget* owner, EngineCommands& commands, const QString& app_root, const QString& data_root,
                const ThemeColors& profile);
    ~SetupWindow() override;

    // "Set up now": installs the plan's tools one after another (nothing while the plan is being
    // read, is empty, or a set-up runs).
    void set_up_now();
    // Stops the set-up that runs: the install under way is cancelled and the rest are not started.
    void cancel_setup();

    // Whether the plan shown is the one read last (no read is pending).
    bool plan_shown() const { return plan_shown_ == plan_read_; }
    // The plan shown; empty before the first read ends.
    const std::optional<SetupPlan>& plan() const { return plan_; }
    // Whether a set-up runs.
    bool busy() const { return task_ != nullptr; }
    // Whether a set-up ran to its end (or was cancelled) since the window opened.
    bool finished() const { return finished_; }
    // The tools listed, in order, and the line of each: where it comes from, then its result.
    QList<SetupTool> listed_tools() const;
    ThemedLabel* origin_label(SetupTool tool) const;
    ThemedLabel* result_label(SetupTool tool) const;
    QString status_text() const;

    ThemedLabel* intro_label = nullptr;
    ThemedLabel* status_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* setup_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* close_button = nullptr; // "Not now"; "Close" once a set-up ended

signals:
    // One tool's install ended: "<tool>: <its result>".
    void step_finished(const QString& line);
    // The set-up ended: what is in place now, or what is still missing.
    void setup_finished(const QString& summary);

protected:
    // Closing during a set-up cancels it; the install under way removes its new files.
    void closeEvent(QCloseEvent* event) override;

private:
    struct Row {
        SetupTool tool;
        ThemedLabel* title = nullptr; // the tool's name
        ThemedLabel* origin = nullptr;
        ThemedLabel* result = nullptr;
    };
    void _build(ThemedPanel* shell);
    ThemedPanel* shell_ = nullptr; // the scrolled page the rows are laid out on
    // Reads the plan again (on a worker); `after_setup`: to tell what a set-up left missing.
    void _read_plan(bool after_setup);
    void _show_plan(const SetupPlan& plan, bool after_setup);
    void _list(const SetupPlan& plan);
    void _fit_rows();
    void _start_step();
    void _follow();
    void _step_ended(const UpdateResult& result);
    void _end_setup();
    void _refresh_buttons();
    void _set_status(const QString& text);
    void _run(const std::function<void()>& action);

    EngineCommands& commands_;
    QString app_root_;
    QString data_root_;
    QVBoxLayout* rows_column_ = nullptr;
    QList<Row> rows_;
    std::optional<SetupPlan> plan_;
    std::shared_ptr<UpdateTask> task_;
    qsizetype current_ = 0; // the row whose install runs
    bool cancelled_ = false;
    bool finished_ = false;
    quint64 plan_read_ = 0;  // reads started
    quint64 plan_shown_ = 0; // the read whose answer is shown
};

} // namespace vexlo
