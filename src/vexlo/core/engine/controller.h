#pragma once

#include "vexlo/core/engine/background_audio.h"
#include "vexlo/core/engine/cookies.h"
#include "vexlo/core/engine/download_slot.h"
#include "vexlo/core/engine/engine_error.h"
#include "vexlo/core/engine/engine_events.h"
#include "vexlo/core/engine/engine_tools.h"
#include "vexlo/core/engine/engine_types.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

class QProcess;

namespace vexlo {

struct EngineFolders;

// Whether yt-dlp runs are told about the deno in the engine folders: decided once per set of tools
// (the first run asks, later runs and copies of the tools share the answer).
class JsRuntimeChoice {
public:
    // `deno`: the engine folders' deno (empty when they hold none). The caches remember the two
    // programs' versions across starts; empty ones mean asking the programs.
    JsRuntimeChoice(QString deno, QString yt_dlp_version_cache, QString deno_version_cache);
    // "--js-runtimes deno:PATH" when `yt_dlp` takes it and the deno is one it accepts, else
    // nothing. May run both programs for their versions the first time: workers only.
    QStringList arguments(const QString& yt_dlp) const;
    const QString& deno() const { return deno_; }
    const QString& deno_version_cache() const { return deno_version_cache_; }

private:
    QString deno_;
    QString yt_dlp_version_cache_;
    QString deno_version_cache_;
    mutable std::mutex mutex_;
    mutable std::optional<QStringList> arguments_;
};

// The read-only part of the controller: tool paths, folders and the event queue. Workers take a
// copy of it, so they never reach back into the controller or the window.
struct EngineTools {
    QString app_root;
    QString engine_dir;
    EventQueuePtr event_queue;
    QString yt_dlp;
    QString ffmpeg;
    QString ffprobe;
    QString ffplay;
    QString runtime_temp;
    // engine/ in the per-user data folder; empty when none is used.
    QString user_engine_dir;
    // The cookies every preview and download hands to yt-dlp.
    CookieSource cookies;
    // The JavaScript runtime every yt-dlp run is told about (see JsRuntimeChoice).
    std::shared_ptr<const JsRuntimeChoice> js_runtime;

    // The arguments every yt-dlp run adds to its own: the cookies and the JavaScript runtime.
    // Throws EngineError when the chosen cookies file is gone. Workers only (see JsRuntimeChoice).
    QStringList yt_dlp_common_arguments() const;
    // Whether yt-dlp has a JavaScript runtime it accepts: the engine folders' deno or one on PATH.
    // May run programs: workers only (on a failure, to choose its hint).
    bool js_runtime_found() const;

    // Throws EngineError("Missing required tools: ...") naming the files that do not exist, in
    // the engine tools' order.
    void ensure_tools() const;
    // The path the tools are taken from for `tool`; null for one the engine finds on its own (deno,
    // through `js_runtime`).
    const QString* tool_path(EngineTool tool) const;
    QString* tool_path(EngineTool tool);
    // Takes every tool's path from `folders` (see engine_tool_path).
    void take_tool_paths(const EngineFolders& folders);
    // The program's environment with TEMP and TMP pointed at the runtime temp folder.
    QProcessEnvironment _runtime_env() const;
    // Prepares a QProcess as an engine child: argument list, child environment, no console
    // window, standard input from the null device.
    void prepare_engine_child(QProcess& process, const QString& program, const QStringList& arguments) const;
    // The same for a yt-dlp run, which also runs in a working folder of its own inside the runtime
    // temp folder, so nothing lying in the program's current folder reaches it. Every yt-dlp
    // argument list starts with "--ignore-config": a user's own yt-dlp settings must not change
    // what the program asks for.
    void prepare_yt_dlp_child(QProcess& process, const QStringList& arguments) const;
    // That working folder, created when missing; the runtime temp folder when it cannot be made.
    QString yt_dlp_working_folder() const;
};

class YtDlpController : public EngineTools {
public:
    YtDlpController(const QString& app_root, const QString& engine_dir, EventQueuePtr event_queue);
    // Stops the player and background audio when they still play.
    ~YtDlpController();
    YtDlpController(const YtDlpController&) = delete;
    YtDlpController& operator=(const YtDlpController&) = delete;

    // Takes the tools from the per-user engine folder where it holds them, else from the
    // application's engine folder; called again after that folder changed (an update).
    void use_user_engine(const QString& user_engine);

    // Starts a worker that runs yt-dlp in JSON mode for the link; exactly one "metadata" or
    // "error" event follows, carrying the returned ticket (EngineEvent::request), which no other
    // fetch of this program gets.
    quint64 fetch_metadata_async(const QString& url);

