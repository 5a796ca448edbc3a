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
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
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
    // At start-up, read the yt-dlp version in use (on a worker) and log a notice when it is old;
    // windows made for a test leave it out unless the test asks for it.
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
    // Tools > Cookies from browser: "None", the browsers and "Cookies file...", one of them marked.
    QActionGroup* cookie_actions = nullptr;
    QAction* cookies_file_action = nullptr;
    // Tools > "Choose formats...": enabled while a video's preview is loaded.
    QAction* choose_formats_action = nullptr;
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

// The named texts that widgets show and the program reads and sets.
struct BoundTexts {
    BoundText* url_var = nullptr;
    BoundText* clipboard_var = nullptr;
    BoundText* status_var = nullptr;
    BoundText* footer_var = nullptr;
    BoundText* destination_var = nullptr;
    BoundText* format_var = nullptr;
    BoundText* resolution_var = nullptr;
    BoundText* speed_var = nullptr;
    BoundText* theme_var = nullptr;
    BoundText* preview_title_var = nullptr;
    BoundText* preview_meta_var = nullptr;
    BoundText* progress_var = nullptr;
    BoundText* timing_var = nullptr;
};

class QueueController;

class EntryActions;
class ThemeAnimator;
class EngineController;
class SaveWarnings;
class ProgressCard;

class VexloApp : public QMainWindow, public OptionsCommands {
    Q_OBJECT
public:
    static constexpr int POLL_INTERVAL_MS = 150;

    explicit VexloApp(const AppOptions& options = {});
    ~VexloApp() override;

    // ---- State. The window owns the widgets, texts and caches in their groups above, the
    // objects below and the download it waits for; others read them through these accessors.
    const QString& app_root() const { return app_root_; }
    const QString& engine_dir() const { return engine_dir_; }
    // The records the workers post; the window thread empties it.
    const EventQueuePtr& queue() const { return queue_; }
    AppStorage& storage() const { return *storage_; }
    const AppSettings& settings() const { return settings_; }
    // The options kept beside the settings ("options.json"): where yt-dlp takes cookies from,
    // how many downloads run at once.
    const UserOptions& user_options() const override { return user_options_; }
    void change_user_options(const std::function<void(UserOptions&)>& change) override;
    QString chosen_format() const override;
    // The download library: the history's entries with their ids, saved after every change.
    Library& library() { return *library_; }
    const Library& library() const { return *library_; }
    YtDlpController& controller() const { return *controller_; }
    // The details of the link previewed last (empty before the first preview).
    const PreviewMetadata& preview_metadata() const override { return preview_metadata_; }
    // Takes `metadata` as the last preview's details without showing them (tests, benchmarks).
    void set_preview_metadata(const PreviewMetadata& metadata) { _set_preview(metadata); }
    // The formats picked from the current preview for its link; unset: none.
    const FormatPick& format_pick() const { return format_pick_; }
    // The request of the download started last; kept after its job ends.
    const std::optional<DownloadRequest>& current_download() const { return downloads_->last_request(); }
    // Whether any download runs.
    bool download_in_progress() const { return downloads_->busy(); }
    // The downloads: the queue, the jobs that run and how many run at once.
    DownloadManager& downloads() { return *downloads_; }
    const DownloadManager& downloads() const { return *downloads_; }
    // The queue window's commands.
    QueueCommands& queue_commands() const;
    // The actions on library entries, the player window and the library's export and import.
    EntryActions& entry_actions() const { return *entry_actions_; }
    // The pop-up windows that are open (null when closed).
    QWidget* library_window() const { return library_window_; }
    QWidget* player_window() const;
    QWidget* engine_window() const;
    QWidget* queue_window() const { return queue_window_; }

    const MainWidgets& ui() const { return ui_; }
    const BoundTexts& vars() const { return vars_; }
    // The preview picture and the decoded thumbnails and placeholders.
    PictureCache& images() { return images_; }
    const PictureCache& images() const { return images_; }

    // ---- Operations.

    // One poll of the event queue; schedules the next one.
    void poll_events();
    // Dispatches one record by its kind.
    void handle_event(const EngineEvent& event);
    // Saves the choices, stops the player, closes the pop-up windows and the main window.
    void on_close();

    // Writes the folder, format, resolution, speed, theme and link choices into the settings.
    void save_defaults(bool notify = true);
    void refresh_footer();
    void refresh_speed_options();
    void render_history();

