#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/theme/theme_animator.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/engine_setup.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/background_writer.h"
#include "vexlo/ui/engine_window/engine_controller.h"
#include "vexlo/ui/engine_window/setup_window.h"
#include "vexlo/ui/library_window/entry_actions.h"
#include "vexlo/ui/main_window/cookie_commands.h"
#include "vexlo/ui/main_window/download_flow.h"
#include "vexlo/ui/main_window/event_pump.h"
#include "vexlo/ui/main_window/log_pane.h"
#include "vexlo/ui/main_window/preview_flow.h"
#include "vexlo/ui/main_window/progress_card.h"
#include "vexlo/ui/main_window/save_warnings.h"
#include "vexlo/ui/main_window/url_commands.h"
#include "vexlo/ui/main_window/wheel_router.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/ui/options_window/options_controller.h"
#include "vexlo/ui/queue_window/queue_controller.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/themed_widgets.h"
#include "vexlo/ui/theme/vexlo_style.h"
#include "vexlo/widgets/app_paths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vexlo {

namespace {

// The window's size where the screen has room for it.
const QSize FULL_SIZE(1620, 980);

} // namespace

VexloApp::VexloApp(const AppOptions& options)
    : QMainWindow(nullptr),
      images_([this] { return vars_.theme_var->get(); },
              [this](const QString& video_id) { return storage_->cached_thumbnail_path(video_id); }) {
    create_store(options);
    load_saved_state();
    create_engine();
    // The options, the downloads and the controllers; before the widgets.
    create_options();
    create_downloads();
    create_flows();
    create_bound_texts();
    set_up_window();
    _build_ui();
    build_menu_bar();
    finish_layout();
    apply_theme(vars_.theme_var->get()); // also draws the library's cards
    refresh_speed_options();
    refresh_footer();
    start_pump();
    if (options.engine_check_at_start)
        check_engine_at_start();
}

void VexloApp::create_store(const AppOptions& options) {
    // The folders, the event queue, the store with the library, and the warnings of failed saves.
    app_root_ = options.app_root.isEmpty() ? _project_root() : options.app_root;
    engine_dir_ = options.engine_dir.isEmpty() ? engine_dir_for(app_root_) : options.engine_dir;
    queue_ = std::make_shared<EventQueue>();
    storage_ = std::make_unique<AppStorage>(APP_NAME, app_root_); // throws when the data folder can't be made
    library_ = std::make_unique<Library>(*storage_);
    dialogs_ = options.dialogs ? options.dialogs : std::make_shared<QtDialogs>();
    save_warnings_ = new SaveWarnings(*dialogs_, this, status_setter(), this);
    // Told after the command that saved has set its own status, so the user sees it.
    storage_->on_kept_aside = [this](const QString& kept) {
        const QString name = QFileInfo(kept).fileName();
        const QString kind = name.startsWith(QLatin1String("history."))   ? QStringLiteral("library")
                             : name.startsWith(QLatin1String("options.")) ? QStringLiteral("options")
                                                                          : QStringLiteral("settings");
        const QString text = QStringLiteral("An unreadable %1 file was kept aside as %2")
                                 .arg(kind, QDir::toNativeSeparators(kept));
        QTimer::singleShot(0, this, [this, text] { vars_.status_var->set(text); });
    };
    // The dashboard list follows the library. Another copy of the program saved downloads or
    // removals that were merged into the list: show them once the command that saved is done.
    follow_library();
    connect(library_.get(), &Library::merged_from_elsewhere, this, [this] {
        QTimer::singleShot(0, this, [this] {
            guarded(QStringLiteral("Showing the library"), [this] { refresh_library_views(); });
        });
    });
    connect(library_.get(), &Library::saved, save_warnings_,
            [this] { save_warnings_->outcome(SaveWarnings::File::History, QString()); });
    connect(library_.get(), &Library::save_failed, save_warnings_,
            [this](const QString& reason) { save_warnings_->outcome(SaveWarnings::File::History, reason); });
}

void VexloApp::load_saved_state() {
    settings_ = storage_->load_settings(default_download_path(app_root_));
    library_->load();
}

void VexloApp::create_engine() {
    controller_ = std::make_unique<YtDlpController>(app_root_, engine_dir_, queue_);
    engine_ =
        new EngineController(*controller_, *this, app_root_, engine_dir_, storage_->data_root, queue_, this);
    engine_->refresh_engine_tools();
}