    // The worker's body: runs yt-dlp and posts the outcome under `request`. Never throws.
    static void _fetch_metadata(const EngineTools& tools, const QString& url, quint64 request = 0);

    // Starts a worker that lists a playlist link's videos with yt-dlp's flat listing (no video is
    // probed); exactly one "playlist" or "error" event follows.
    void list_playlist_async(const QString& url);
    static void _list_playlist(const EngineTools& tools, const QString& url);
    // Runs yt-dlp with `options` for one JSON answer about the link and posts the event `answer`
    // makes of it, or an error: yt-dlp's own text (with its hint), else `no_reason` when it says
    // nothing, or `unreadable` when its answer is not a JSON object; every event carries `request`.
    // Never throws.
    static void _ask_yt_dlp(const EngineTools& tools, const QStringList& options, const QString& url,
                            const QString& no_reason, const QString& unreadable,
                            const std::function<EngineEvent(const QJsonObject&)>& answer,
                            quint64 request = 0);
    // Whether a playlist entry's link is a web page's (http or https with a host): an option-like
    // text ("-..."), a local file ("file://...") or anything else is not queued.
    static bool _is_web_link(const QString& link);
    // The videos of a flat listing, in order; a single video's answer gives the link itself.
    static QList<PlaylistEntry> _playlist_entries_from_json(const QJsonObject& info, const QString& url);

    // Builds the preview record from yt-dlp's JSON answer.
    static PreviewMetadata _metadata_from_json(const QJsonObject& info, const QString& url);
    static std::optional<double> _largest_format_size(const QJsonObject& info);
    static QString _resolve_resolution(const QJsonObject& info);

    static QString _choose_runtime_temp(const QString& app_root);

    // --- Download job (download_job.cpp) ---
    // Starts a worker that runs one download; "progress" and "log" events follow, then exactly one
    // "complete" or "error" event, always the job's last. Every record carries the job's id.
    // Returns the job's handle, through which it can be cancelled.
    std::shared_ptr<DownloadHandle> start_download_async(const DownloadRequest& request);
    // The worker's body. Never throws.
    static void _start_download(const EngineTools& tools, const std::shared_ptr<DownloadSlot>& slot,
                                const DownloadRequest& request,
                                std::shared_ptr<DownloadHandle> handle = std::make_shared<DownloadHandle>());
    // Cancels a job: yt-dlp and every process it started end (asked first, ended 2 s later), the
    // files the job left in its folder are removed, and the job posts nothing more. Waits up to
    // `wait` for that clean-up and returns what it removed. Any thread.
    static DownloadHandle::CancelOutcome
    cancel_download(const std::shared_ptr<DownloadHandle>& job,
                    std::chrono::milliseconds wait = std::chrono::milliseconds(8000));
    // The files a cancelled or failed job leaves in `folder`: the entries that were not there
    // before it started (`names_before`) and are files yt-dlp named for this run (`run_names`,
    // names in that folder: the output, each destination, subtitles, thumbnails) or the partial
    // files such a name implies ("NAME.part", "NAME.ytdl", "NAME.part-Frag3", "STEM.temp.EXT").
    // A file nobody named is never one of them, whatever its name begins with.
    static QStringList _job_leftovers(const QString& folder, const QSet<QString>& names_before,
                                      const QStringList& run_names);
    // A text no site can guess, new for each run: every line of yt-dlp's the job reads as its own
    // marker carries it ("QVS_FILE|<token>|..."); a line without it is a log line.
    static QString _new_marker_token();
    // `marker_token` goes into every marker line yt-dlp is asked to print.
    static QStringList _build_download_command(const EngineTools& tools, const DownloadRequest& request,
                                               const QString& marker_token = QString());
    static QString _video_selector(const QString& resolution);
    // What chooses the format: "-x" and its audio format for audio, "-f" with the picked formats, or
    // with the selector (and "-S" for the preferences of video codec, frame rate and audio language).
    static QStringList _format_arguments(const DownloadRequest& request,
                                         const QString& marker_token = QString());
    // The video selector when preferences are set: the container left to the sort order, the audio
    // track in the preferred language where there is one.
    static QString _preferring_video_selector(const QString& resolution, const QString& language);
    // The best audio format in that language.
    static QString _language_audio(const QString& language);
    // yt-dlp's format sort for the preferences ("vcodec:h264,fps:30,ext:mp4:m4a").
    static QString _format_sort(const DownloadChoices& choices);
    // The arguments of the choices the options window and the part dialog add; none at their defaults.
    static QStringList _choice_arguments(const DownloadRequest& request);
    // The fields of a "QVS_PROGRESS|" line (already trimmed, its token and file names taken out:
    // "QVS_PROGRESS|percent|downloaded|total|eta|speed"); absent for any other line.
    static std::optional<DownloadProgress> _parse_progress_line(const QString& line);
    static double sanitize_percent(const QString& text);
    // The file a "QVS_FILE|" marker names, as a clean absolute path (a relative one counts from
    // `folder`), when it lies inside the download folder `folder` with links resolved; empty when
    // it lies anywhere else (or is the folder itself).
    static QString _marker_path_in_folder(const QString& marker_path, const QString& folder);
    // A search of the folder for a file that fits the download; empty when nothing fits. The job
    // never takes its answer as the saved file: only a file yt-dlp names is this run's.
    // Only entries that were not in the folder before the job (`names_before`) or were changed at
    // or after `started` are considered, when these are given.
    static QString
    _guess_download_path(const QString& destination, const QString& file_mode, const QString& known_video_id,
                         const QSet<QString>* names_before = nullptr,
                         std::optional<std::filesystem::file_time_type> started = std::nullopt);
    // The child environment of a download: yt-dlp reads "$NAME" and "${NAME}" in the output
    // folder's path as variables, so the variables named there are left out and the text stays
    // as it is.
    static QProcessEnvironment _download_environment(const EngineTools& tools, const QString& destination);
    // The newest job's process, shared with the job workers.
    std::shared_ptr<DownloadSlot> _process = std::make_shared<DownloadSlot>();