    // Saves through the store; a failure keeps the in-memory values and tells the user once
    // (until a later save of the same file succeeds). Returns whether the save worked.
    bool persist_settings();
    bool persist_options();

    // Runs a window command or handler; a failure ends it where it happened and is reported.
    void guarded(const QString& what, const std::function<void()>& body) override;
    void report_failure(const QString& what, const QString& reason);

    // Thumbnails and placeholders, through `images()` (picture_cache.cpp). Sizes are width x height
    // in pixels.
    static constexpr QSize PREVIEW_IMAGE_SIZE = PictureCache::PREVIEW_SIZE;
    static constexpr QSize HISTORY_IMAGE_SIZE = PictureCache::HISTORY_SIZE;
    QImage make_placeholder(QSize size, const QString& label, const QString& key = QString());
    std::optional<QImage> load_image(const QString& path, QSize size, const QString& key);
    void show_preview_placeholder(const QString& label);
    void show_preview_from_cache(const QString& force_path = QString());
    QImage history_thumbnail(const DownloadRecord& record);

    Dialogs& dialogs() { return *dialogs_; }
    // Whether a next poll will come: its timer is armed, or the pump sleeps and the next posted
    // record arms it. False once the window closes.
    bool poll_scheduled() const { return !closing_ && (poll_timer_.isActive() || pump_sleeping()); }
    // Asleep: no worker runs, the queue was empty at the end of the last poll and nothing was
    // posted since. No timer runs then.
    bool pump_sleeping() const { return !closing_ && !poll_timer_.isActive() && pump_asleep_; }

    // Theme profiles and the pulsing palette (theme_commands.cpp).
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
    // The pulse: its phase, the timer of its next tick, and the windows whose being on screen
    // keeps it going (the main window and every pop-up window).
    ThemeAnimator& theme_animator() const { return *theme_animator_; }

    // Library window (library_window.cpp): builds it, or builds it afresh when it is open.
    void open_library_page();
    // Whether the entry matches a search query that is already trimmed and lower-cased.
    static bool _history_matches_query(const DownloadRecord& record, const QString& query);

    // Library entry actions (EntryActions). Each takes the entry's id in the library (an id no
    // entry has does nothing); `parent` is the window their boxes and dialogs appear over.
    void copy_record_url(quint64 id, QWidget* parent);
    void remove_record_from_history(quint64 id, QWidget* parent);
    void delete_record_file(quint64 id, QWidget* parent);
    void find_record_file(quint64 id, QWidget* parent);
    // Loads the entry's link into the URL box (and previews it); also for a record that is not in
    // the library.
    void redownload_record(const DownloadRecord& record);
    // Checks the entry's file, replaces any open player window by one for this entry and plays it.
    void open_player_window(quint64 id);

    // Tools > "Download options...": opens the options window, or brings the open one to the front.
    void open_options_window();
    // Tools > "Choose formats...": the "Formats" window of the current preview; its pick applies to
    // the preview's link until the next preview or a finished download.
    void open_formats_window();
    // Tools > "Download part...": asks for the part, then starts the URL box's link with it, or
    // queues it while no download can start.
    void download_part();

    // Export and import of the library (EntryActions).
    void export_downloads();
    void import_downloads();

    // Tools > "Update yt-dlp...": builds the engine window (EngineController), or builds it afresh
    // when it is open.
    void open_engine_window();
    // The yt-dlp engine's folders, choices, start-up check and window.
    EngineController& engine() const { return *engine_; }

    // Preview flow (preview_flow.cpp).
    void preview_video();

    // Download flow (download_flow.cpp). The downloads run themselves (DownloadManager); the
    // progress card, the status line, the log and the desktop notice follow them.
    void start_download();
    // Tools > "Cancel download" and Esc: ends the job the progress card shows and every process
    // it started, removes the files it left, and ignores whatever it still reports.
    void cancel_download();
    // A saved file of the download started last: an entry in the library, the texts.
    void finish_download(const QString& file_path, const MediaInfo& media_info);
    void prepare_next_url_entry(const QString& completed_url);
    void append_log(const QString& line);
    // Appends several lines at once, as many append_log calls would.
    void append_log_lines(const QStringList& lines);
    void clear_progress_log();

