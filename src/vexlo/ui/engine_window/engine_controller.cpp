/*
 * Opens the windows for updating and setting up the engine programs, answers questions about their
 * folders and options, and runs the check at startup. The update window is built anew each time,
 * while the setup window is kept and raised again. The startup check first tries to answer from
 * remembered versions on the calling thread and hands the work to a worker only when that is not
 * enough. Its findings reach the rest of the program as log events on the shared queue.
 */
#include "vexlo/ui/engine_window/engine_controller.h"

#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/engine_setup.h"
#include "vexlo/core/engine/engine_update.h"
#include "vexlo/core/engine/js_runtime.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/ui/engine_window/engine_window.h"
#include "vexlo/ui/engine_window/setup_window.h"

#include <QDate>
#include <QFileInfo>
#include <QPushButton>

#include <utility>

namespace vexlo {

EngineController::EngineController(YtDlpController& controller, CommandGuard& guard, QString app_root,
                                   QString engine_dir, QString data_root, EventQueuePtr queue,
                                   QObject* parent)
    : QObject(parent), controller_(controller), guard_(guard), app_root_(std::move(app_root)),
      engine_dir_(std::move(engine_dir)), data_root_(std::move(data_root)), queue_(std::move(queue)) {}

// Both windows were given a reference to this object, so they are deleted while its members still
// exist. Deleting a null pointer does nothing.
EngineController::~EngineController() {
    delete window_.data();
    delete setup_window_.data();
}

void EngineController::guarded(const QString& what, const std::function<void()>& body) {
    guard_.guarded(what, body);
}

EngineFolders EngineController::engine_folders() const {
    return EngineFolders{engine_dir_, user_engine_dir(data_root_)};
}

EngineOptions EngineController::engine_options() const {
    return load_engine_options(data_root_);
}

void EngineController::save_engine_options(const EngineOptions& options) {
    // The namespace is needed: the member function of the same name hides the free one, and an
    // unqualified call would not compile.
    vexlo::save_engine_options(data_root_, options);
}

QWidget* EngineController::open_window(QWidget* owner, const ThemeColors& profile) {
    // Any earlier window goes first, so there is at most one, and the new one gets the current
    // owner and colours.
    delete window_.data();
    auto* window = new EngineWindow(owner, *this, controller_, app_root_, data_root_, profile);
    window_ = window;
    window->show();
    window->raise();
    window->activateWindow();
    window->check_button->setFocus(Qt::OtherFocusReason);
    return window;
}

QStringList EngineController::missing_programs() const {
    return missing_engine_programs(engine_folders());
}

SetupWindow* EngineController::setup_window() const {
    return static_cast<SetupWindow*>(setup_window_.data());
}

SetupWindow* EngineController::open_setup_window(QWidget* owner, const ThemeColors& profile) {
    // An existing window keeps its state and its running work; the owner and colours passed in are
    // then not used.
    SetupWindow* window = setup_window();
    if (!window) {
        window = new SetupWindow(owner, *this, app_root_, data_root_, profile);
        setup_window_ = window;
        window->close_button->setFocus(Qt::OtherFocusReason);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

bool EngineController::engine_install_running() const {
    // The cast gives null when no update window is open, so a missing window counts as not
    // installing.
    const auto* engine = qobject_cast<const EngineWindow*>(window_.data());
    const SetupWindow* setup = setup_window();
    return (engine && engine->installing()) || (setup && setup->busy());
}

void EngineController::refresh_engine_tools() {
    controller_.use_user_engine(engine_folders().user_engine);
}

void EngineController::start_engine_check() {
    // Everything the worker needs is copied into locals here. The lambda captures these and the
    // queue pointer but not this object, so the worker never reads the controller's members from
    // another thread.
    const QString yt_dlp = controller_.yt_dlp;
    const QString user_engine = engine_folders().user_engine;
    const bool check = engine_options().check_at_startup;
    const ReleaseChannel channel = release_channel(app_root_);
    const QDate today = QDate::currentDate();
    const QString version_cache = engine_version_cache_path(data_root_);
    const QString runtime_cache = js_runtime_version_cache_path(data_root_);
    const EngineFolders folders = engine_folders();
    // The usual start: the versions are remembered, no check is asked for and no update left
    // anything behind, so no thread and no program is started for it.
    if (!check && !QFileInfo::exists(user_engine)) {
        if (!QFileInfo(yt_dlp).isFile())
            return; // no yt-dlp to tell about: the first preview says it is missing
        const std::optional<QString> known =
            remembered_version_line(version_cache, yt_dlp, engine_tool_version_arguments(EngineTool::YtDlp));
        const std::optional<JsRuntimeFacts> runtime = remembered_js_runtime(folders, runtime_cache);
        // Both facts are needed for the notice. If either is not remembered, control falls through
        // to the worker, which finds it out.
        if (known && runtime) {
            const QString notice = engine_startup_notice(*known, today, js_runtime_in_use(*runtime));
            if (!notice.isEmpty())
                queue_->post(EngineEvent::log(notice));
            return;
        }
    }
    start_worker([queue_ = queue_, yt_dlp, user_engine, check, channel, today, version_cache, runtime_cache,
                  folders] {
        // Leftovers are cleared before the version is read and before any check for an update.
        remove_update_leftovers(user_engine);
        const QString version =
            known_version_line(version_cache, yt_dlp, engine_tool_version_arguments(EngineTool::YtDlp));
        // Only a deno counts, and without one nothing needs to run to know it.
        const std::optional<JsRuntimeFacts> remembered = remembered_js_runtime(folders, runtime_cache);
        const JsRuntimeFacts runtime = remembered ? *remembered : read_js_runtime(folders, runtime_cache);
        const QString notice = engine_startup_notice(version, today, js_runtime_in_use(runtime));
        if (!notice.isEmpty())
            queue_->post(EngineEvent::log(notice));
        // The worker also runs when a version was not remembered or a folder needed clearing, so
        // the user's choice is tested again before the update check.
        if (!check)
            return;
        UpdateTask task;
        // A failed check and a newer version each post a line; when yt-dlp is up to date nothing
        // is posted.
        const UpdateResult result = check_for_update(channel, yt_dlp, task);
        if (!result.ok)
            queue_->post(EngineEvent::log(
                QStringLiteral("The check for a newer yt-dlp failed: %1.").arg(result.reason)));
        else if (result.update_available)
            queue_->post(EngineEvent::log(
                QStringLiteral("A newer yt-dlp is available: Tools > \"Update yt-dlp...\" installs it.")));
    });
}

} // namespace vexlo
