#pragma once

#include "vexlo/core/engine/cookies.h"
#include "vexlo/core/engine/download_slot.h"
#include "vexlo/core/engine/engine_events.h"
#include "vexlo/core/engine/engine_types.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class QProcess;

namespace vexlo {

struct EngineTools;

// One download job's run on its worker thread, from the start of yt-dlp to the job's last record:
// "progress" and "log" records while it runs, then exactly one "complete", "skipped" or "error"
// record, or nothing at all once the job was cancelled.
class DownloadRun {
public:
    DownloadRun(const EngineTools& tools, std::shared_ptr<DownloadSlot> slot, const DownloadRequest& request,
                std::shared_ptr<DownloadHandle> handle);
    ~DownloadRun();
    DownloadRun(const DownloadRun&) = delete;
    DownloadRun& operator=(const DownloadRun&) = delete;

    // Runs the job to its end. Never throws.
    void run();

    // The fields of a "QVS_PROGRESS|" line (already trimmed, its token and file names taken out:
    // "QVS_PROGRESS|percent|downloaded|total|eta|speed"); absent for any other line.
    static std::optional<DownloadProgress> parse_progress_line(const QString& line);
    // A percent as yt-dlp prints it, held to 0-100; 0 for anything that is no percent.
    static double sanitize_percent(const QString& text);
    // The file a "QVS_FILE|" marker names, as a clean absolute path (a relative one counts from
    // `folder`), when it lies inside the download folder `folder` with links resolved; empty when
    // it lies anywhere else (or is the folder itself).
    static QString marker_path_in_folder(const QString& marker_path, const QString& folder);
    // The files a cancelled or failed job leaves in `folder`: the entries that were not there
    // before it started (`names_before`) and are files yt-dlp named for this run (`run_names`)
    // or the partial files such a name implies.
    static QStringList job_leftovers(const QString& folder, const QSet<QString>& names_before,
                                     const QStringList& run_names);

    // A file's size and time of its last change: when both are as they were, the file was not written.
    struct FileStamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        bool operator==(const FileStamp&) const = default;
    };

private:
    // Start, output and outcome; throws to end the job early. The child is let go of on the way out.
    void attempt();
    // Makes the folder, notes what it holds, and starts yt-dlp unless the job was cancelled first.
    void start();
    // Reads yt-dlp's output until it ends, stopping it when a cancel, a taken name or a stop asks.
    void read_output();
    // One line of the output: a marker of this run, or a log line.
    void read_line(const QString& raw);
    // The marker lines; false for a progress line that does not read as one.
    bool read_progress(const QString& fields);
    void read_file(const QString& fields);
    void read_format(const QString& fields);
    void read_wrote(const QString& fields);
    void read_name(const QString& fields);
    // Whether yt-dlp ended with something to keep; throws when it did not.
    void check_exit();
    // The "complete" record of what it saved; throws when that is nothing to keep.
    EngineEvent outcome();
    // After the last step, whatever happened: the job's files, claims and slot, then its last record.
    void clean_up();
    // A failed job's partial files go, and the log says which, and which finished files stay.
    void remove_failed_partials();

    // The text after "<marker><token>|" of a marker line of this run; nothing for any other
    // line (one a site's text made look like a marker among them).
    std::optional<QString> marker_fields(const QString& line, const QString& marker) const;
    // Records the names yt-dlp gives for this run: those inside the download folder are the job's
    // record of what it writes, and the only files a clean-up may remove.
    void note_run_files(const QStringList& named);
    // Inspects the file yt-dlp named as finished while yt-dlp still takes its moment to exit.
    void start_early_probe();
    void kill_now();
    // The early probe, yt-dlp's process and the private cookies copy, let go of in that order.
    void let_go_of_child();
    void post(EngineEvent event) const;

    const EngineTools& tools_;
    const std::shared_ptr<DownloadSlot> slot_;
    const DownloadRequest& request_;
    std::shared_ptr<DownloadHandle> handle_;
    quint64 job_ = 0;

    EngineEvent final_event_;
    QString hint_; // from the first output line that names a known failure
    // Asked at most once, and only for a failure whose hint depends on it.
    std::optional<bool> found_runtime_;
    std::function<bool()> runtime_found_;
    QString final_path_;          // the file yt-dlp named last as finished
    bool final_rejected_ = false; // that file holds nothing to keep
    QStringList earlier_paths_;   // files it finished before that one
    QString taken_name_;          // an output name another job was writing under
    QString existing_name_;       // an output name a file in the folder already has

    QSet<QString> names_before_;
    QHash<QString, FileStamp> stamps_before_;
    QString token_;
    QSet<QString> named_before_;
    bool killed_ = false;
    bool stopped_ = false;

    std::optional<PrivateCookiesCopy> cookies_copy_;
    std::unique_ptr<QProcess> process_;
    std::future<MediaInfo> early_probe_;
    QString early_path_;
};

} // namespace vexlo
