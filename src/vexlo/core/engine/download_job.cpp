/*
 * Starts a download on a worker thread, cancels it, and can work out from a folder's listing which
 * file a download left there. Starting returns a handle at once; the worker holds the same handle
 * and passes it to a DownloadRun, which carries the job through, and the caller cancels through
 * it. The remaining methods hand their arguments unchanged to download_command, which builds
 * yt-dlp's arguments and environment, or to DownloadRun, which reads its output, so a change in
 * behaviour belongs there.
 */
#include "vexlo/core/engine/controller.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/download_command.h"
#include "vexlo/core/engine/download_run.h"
#include "vexlo/core/engine/workers.h"

#include <QDir>
#include <QSet>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace vexlo {

namespace {

// Goes through UTF-16 so that a name with characters outside the system's narrow encoding still
// reaches the file system intact.
std::filesystem::path fs_path(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

std::shared_ptr<DownloadHandle> YtDlpController::start_download_async(const DownloadRequest& request) {
    // The worker gets its own copy of the tool settings and captures no pointer to the controller,
    // so later changes to the controller's settings do not reach a job that has started. The slot
    // and the handle are shared pointers, which the lambda keeps alive until the worker is done.
    EngineTools tools = *this;
    auto handle = std::make_shared<DownloadHandle>();
    start_worker([tools = std::move(tools), slot = _process, request, handle]() {
        _start_download(tools, slot, request, handle);
    });
    return handle;
}

DownloadHandle::CancelOutcome YtDlpController::cancel_download(const std::shared_ptr<DownloadHandle>& job,
                                                               std::chrono::milliseconds wait) {
    // With no job, or when the handle refuses the cancel, a default outcome comes back at once;
    // waiting is only for a cancel that was accepted.
    if (!job || !job->cancel())
        return {};
    return job->wait_for_cancel(wait);
}

QStringList YtDlpController::_job_leftovers(const QString& folder, const QSet<QString>& names_before,
                                            const QStringList& run_names) {
    return DownloadRun::job_leftovers(folder, names_before, run_names);
}

QString YtDlpController::_new_marker_token() {
    return download_command::new_marker_token();
}

QStringList YtDlpController::_build_download_command(const EngineTools& tools, const DownloadRequest& request,
                                                     const QString& marker_token) {
    return download_command::build(tools, request, marker_token);
}

QStringList YtDlpController::_format_arguments(const DownloadRequest& request, const QString& marker_token) {
    return download_command::format_arguments(request, marker_token);
}

QString YtDlpController::_language_audio(const QString& language) {
    return download_command::language_audio(language);
}

QString YtDlpController::_preferring_video_selector(const QString& resolution, const QString& language) {
    return download_command::preferring_video_selector(resolution, language);
}

QString YtDlpController::_format_sort(const DownloadChoices& choices) {
    return download_command::format_sort(choices);
}

QStringList YtDlpController::_choice_arguments(const DownloadRequest& request) {
    return download_command::choice_arguments(request);
}

QString YtDlpController::_video_selector(const QString& resolution) {
    return download_command::video_selector(resolution);
}

double YtDlpController::sanitize_percent(const QString& text) {
    return DownloadRun::sanitize_percent(text);
}

std::optional<DownloadProgress> YtDlpController::_parse_progress_line(const QString& line) {
    return DownloadRun::parse_progress_line(line);
}

QProcessEnvironment YtDlpController::_download_environment(const EngineTools& tools,
                                                           const QString& destination) {
    return download_command::environment(tools, destination);
}

QString YtDlpController::_marker_path_in_folder(const QString& marker_path, const QString& folder) {
    return DownloadRun::marker_path_in_folder(marker_path, folder);
}

// With neither names_before nor started given, every readable entry is a candidate. The result is
// empty when nothing matches.
QString YtDlpController::_guess_download_path(const QString& destination, const QString& file_mode,
                                              const QString& known_video_id,
                                              const QSet<QString>* names_before,
                                              std::optional<std::filesystem::file_time_type> started) {
    struct Entry {
        std::filesystem::path path;
        QString name;
        std::filesystem::file_time_type modified;
    };
    QList<Entry> entries;
    std::error_code ec;
    // A folder that cannot be opened sets ec and yields no entries rather than throwing; an error
    // midway ends the listing, and what was read so far still counts.
    for (std::filesystem::directory_iterator it(fs_path(destination), ec), end; !ec && it != end;
         it.increment(ec)) {
        // A separate error code, so that one entry whose time cannot be read is passed over
        // without ending the loop, which stops on ec.
        std::error_code entry_ec;
        const auto modified = it->last_write_time(entry_ec);
        if (entry_ec)
            continue;
        const QString name = QString::fromStdU16String(it->path().filename().u16string());
        // Files that were there before the job and have not changed since are not its output
        // (yt-dlp may give its own file an older time, so a new name counts whatever its time).
        const bool new_name = names_before && !names_before->contains(name);
        // For a job started at 12:00 with "a.mp4" already there, "a.mp4" last modified at 11:50 is
        // dropped and at 12:00 kept, while a new "b.mp4" dated years back is kept.
        if ((names_before || started) && !new_name && !(started && modified >= *started))
            continue;
        entries.push_back({it->path(), name, modified});
    }
    // The most recently modified matching entry; on equal times the first listed.
    const auto newest = [&](auto&& matches) -> QString {
        // Points into entries, which must not grow once this search begins.
        const Entry* best = nullptr;
        for (const Entry& entry : entries) {
            if (matches(entry.name) && (!best || entry.modified > best->modified))
                best = &entry;
        }
        return best ? QDir::toNativeSeparators(QString::fromStdU16String(best->path.u16string())) : QString();
    };
    if (!known_video_id.isEmpty()) {
        // The brackets are part of the match: the id "abc" finds "Title [abc].mp4" but not "Title
        // abc.mp4".
        const QString tag = QLatin1Char('[') + known_video_id + QLatin1Char(']');
        const QString found =
            newest([&](const QString& name) { return name.contains(tag, Qt::CaseInsensitive); });
        if (!found.isEmpty())
            return found;
    }
    // Reached without a known id, or when no candidate carries it: the file mode's extension alone
    // decides then.
    const QString suffix = QLatin1Char('.') + format_extension(file_mode);
    return newest([&](const QString& name) { return name.endsWith(suffix, Qt::CaseInsensitive); });
}

void YtDlpController::_start_download(const EngineTools& tools, const std::shared_ptr<DownloadSlot>& slot,
                                      const DownloadRequest& request,
                                      std::shared_ptr<DownloadHandle> handle) {
    // run() works on a temporary in the worker's thread, so the DownloadRun object is gone when
    // this returns.
    DownloadRun(tools, slot, request, std::move(handle)).run();
}

} // namespace vexlo
