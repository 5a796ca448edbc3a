#pragma once

#include "vexlo/core/store/models.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/widgets/bound_text.h"
#include "vexlo/widgets/dialogs.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace vexlo {

class WrappedLabel;

// Where the launcher takes its folders and dialogs from. A normal start uses the defaults; tests
// point the folders elsewhere and script the dialogs.
struct StartupOptions {
    QString app_root;    // empty: the application folder rule of the main program
    QString program_dir; // the folder of the running launcher; empty: its real folder
    std::shared_ptr<Dialogs> dialogs;
};

// The launcher's one window: starts the main program, opens the console, opens the downloads.
class StartupApp : public QMainWindow {
    Q_OBJECT
public:
    explicit StartupApp(const StartupOptions& options = {});

    void launch_main_app();
    void open_cli();
    void open_downloads_folder();

    // The folder the actions and the info card use: the saved one, else the default.
    QString download_folder() const;

    // Builds a StartupApp and runs its event loop until the window closes. `started` runs once
    // the window is shown.
    static int launch(int argc, char** argv, const std::function<StartupOptions()>& options = {},
                      const std::function<void(StartupApp&)>& started = {});

    QString app_root;
    std::unique_ptr<AppStorage> storage;
    AppSettings settings;
    BoundText* status_var = nullptr;

    // Widgets tests and other code address; each also carries its name as object name.
    QPushButton* start_button = nullptr;
    QPushButton* cli_button = nullptr;
    QPushButton* downloads_button = nullptr;
    WrappedLabel* intro_label = nullptr;
    WrappedLabel* download_folder_label = nullptr;
    QLabel* status_label = nullptr;

private:
    void _configure_styles();
    void _build_ui();
    QWidget* _info_block(QWidget* parent, int column, const QString& title, const QString& value);
    // Runs a button's command; a hand-off that fails is shown in an error box.
    void _guarded(const std::function<void()>& command);

    QString program_dir_;
    std::shared_ptr<Dialogs> dialogs_;
};

// The launcher's entry point.
int startup(int argc, char** argv);

} // namespace vexlo
