#pragma once

#include "vexlo/core/engine/engine_events.h"
#include "vexlo/core/profile_themes.h"
#include "vexlo/ui/window_commands.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace vexlo {

class SetupWindow;
class YtDlpController;

// The yt-dlp engine's commands: the engine folders and their choices, taking the tools again after
// an update, the check at start-up, the "yt-dlp engine" window and the "Set up Vexlo" window.
class EngineController : public QObject, public EngineCommands {
    Q_OBJECT
public:
    // The engine of `controller`: the program in `app_root` with its engine folder `engine_dir`,
    // the data folder `data_root` (which holds the per-user engine folder); notices go to `queue`
    // as "log" records; `guard` runs the window's commands.
    EngineController(YtDlpController& controller, CommandGuard& guard, QString app_root, QString engine_dir,
                     QString data_root, EventQueuePtr queue, QObject* parent = nullptr);
    // The windows act through the controller: they go with it.
    ~EngineController() override;

    void guarded(const QString& what, const std::function<void()>& body) override;
    // The application's engine folder and the per-user one in the data folder.
    EngineFolders engine_folders() const override;
    // The engine's own choices ("engine.json" in the data folder).
    EngineOptions engine_options() const override;
    void save_engine_options(const EngineOptions& options) override;
    // Takes the tools from the engine folders again, after an update changed the per-user one.
    void refresh_engine_tools() override;
    // The engine window's install, update or swap, or the set-up's install.
    bool engine_install_running() const override;

    // Start-up: posts a notice when the yt-dlp in use is old, and with the user's consent checks
    // for a newer one. Runs on a worker, unless the versions are remembered and nothing is asked.
    void start_engine_check();

    // Builds the engine window over `owner` in the colours of `profile`, or builds it afresh when
    // it is open, and shows it with the focus on its first button.
    QWidget* open_window(QWidget* owner, const ThemeColors& profile);
    // The open engine window (null when closed).
    QWidget* window() const { return window_; }

    // The programs every preview and download needs that the engine folders lack (base names;
    // looks at files only).
    QStringList missing_programs() const;
    // Builds the "Set up Vexlo" window over `owner` in the colours of `profile` and shows it; when
    // it is open, it is brought to the front as it is (a set-up that runs goes on).
    SetupWindow* open_setup_window(QWidget* owner, const ThemeColors& profile);
    // The open set-up window (null when closed).
    SetupWindow* setup_window() const;

private:
    YtDlpController& controller_;
    CommandGuard& guard_;
    QString app_root_;
    QString engine_dir_;
    QString data_root_;
    EventQueuePtr queue_;
    QPointer<QWidget> window_;
    QPointer<QWidget> setup_window_; // a SetupWindow
};

} // namespace vexlo