void VexloApp::create_options() {
    options_ = new OptionsController(
        storage_->load_options(), *this,
        [this](const UserOptions& options) {
            return save_warnings_->persist(SaveWarnings::File::Options,
                                           [&] { storage_->save_options(options); });
        },
        [this]() -> const PreviewMetadata& { return preview_->metadata(); },
        [this] { return vars_.format_var->get(); }, this);
    cookie_commands_ =
        new CookieCommands(*options_, *controller_, *this, *dialogs_, this, status_setter(), this);
}

void VexloApp::create_downloads() {
    // The downloads and their queue ("queue.json" in the data folder).
    downloads_ = std::make_unique<DownloadManager>(*controller_, *library_, *storage_);
    downloads_->set_downloads_at_once(options_->user_options().downloads_at_once);
    connect(downloads_.get(), &DownloadManager::queue_written, save_warnings_,
            [this](const QString& failure) { save_warnings_->outcome(SaveWarnings::File::Queue, failure); });
    connect(downloads_.get(), &DownloadManager::queue_kept_aside, this, [this](const QString& kept) {
        const QString text = QStringLiteral("An unreadable queue file was kept aside as %1")
                                 .arg(QDir::toNativeSeparators(kept));
        QTimer::singleShot(0, this, [this, text] { vars_.status_var->set(text); });
    });
    downloads_->set_playlist_question(
        [this](const QString& question) { return dialogs_->ask_yes_no(this, APP_NAME, question); });
    downloads_->load_queue();
    queue_commands_ = new QueueController(
        *downloads_, *this, status_setter(),
        [this](int count) {
            options_->change_user_options([count](UserOptions& o) { o.downloads_at_once = count; });
        },
        this);
}

void VexloApp::create_flows() {
    const auto keep_last_url = [this](const QString& url) {
        settings_.last_used_url = url;
        save_warnings_->persist(SaveWarnings::File::Settings, [&] { storage_->save_settings(settings_); });
    };
    preview_ = new PreviewFlow(
        PreviewFlowParts{*controller_, *storage_, images_, vars_, *dialogs_, this, keep_last_url}, this);
    connect(preview_, &PreviewFlow::thumbnail_arrived, this, [this] { render_history(); });
    download_flow_ =
        new DownloadFlow(DownloadFlowParts{*downloads_, *options_, *preview_, vars_, *dialogs_, this, *this,
                                           app_root_, log_sink(), [this] { save_defaults(false); },
                                           [this](const QString& hint, const QString& message) {
                                               progress_card_->log_failure(hint, message);
                                           },
                                           [this] { offer_setup(); }},
                         this);
    url_commands_ = new UrlCommands(UrlCommandParts{vars_, *preview_, *dialogs_, this, keep_last_url}, this);
    entry_actions_ = new EntryActions(
        EntryActionParts{*library_, *controller_, images_, *dialogs_, *this, this, status_setter(),
                         [this] { return vars_.destination_var->get(); }, app_root_,
                         [this](const QString& url) { url_commands_->load_saved_url(url); },
                         [this] { return library_window_.data(); },
                         [this]() -> const ThemeColors& { return _theme(); }},
        this);
}

void VexloApp::create_bound_texts() {
    // Bound texts start from the saved choices.
    vars_.url_var = new BoundText(settings_.last_used_url, this);
    vars_.clipboard_var =
        new BoundText(QStringLiteral("Click the URL box to auto-paste a copied YouTube link."), this);
    vars_.status_var = new BoundText(QStringLiteral("Ready to download."), this);
    vars_.footer_var = new BoundText(QString(), this);
    vars_.destination_var = new BoundText(settings_.download_path, this);
    vars_.format_var = new BoundText(settings_.preferred_format, this);
    vars_.resolution_var = new BoundText(settings_.preferred_resolution, this);
    vars_.speed_var = new BoundText(settings_.speed_label, this);
    vars_.theme_var = new BoundText(settings_.theme_profile, this);
    vars_.preview_title_var = new BoundText(PREVIEW_TITLE_START, this);
    vars_.preview_meta_var = new BoundText(PREVIEW_META_START, this);
    vars_.progress_var = new BoundText(PROGRESS_IDLE, this);
    vars_.timing_var = new BoundText(TIMING_IDLE, this);
}

