// The player (an ffplay window run from the window thread) and background audio (ffplay without a
// window, looped by a worker thread).
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/platform/media_files.h"

#include "vexlo/core/engine/workers.h"
#include "vexlo/core/platform/platform.h"

#include <QFileInfo>
#include <QProcess>

#include <chrono>

namespace vexlo {

namespace {

constexpr std::chrono::milliseconds STOP_WAIT{YtDlpController::STOP_WAIT_MS};

// Whether the process has ended, waiting up to `ms` for it (0: just look).
bool has_exited(QProcess& process, int ms) {
    if (process.state() == QProcess::NotRunning)
        return true;
    return process.waitForFinished(ms) || process.state() == QProcess::NotRunning;
}

// A process that outlived terminate and kill. Destroying its QProcess would block until it ends,
// so it is left to delete itself whenever it does.
void abandon(std::unique_ptr<QProcess> process) {
    QProcess* raw = process.release();
    QObject::connect(raw, &QProcess::finished, raw, &QObject::deleteLater);
}

// No window, an exit at the end of the file, no output, the volume on ffplay's 0 to 100 scale.
QStringList audio_command(const QString& ffplay, const QString& file_path, int volume) {
    return {ffplay,
            QStringLiteral("-nodisp"),
            QStringLiteral("-autoexit"),
            QStringLiteral("-loglevel"),
            QStringLiteral("quiet"),
            QStringLiteral("-volume"),
            QString::number(volume),
            file_path};
}

} // namespace

YtDlpController::~YtDlpController() {
    // The window's close path stops both already; this covers a controller that goes without it,
    // so no ffplay outlives its owner.
    try {
        stop_player();
    } catch (...) {
    }
    try {
        stop_background_audio();
    } catch (...) {
    }
}

QStringList YtDlpController::_player_command(const QString& file_path, const QString& window_title, int width,
                                             int height) const {
    return {ffplay,
            QStringLiteral("-autoexit"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-window_title"),
            window_title,
            QStringLiteral("-x"),
            QString::number(width),
            QStringLiteral("-y"),
            QString::number(height),
            file_path};
}

bool YtDlpController::player_running() {
    if (!_player_process)
        return false;
    if (!has_exited(*_player_process, 0))
        return true;
    _player_process.reset();
    return false;
}

void YtDlpController::stop_player() {
    if (!player_running())
        return;
    // The slot is empty from here on, whatever the process does.
    std::unique_ptr<QProcess> process = std::move(_player_process);
    const qint64 pid = process->processId();
    platform::request_process_stop(pid, platform::StopRequest::Terminate);
    if (has_exited(*process, STOP_WAIT_MS))
        return;
    platform::request_process_stop(pid, platform::StopRequest::Kill);
    if (has_exited(*process, STOP_WAIT_MS))
        return;
    abandon(std::move(process));
    throw EngineError("The video player did not stop: ffplay ignored both the request to end and the kill.");
}

bool YtDlpController::start_player(const QString& file_path, const QString& window_title, int width,
                                   int height) {
    if (file_path.isEmpty() || !QFileInfo::exists(file_path))
        throw EngineError("The selected media file could not be found.");
    // The window warns before it gets here; this keeps any other caller to the same rule.
    if (const QString refusal = media_file_refusal(file_path, MediaFileUse::OpenOrPlay); !refusal.isEmpty())
        throw EngineError(refusal.toStdString());
    if (!QFileInfo::exists(ffplay)) {
        // The player slot ends empty; a player still running from before (its ffplay has been
        // removed since) is stopped rather than lost track of.
        stop_player();
        platform::open_path(file_path);
        return false;
    }
    stop_player();
    const QStringList command = _player_command(file_path, window_title, width, height);
    auto process = std::make_unique<QProcess>();
    prepare_engine_child(*process, command.first(), command.mid(1));
    // Nothing reads ffplay's output: it goes wherever the program's own goes.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted(-1))
        throw EngineError(
            QStringLiteral("The video player could not start: %1").arg(process->errorString()).toStdString());
    _player_process = std::move(process);
    return true;
}

QStringList YtDlpController::_background_audio_command(const QString& file_path, int volume) const {
    return audio_command(ffplay, file_path, volume);
}

bool YtDlpController::background_audio_running() {
    BackgroundAudio& audio = *_background_audio;
    std::lock_guard lock(audio.mutex);
    // The worker empties the process slot as soon as its process has ended.
    if (audio._background_audio_process)
        return true;
    if (audio._background_audio_thread && audio._background_audio_thread->alive)
        return true;
    audio._background_audio_process.reset();
    return false;
}

void YtDlpController::_background_audio_worker(const EngineTools& tools,
                                               const std::shared_ptr<BackgroundAudio>& audio,
                                               const std::shared_ptr<BackgroundAudioWorker>& self,
                                               const QString& file_path, bool loop_audio, int volume) {
    {
        std::lock_guard lock(audio->mutex);
        self->thread_id = std::this_thread::get_id();
    }
    const QStringList command = audio_command(tools.ffplay, file_path, volume);
    try {
        for (;;) {
            QProcess process;
            quint64 pass = 0;
            {
                std::lock_guard lock(audio->mutex);
                // A worker that a stop has given up on (no longer in the thread slot) starts nothing.
                if (audio->_background_audio_stop.load() || audio->_background_audio_thread != self)
                    break;
                if (!QFileInfo::exists(file_path) || !QFileInfo::exists(tools.ffplay))
                    break;
                // Started under the mutex, so a stop that comes now finds this process in the slot.
                // Starting is brief: the wait below is the long one.
                tools.prepare_engine_child(process, command.first(), command.mid(1));
                process.setStandardOutputFile(QProcess::nullDevice());
                process.setStandardErrorFile(QProcess::nullDevice());
                process.start();
                if (!process.waitForStarted(-1))
                    break;
                pass = ++audio->passes;
                audio->_background_audio_process = BackgroundAudioProcess{process.processId(), pass};
            }
            process.waitForFinished(-1);
            std::lock_guard lock(audio->mutex);
            if (audio->_background_audio_process && audio->_background_audio_process->pass == pass)
                audio->_background_audio_process.reset();
            audio->changed.notify_all();
            if (audio->_background_audio_stop.load() || !loop_audio)
                break;
        }
    } catch (...) {
        // Background audio fails quietly.
    }
    std::lock_guard lock(audio->mutex);
    audio->_background_audio_process.reset();
    if (audio->_background_audio_thread == self) {
        audio->_background_audio_thread.reset();
        audio->_background_audio_stop.store(false);
    }
    self->alive = false;
    audio->changed.notify_all();
}

void YtDlpController::start_background_audio(const QString& file_path, bool loop_audio, int volume) {
    if (file_path.isEmpty() || !QFileInfo::exists(file_path))
        throw EngineError("The selected background audio file could not be found.");
    if (!QFileInfo::exists(ffplay))
        throw EngineError(
            (QFileInfo(ffplay).fileName() + QStringLiteral(" is required for background audio playback."))
                .toStdString());
    stop_background_audio();
    BackgroundAudio& audio = *_background_audio;
    audio._background_audio_stop.store(false);
    auto worker = std::make_shared<BackgroundAudioWorker>();
    {
        std::lock_guard lock(audio.mutex);
        audio._background_audio_thread = worker;
    }
    EngineTools tools = *this;
    try {
        start_worker(
            [tools = std::move(tools), audio = _background_audio, worker, file_path, loop_audio, volume] {
                _background_audio_worker(tools, audio, worker, file_path, loop_audio, volume);
            });
    } catch (...) {
        std::lock_guard lock(audio.mutex);
        if (audio._background_audio_thread == worker)
            audio._background_audio_thread.reset();
        throw;
    }
}

void YtDlpController::stop_background_audio() {
    BackgroundAudio& audio = *_background_audio;
    audio._background_audio_stop.store(true);
    std::unique_lock lock(audio.mutex);
    if (audio._background_audio_process) {
        const BackgroundAudioProcess target = *audio._background_audio_process;
        const auto ended = [&] {
            return !audio._background_audio_process || audio._background_audio_process->pass != target.pass;
        };
        // The worker owns the QProcess and is waiting on it, so the process is reached by its id.
        // The worker empties the slot right after its wait has reaped the process.
        platform::request_process_stop(target.pid, platform::StopRequest::Terminate);
        if (!audio.changed.wait_for(lock, STOP_WAIT, ended)) {
            platform::request_process_stop(target.pid, platform::StopRequest::Kill);
            if (!audio.changed.wait_for(lock, STOP_WAIT, ended))
                throw EngineError(
                    "Background audio did not stop: ffplay ignored both the request to end and the kill.");
        }
    }
    audio._background_audio_process.reset();
    const std::shared_ptr<BackgroundAudioWorker> worker = audio._background_audio_thread;
    if (worker && worker->alive && worker->thread_id != std::this_thread::get_id())
        audio.changed.wait_for(lock, STOP_WAIT, [&] { return !worker->alive; });
    audio._background_audio_thread.reset();
    audio._background_audio_stop.store(false);
}

} // namespace vexlo