    // Download queue (queue_flow.cpp); the queue lives in "queue.json" in the data folder.
    // Tools > "Add to download queue" and Ctrl+Enter in the URL box: queues the box's link with
    // the current choices (a playlist link: one item per video).
    void add_to_queue();
    // View > "Download queue".
    void open_queue_window();
    // Saves the queue now, after the writes handed to the queue's writer before it.
    bool persist_queue();
    // The box's link with the current choices, as Start download and the queue take them.
    QueueItem _queue_item_from_box(const QString& url) const;

    // URL box, clipboard assist and window commands (window_commands.cpp).
    QString clipboard_url() const;
    bool use_clipboard_url(bool auto_preview = false, const QString& ignore_url = QString());
    void _handle_url_entry_click();
    // Moves the keyboard focus into the URL box without running the clipboard assist.
    void focus_url_entry_quietly();
    void copy_current_url();
    void clear_url_entry();
    void pick_destination();
    void refresh_dashboard_view();
    void open_download_directory();
    void open_app_data_directory();
    void open_engine_directory();
    // Cookies for every preview and download (cookie_commands.cpp): none, a browser's cookie store
    // (yt-dlp's browser name, empty for none) or a cookies file picked in a file dialog.
    void set_cookie_browser(const QString& browser);
    void choose_cookies_file();
    // Marks the menu entry of the current choice.
    void mark_cookie_choice();
    void open_console();
    void show_help_overview();
    void show_about_dialog();

    // Dashboard history list, file status and wheel routing (history_view.cpp).
    bool record_is_missing(const DownloadRecord& record) const;
    // Brings statuses in line with the disk and saves the history when one changed.
    bool sync_history_file_statuses(QList<bool>* missing = nullptr);
    void refresh_library_views();
    void register_mousewheel_scope(QWidget* scope, QAbstractScrollArea* list);
    WheelRouter* wheel_router() const { return wheel_router_; }

signals:
    // The preview picture (`preview_image`) was replaced.
    void preview_image_changed();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc that no control of the window used cancels a running download.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString app_root_;
    QString engine_dir_;
    EventQueuePtr queue_;
    std::unique_ptr<AppStorage> storage_;
    AppSettings settings_;
    UserOptions user_options_;
    std::unique_ptr<YtDlpController> controller_;
    PreviewMetadata preview_metadata_;
    // Makes `metadata` the current preview: the pick of the one before ends with it.
    void _set_preview(const PreviewMetadata& metadata);
    void _set_format_pick(const FormatPick& pick);
    FormatPick format_pick_;
    QPointer<QWidget> library_window_;
    QPointer<QWidget> queue_window_;
    MainWidgets ui_;
    BoundTexts vars_;
    PictureCache images_;

    // Status line notice of a file kept aside, and a redraw after a save merged new entries.
    void _watch_storage();
    QString _download_folder_or_app_root() const;
    void _run_history_card_button(int row, const QString& id);
    // "Redownload": the link in the URL box, saved as the last one used, previewed when it is a
    // YouTube link, with the focus in the box.
    void _load_saved_url(const QString& url);
    void _build_ui();
    void build_menu_bar();

    void _handle_metadata(const EngineEvent& event);
    void _handle_thumbnail_ready(const EngineEvent& event);
    // An "error" record; a running job's failure (`job_ended`) was told by the downloads.
    void _handle_error(const EngineEvent& event, bool job_ended);
    void _load_queue();
    // The progress card, the status line, the log and the notices follow the downloads.
    ProgressCard* progress_card_ = nullptr;
    QueueController* queue_commands_ = nullptr;
    EntryActions* entry_actions_ = nullptr;
    EngineController* engine_ = nullptr;
    // Redraws the dashboard list after a change of the library (not while it draws).
    bool drawing_history_ = false;

    std::shared_ptr<Dialogs> dialogs_;
    std::unique_ptr<Library> library_;
    WheelRouter* wheel_router_ = nullptr;
    QTimer poll_timer_;
    bool pump_asleep_ = false;
    void _wake_pump();
    ThemeAnimator* theme_animator_ = nullptr;
    bool closing_ = false;
    // What the user is told when a file cannot be saved.
    SaveWarnings* save_warnings_ = nullptr;
    std::unique_ptr<DownloadManager> downloads_;
    bool failure_box_this_poll_ = false;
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