void VexloApp::set_up_window() {
    setWindowTitle(APP_NAME + QLatin1Char(' ') + APP_VERSION);
    fit_to_screen(this, FULL_SIZE, QSize(1320, 840));
    theme_animator_ = new ThemeAnimator([this]() -> const ThemeColors& { return _theme(); }, *this, this);
    const auto watch = [this](QWidget* window) { theme_animator_->watch(window); };
    connect(options_, &OptionsController::window_opened, this, watch);
    connect(preview_, &PreviewFlow::window_opened, this, watch);
    connect(entry_actions_, &EntryActions::player_window_opened, this, watch);
    connect(queue_commands_, &QueueController::window_opened, this, watch);
    wheel_router_ = new WheelRouter(this);
}

void VexloApp::finish_layout() {
    // The content is laid out as it always was wherever the window has its full size.
    if (auto* page = qobject_cast<ScrolledPage*>(centralWidget()))
        page->set_window_full_size(FULL_SIZE);
    url_commands_->set_url_entry(ui_.url_entry);
    progress_card_ = new ProgressCard(
        ProgressCardParts{*downloads_, ui_.progress_bar, ui_.stats_label, ui_.download_button,
                          *vars_.progress_var, *vars_.timing_var, *vars_.status_var, log_sink(),
                          [this](const DownloadManager::Job& job, const DownloadRecord& entry) {
                              url_commands_->download_saved(job, entry);
                          },
                          [this] { return options_->user_options().notify; }, this},
        this);
}

void VexloApp::start_pump() {
    pump_ = new EventPump(EventPumpParts{queue_, *downloads_, *download_flow_, *this, log_sink(),
                                         [this] {
                                             failure_box_this_poll_ = false;
                                             setup_offered_this_poll_ = false;
                                         }},
                          this);
    theme_animator_->watch(this);
}

void VexloApp::check_engine_at_start() {
    engine_->start_engine_check();
    // What a first start lacks is said at once; the set-up window opens over the shown window.
    const QStringList missing = engine_->missing_programs();
    if (!missing.isEmpty()) {
        const QString notice = missing_programs_notice(missing);
        vars_.status_var->set(notice);
        append_log(notice);
        setup_at_show_ = true;
    }
}

std::function<void(const QString&)> VexloApp::status_setter() {
    return [this](const QString& text) { vars_.status_var->set(text); };
}

std::function<void(const QStringList&)> VexloApp::log_sink() {
    return [this](const QStringList& lines) { append_log_lines(ui_.log_text, lines); };
}

QList<QWidget*> VexloApp::pop_up_windows() const {
    // Every window that opens over this one and uses what it owns: the library, the player, the
    // engine and set-up windows, the queue, the download options and the format choice.
    QList<QWidget*> windows{library_window_.data(),
                            player_window(),
                            engine_->window(),
                            engine_->setup_window(),
                            queue_commands_->window(),
                            findChild<QWidget*>(QStringLiteral("options_window")),
                            findChild<QWidget*>(QStringLiteral("formats_window"))};
    windows.removeAll(nullptr);
    return windows;
}

VexloApp::~VexloApp() {
    // Workers may outlive the window; from now on their posts call nothing of it.
    delete pump_;
    pump_ = nullptr;
    // The windows' last events (hide, destroy) arrive after this body, when the window is no
    // longer a VexloApp: the theme's pulse, which watches them, goes first, so none of them reaches it.
    delete theme_animator_;
    theme_animator_ = nullptr;
    // The pop-ups hold the objects this window owns (the downloads, the library, the controller)
    // and use them while they close: they go now, while those still stand, not with the window's
    // children after them.
    qDeleteAll(pop_up_windows());
    // Writes what is still waiting; what it tells from now on reaches no window.
    downloads_->disconnect();
    downloads_->flush_queue();
}

void VexloApp::poll_events() {
    pump_->poll();
}

void VexloApp::handle_event(const EngineEvent& event) {
    download_flow_->take(event);
}

