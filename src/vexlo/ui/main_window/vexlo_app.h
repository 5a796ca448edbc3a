#pragma once

#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/download_manager.h"
#include "vexlo/core/engine/engine_events.h"
#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/platform/media_files.h"
#include "vexlo/core/profile_themes.h"
#include "vexlo/core/store/download_queue.h"
#include "vexlo/core/store/library.h"
#include "vexlo/core/store/models.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/main_window/main_texts.h"
#include "vexlo/ui/main_window/picture_cache.h"
#include "vexlo/ui/window_commands.h"
#include "vexlo/widgets/bound_text.h"
#include "vexlo/widgets/dialogs.h"

#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QTimer>

class QActionGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QAbstractScrollArea;

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace vexlo {

class HistoryList;
class WheelRouter;

// Where a window takes its folders and dialogs from. A normal start uses the defaults; tests
// point the folders elsewhere and script the dialogs.
struct AppOptions {
    QString app_root;   // empty: _project_root()
    QString engine_dir; // empty: the engine folder rule
    std::shared_ptr<Dialogs> dialogs;
    // At start-up, read the yt-dlp version in use (on a worker) and log a notice when it is old,
    // and open "Set up Vexlo" over the shown window when the engine folders lack a program every
    // preview and download needs; windows made for a test leave it out unless the test asks for it.
    bool engine_check_at_start = true;
};

// The widgets other code addresses (main_window_layout.cpp); each also carries its name as
// object name.
struct MainWidgets {
    QWidget* shell = nullptr;
    QWidget* sidebar = nullptr;
    QWidget* main = nullptr;
    QMenuBar* menu_bar = nullptr;
    QActionGroup* theme_actions = nullptr;
    QComboBox* theme_combo = nullptr;
    QLineEdit* url_entry = nullptr;
    QComboBox* format_combo = nullptr;
    QComboBox* resolution_combo = nullptr;
    QComboBox* speed_combo = nullptr;
    QLineEdit* destination_entry = nullptr;
    QPushButton* download_button = nullptr;
    QLabel* preview_thumb = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* stats_label = nullptr;
    QPlainTextEdit* log_text = nullptr;
    QWidget* history_host = nullptr;
    HistoryList* history_list = nullptr;
};

class CookieCommands;
class DownloadFlow;
class EngineController;
class EntryActions;
class EventPump;
class OptionsController;
class PreviewFlow;
class ProgressCard;
class QueueController;
class SaveWarnings;
class ThemeAnimator;
class UrlCommands;

// The main window: it builds the widgets, owns the core objects and the controllers that act on
// them, runs the event pump, and keeps the window's operations by name (most hand on to the
// controller that owns the behaviour).
class VexloApp : public QMainWindow, public virtual CommandGuard {
    Q_OBJECT
public:
    explicit VexloApp(const AppOptions& options = {});
    ~VexloApp() override;

    // ---- State. The window owns the widgets, texts and caches in their groups above, the
    // objects below and the controllers; others read them through these accessors.
    const QString& app_root() const { return app_root_; }
    const QString& engine_dir() const { return engine_dir_; }
    // The records the workers post; the window thread empties it.
    const EventQueuePtr& queue() const { return queue_; }
    AppStorage& storage() const { return *storage_; }
    const AppSettings& settings() const { return settings_; }
    // The download library: the history's entries with their ids, saved after every change.
    Library& library() const { return *library_; }
    YtDlpController& controller() const { return *controller_; }
    // The details of the link previewed last (empty before the first preview).
    const PreviewMetadata& preview_metadata() const;
    // The request of the download started last; kept after its job ends.
    const std::optional<DownloadRequest>& current_download() const { return downloads_->last_request(); }
    // Whether any download runs.
    bool download_in_progress() const { return downloads_->busy(); }
    // The downloads: the queue, the jobs that run and how many run at once.
    DownloadManager& downloads() const { return *downloads_; }
    // The pop-up windows that are open (null when closed).
    QWidget* library_window() const { return library_window_; }
    QWidget* player_window() const;
    QWidget* setup_window() const;

    const MainWidgets& ui() const { return ui_; }
    const BoundTexts& vars() const { return vars_; }
    // The preview picture and the decoded thumbnails and placeholders.
    PictureCache& images() { return images_; }
    // The wheel scopes: a turn over a panel scrolls its list.
    WheelRouter* wheel_router() const { return wheel_router_; }

    // ---- The event pump and the window's life.

    // One poll of the event queue (the pump, event_pump.h); schedules the next one.
    void poll_events();
    // Dispatches one record by its kind.
    void handle_event(const EngineEvent& event);
    // Saves the choices, stops the player, closes the pop-up windows and the main window.
    void on_close();
    // Runs a window command or handler; a failure ends it where it happened and is reported
    // (one box per poll at most).
    void guarded(const QString& what, const std::function<void()>& body) override;

    // ---- The saved choices and the sidebar (window_commands.cpp).

    // Writes the folder, format, resolution, speed, theme and link choices into the settings.
    void save_defaults(bool notify = true);
    void refresh_footer();
    void refresh_speed_options();
    void pick_destination();
    void refresh_dashboard_view();
    void open_download_directory();
    void open_app_data_directory();
    void open_engine_directory();
    void open_console();
    void show_help_overview();
    void show_about_dialog();
    // Tools > "Set up Vexlo...": opens the set-up window, or brings the open one to the front.
    void open_setup_window();
    // After a "Missing required tools" error: "Set up the missing tools now?" (once per poll of the
    // event queue at most), and the set-up window when the answer is yes. An open set-up window is
    // brought to the front instead.
    void offer_setup();

    // ---- Pictures, through `images()`. Sizes are width x height in pixels.
    static constexpr QSize PREVIEW_IMAGE_SIZE = PictureCache::PREVIEW_SIZE;
    static constexpr QSize HISTORY_IMAGE_SIZE = PictureCache::HISTORY_SIZE;
    QImage make_placeholder(QSize size, const QString& label, const QString& key = QString());
    std::optional<QImage> load_image(const QString& path, QSize size, const QString& key);
    void show_preview_placeholder(const QString& label);
    void show_preview_from_cache(const QString& force_path = QString());
    QImage history_thumbnail(const DownloadRecord& record);

    // ---- Theme profiles and the pulsing palette (ThemeAnimator, theme.h).
    static std::array<int, 3> _hex_to_rgb(const QString& color);
    static QString _rgb_to_hex(int red, int green, int blue);
    static QString _blend_color(const QString& start, const QString& end, double weight);
    void _apply_theme_palette(const ThemeColors& profile, double pulse);
    void _animate_theme();
    void _restart_theme_animation();
    const ThemeColors& _theme() const;
    void apply_theme(const QString& profile_name);
    void change_theme();
    void set_theme_profile(const QString& profile_name);

    // ---- The library (EntryActions, LibraryWindow, the dashboard list).

    // Builds the library window, or builds it afresh when it is open.
    void open_library_page();
    // Whether the entry matches a search query that is already trimmed and lower-cased.
    static bool _history_matches_query(const DownloadRecord& record, const QString& query);
    void copy_record_url(quint64 id, QWidget* parent);
    void remove_record_from_history(quint64 id, QWidget* parent);
    void delete_record_file(quint64 id, QWidget* parent);
    void find_record_file(quint64 id, QWidget* parent);
    void redownload_record(const DownloadRecord& record);
    void open_player_window(quint64 id);
    void export_downloads();
    void import_downloads();
    bool record_is_missing(const DownloadRecord& record) const;
    // Brings statuses in line with the disk and saves the history when one changed.
    bool sync_history_file_statuses(QList<bool>* missing = nullptr);
    void render_history();
    // The dashboard list follows the library's changes: one card at a time for an entry added,
    // removed or replaced (its file tested then), the whole list redrawn for the rest.
    void follow_library();
    void refresh_library_views();
    void register_mousewheel_scope(QWidget* scope, QAbstractScrollArea* list);

    // ---- The link, its preview and its download (UrlCommands, PreviewFlow, DownloadFlow).
    QString clipboard_url() const;
    bool use_clipboard_url(bool auto_preview = false, const QString& ignore_url = QString());
    void _handle_url_entry_click();
    void copy_current_url();
    void clear_url_entry();
    void preview_video();
    void start_download();
    // A saved file of the download started last: an entry in the library, the texts.
    void finish_download(const QString& file_path, const MediaInfo& media_info);
    void prepare_next_url_entry(const QString& completed_url);
    void append_log(const QString& line);
    void clear_progress_log();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The first show opens the set-up window when the start found programs missing.
    void showEvent(QShowEvent* event) override;
    // Esc that no control of the window used cancels a running download.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Start-up, in its order (the constructor).
    void create_store(const AppOptions& options);
    void load_saved_state();
    void create_engine();
    void create_options();
    void create_downloads();
    void create_flows();
    void create_bound_texts();
    void set_up_window();
    void finish_layout();
    void start_pump();
    void check_engine_at_start();
    // What the controllers are given to set the status line and to add lines to the log pane.
    std::function<void(const QString&)> status_setter();
    std::function<void(const QStringList&)> log_sink();
    // The pop-up windows that are open, in the order the close closes them.
    QList<QWidget*> pop_up_windows() const;

    // The layout (main_window_layout.cpp), one step per area or card.
    void _build_ui();
    QHBoxLayout* build_shell();
    void build_sidebar(QHBoxLayout& shell_row);
    QVBoxLayout* build_main_column(QHBoxLayout& shell_row);
    QWidget* build_hero_card();
    QWidget* build_controls_card();
    QWidget* build_folder_row();
    QWidget* build_action_row();
    QWidget* build_info_row();
    QWidget* build_preview_card();
    QWidget* build_status_card();
    QWidget* build_dashboard_card();
    QWidget* build_history_list();
    QWidget* build_footer();
    void build_menu_bar();

    QString app_root_;
    QString engine_dir_;
    EventQueuePtr queue_;
    std::unique_ptr<AppStorage> storage_;
    AppSettings settings_;
    std::unique_ptr<YtDlpController> controller_;
    QPointer<QWidget> library_window_;
    MainWidgets ui_;
    BoundTexts vars_;
    PictureCache images_;
    std::shared_ptr<Dialogs> dialogs_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<DownloadManager> downloads_;

    // The controllers, children of the window.
    SaveWarnings* save_warnings_ = nullptr;
    OptionsController* options_ = nullptr;
    PreviewFlow* preview_ = nullptr;
    DownloadFlow* download_flow_ = nullptr;
    UrlCommands* url_commands_ = nullptr;
    CookieCommands* cookie_commands_ = nullptr;
    QueueController* queue_commands_ = nullptr;
    EntryActions* entry_actions_ = nullptr;
    EngineController* engine_ = nullptr;
    ProgressCard* progress_card_ = nullptr;
    ThemeAnimator* theme_animator_ = nullptr;
    WheelRouter* wheel_router_ = nullptr;

    EventPump* pump_ = nullptr;
    bool closing_ = false;
    bool failure_box_this_poll_ = false;
    bool setup_offered_this_poll_ = false;
    // The start found programs missing: the set-up window opens once the window shows.
    bool setup_at_show_ = false;
    // Redraws the dashboard list after a change of the library (not while it draws).
    bool drawing_history_ = false;
    // Entries added or replaced whose file was tested, with the answer, until their status is
    // brought in line.
    QList<std::pair<quint64, bool>> unsynced_entries_;
};

// Application-wide set-up the window relies on: names, the font and the widget style.
void prepare_application();
// Lets the window's wheel router see every wheel turn of the application.
void route_mouse_wheel(VexloApp& window);

// Makes the main window. When it cannot be made (a data folder that cannot be created, say) the
// reason is shown in a box through `options.dialogs` (the real dialogs when none are given) and
// the result is empty.
std::unique_ptr<VexloApp> open_main_window(const AppOptions& options);

// Creates the window and runs the event loop until it is closed; returns the exit code.
// `options` and `started` let test programs choose the folders and act once the window shows.
int launch(int argc, char** argv, const std::function<AppOptions()>& options = {},
           const std::function<void(VexloApp&)>& started = {});

} // namespace vexlo