    // --- Media inspection (media_probe.cpp) ---
    // Describes a file on disk with ffprobe; blocks until ffprobe ends. Throws only when the
    // file's size cannot be read (it vanished after the first look).
    MediaInfo probe_media(const QString& file_path) const { return _probe_media(*this, file_path); }
    static MediaInfo _probe_media(const EngineTools& tools, const QString& file_path);

    // Thumbnail fetch (thumbnail_fetch.cpp). Only http and https addresses are fetched; the body
    // is capped and reaches the target only when complete. Failures post nothing.
    static constexpr int THUMBNAIL_TIMEOUT_MS = 20000;
    static constexpr qint64 THUMBNAIL_MAX_BYTES = 20 * 1024 * 1024;
    void fetch_thumbnail_async(const QString& thumbnail_url, const QString& target_path,
                               const QString& event_name = QStringLiteral("thumbnail_ready"),
                               int timeout_ms = THUMBNAIL_TIMEOUT_MS);
    static void _fetch_thumbnail(const EngineTools& tools, const QString& thumbnail_url,
                                 const QString& target_path, const QString& event_name,
                                 int timeout_ms = THUMBNAIL_TIMEOUT_MS,
                                 qint64 max_bytes = THUMBNAIL_MAX_BYTES);

    // --- Player and background audio (player.cpp) ---
    // Stopping a process: ask it to terminate, wait this long, kill it, wait this long again.
    static constexpr int STOP_WAIT_MS = 2000;
    static inline const QString DEFAULT_PLAYER_TITLE = QStringLiteral("Vexlo Player");

    // The player: one ffplay window showing a saved file. Window thread only.
    QStringList _player_command(const QString& file_path, const QString& window_title = DEFAULT_PLAYER_TITLE,
                                int width = 960, int height = 540) const;
    bool player_running();
    // Throws EngineError when the process outlives both waits; the slot is emptied all the same.
    void stop_player();
    // True when ffplay plays the file; false when ffplay is missing and the file went to the
    // desktop's open action instead. Throws EngineError for a missing file or a failed start.
    bool start_player(const QString& file_path, const QString& window_title = DEFAULT_PLAYER_TITLE,
                      int width = 960, int height = 540);

    // Background audio: a file played without a window, once or in a loop, by a worker thread.
    QStringList _background_audio_command(const QString& file_path, int volume = 35) const;
    bool background_audio_running();
    // The worker's body. Never throws; a failure ends it quietly.
    static void _background_audio_worker(const EngineTools& tools,
                                         const std::shared_ptr<BackgroundAudio>& audio,
                                         const std::shared_ptr<BackgroundAudioWorker>& self,
                                         const QString& file_path, bool loop_audio, int volume);
    // Returns at once; the worker plays. Throws EngineError for a missing file or a missing ffplay.
    void start_background_audio(const QString& file_path, bool loop_audio = true, int volume = 35);
    // Throws EngineError when the playing process outlives both waits.
    void stop_background_audio();

    // The player's ffplay process, or empty.
    std::unique_ptr<QProcess> _player_process;
    // The background-audio slots, shared with the worker.
    std::shared_ptr<BackgroundAudio> _background_audio = std::make_shared<BackgroundAudio>();

    // Desktop hand-offs (desktop_handoff.cpp). They return at once; a hand-off that cannot be
    // done throws EngineError.
    void open_file(const QString& file_path) const;
    void open_folder(const QString& file_path) const;
    void open_console(const QString& working_directory) const;
};

} // namespace vexlo