void VexloApp::guarded(const QString& what, const std::function<void()>& body) {
    QString reason;
    try {
        body();
        return;
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = UNEXPECTED_ERROR;
    }
    vars_.status_var->set(QStringLiteral("%1 failed: %2").arg(what, reason));
    // One box per poll at most, so a burst of failing records cannot bury the window in boxes.
    if (failure_box_this_poll_)
        return;
    failure_box_this_poll_ = true;
    dialogs_->error(this, APP_NAME, QStringLiteral("%1 failed.\n\n%2").arg(what, reason));
}

void VexloApp::on_close() {
    close();
}

void VexloApp::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        theme_animator_->stop();
        pump_->stop();
        guarded(QStringLiteral("Saving your choices"), [&] { save_defaults(false); });
        if (downloads_->queue_save_pending())
            guarded(QStringLiteral("Saving the download queue"), [&] {
                save_warnings_->persist(SaveWarnings::File::Queue, [&] { downloads_->save_queue_now(); });
            });
        else
            downloads_->flush_queue(); // the queue is on the disk before the window goes
        guarded(QStringLiteral("Stopping the video player"), [this] { controller_->stop_player(); });
        // Background audio's worker does not keep the program alive, so its ffplay would go on
        // sounding after the program ended: it is stopped here too.
        guarded(QStringLiteral("Stopping background audio"),
                [this] { controller_->stop_background_audio(); });
        // A download still running ends with the window, and takes its partial files with it.
        guarded(QStringLiteral("Cancelling the download"), [&] { downloads_->cancel_all(); });
        // Closing the engine window cancels an update that runs, and closing the set-up window the
        // install that runs; their workers remove the new files.
        // The pop-up windows close and go; one whose close took another with it is passed over.
        const QList<QWidget*> open = pop_up_windows();
        const QList<QPointer<QWidget>> windows(open.cbegin(), open.cend());
        for (const QPointer<QWidget>& window : windows) {
            if (!window)
                continue;
            window->close();
            delete window.data();
        }
    }
    event->accept();
    QMainWindow::closeEvent(event);
}

void VexloApp::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!setup_at_show_)
        return;
    setup_at_show_ = false;
    // After the window's own show is done, so the set-up window comes over it.
    QTimer::singleShot(0, this, [this] {
        if (!closing_)
            guarded(QStringLiteral("Set up Vexlo"), [this] { open_setup_window(); });
    });
}

void VexloApp::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && downloads_->busy()) {
        guarded(QStringLiteral("Cancel download"), [this] { download_flow_->cancel_download(); });
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void prepare_application() {
    QApplication::setApplicationName(APP_NAME);
    QApplication::setApplicationVersion(APP_VERSION);
    QGuiApplication::setDesktopFileName(QStringLiteral("vexlo")); // matches the installed desktop entry
    QApplication::setFont(QFont(QStringLiteral("Bahnschrift"), 10));
    VexloStyle::install();
}

void route_mouse_wheel(VexloApp& window) {
    qApp->installEventFilter(window.wheel_router());
}

std::unique_ptr<VexloApp> open_main_window(const AppOptions& options) {
    try {
        return std::make_unique<VexloApp>(options);
    } catch (const std::exception& e) {
        const std::shared_ptr<Dialogs> dialogs =
            options.dialogs ? options.dialogs : std::make_shared<QtDialogs>();
        dialogs->error(nullptr, APP_NAME,
                       QStringLiteral("Vexlo could not start.\n\n%1").arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
}

int launch(int argc, char** argv, const std::function<AppOptions()>& options,
           const std::function<void(VexloApp&)>& started) {
    QApplication app(argc, argv);
    prepare_application();
    int code = 0;
    {
        std::unique_ptr<VexloApp> window = open_main_window(options ? options() : AppOptions{});
        if (!window)
            return 1;
        route_mouse_wheel(*window);
        window->show();
        // Asked to end from outside (logout, `kill`, a closed terminal): leave the way the window's
        // close does, with the choices saved and the player stopped, and exit normally. Ending
        // every event loop also leaves a message box that is open at that moment.
        platform::on_end_request(&app, [&window] {
            if (window)
                window->on_close();
            QCoreApplication::exit(0);
        });
        if (started)
            started(*window);
        code = app.exec();
        if (running_workers() > 0) {
            // Workers never keep the program alive: end now rather than tear Qt down under them.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(code);
        }
    }
    return code;
}

} // namespace vexlo
