#pragma once

#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/engine/engine_update.h"
#include "vexlo/core/profile_themes.h"
#include "vexlo/ui/theme/themed_widgets.h"
#include "vexlo/ui/window_commands.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QProgressBar;
class QPushButton;

namespace vexlo {

struct EngineTools;

// The "yt-dlp engine" window: which yt-dlp and ffmpeg run and how old they are, whether a
// JavaScript runtime is there, and the installs of yt-dlp, ffmpeg and deno into the per-user
// engine folder. Nothing
// here waits on the network, the disk or a child process: workers do that and report back to the
// window thread (background_call.h).
class EngineWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int WRAP_WIDTH = 560;

    // Builds the window over `owner` for the yt-dlp of `tools` (read at each use), the program in `app_root`
    // and the data folder `data_root`, in the colours of `profile`; it acts through `commands`.
    EngineWindow(QWidget* owner, EngineCommands& commands, const EngineTools& tools, const QString& app_root,
                 const QString& data_root, const ThemeColors& profile);
    ~EngineWindow() override;

    // Reads the programs' paths and versions again (on a worker).
    void refresh_facts();
    void check_for_updates();
    void update_now();
    void use_previous_version();
    // Installs deno (or a newer one) into the per-user engine folder.
    void install_deno();
    // Swaps the per-user deno and the one it replaced.
    void use_previous_deno();
    // Installs yt-dlp's FFmpeg build (ffmpeg, ffprobe, ffplay) into the per-user engine folder.
    void install_ffmpeg();
    // Swaps the per-user ffmpeg set and the one it replaced.
    void use_previous_ffmpeg();
    void cancel_update();

    // Whether a check, update or swap runs.
    bool busy() const { return task_ != nullptr; }
    // Whether an update or a swap runs (they change the per-user engine folder; a check does not).
    bool installing() const { return task_ != nullptr && task_installs_; }
    // Whether the facts shown are the ones read last (no read is pending).
    bool facts_shown() const { return facts_shown_ == facts_read_; }
    QString status_text() const;
    // The task that runs, for tests; empty when none does.
    std::shared_ptr<UpdateTask> running_task() const { return task_; }

    ThemedLabel* yt_dlp_label = nullptr;
    ThemedLabel* ffmpeg_label = nullptr;
    QPushButton* ffmpeg_button = nullptr; // "Install ffmpeg", or "Update ffmpeg" when one is there
    QPushButton* previous_ffmpeg_button = nullptr;
    ThemedLabel* ffmpeg_note_label = nullptr;
    ThemedLabel* js_label = nullptr;
    ThemedLabel* status_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QCheckBox* startup_check = nullptr;
    QPushButton* check_button = nullptr;
    QPushButton* update_button = nullptr;
    QPushButton* previous_button = nullptr;
    QPushButton* deno_button = nullptr; // "Install deno", or "Update deno" when one is there
    QPushButton* previous_deno_button = nullptr;
    ThemedLabel* deno_note_label = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* close_button = nullptr;

protected:
    // Closing during an update cancels it; the worker removes its new file.
    void closeEvent(QCloseEvent* event) override;

private:
    void _build(ThemedPanel* shell);
    void _follow();
    void _show_facts(const EngineFacts& facts);
    // What a task does: looks for a release, downloads and installs one (its progress shown from
    // an empty bar), or swaps in the kept previous program. The last two change the tools in use.
    enum class TaskKind { Check, Download, Swap };
    // Starts the task `begin` makes, on `tool` ("yt-dlp", "deno" or "ffmpeg"), unless one is running.
    void _start(const QString& tool, TaskKind kind, const QString& status,
                const std::function<std::shared_ptr<UpdateTask>()>& begin);
    void _finished(const UpdateResult& result);
    void _refresh_buttons();
    void _set_status(const QString& text);
    void _run(const std::function<void()>& action);

    EngineCommands& commands_;
    const EngineTools& tools_; // read at each use: an update changes the yt-dlp in use
    QString app_root_;
    QString data_root_;
    std::shared_ptr<UpdateTask> task_;
    bool task_installs_ = false; // an update or a swap: the tools in use change when it ends well
    QString task_tool_;          // the program the task works on: "yt-dlp", "deno" or "ffmpeg"
    quint64 facts_read_ = 0;     // reads started
    quint64 facts_shown_ = 0;    // the read whose answer is shown
};

} // namespace vexlo
