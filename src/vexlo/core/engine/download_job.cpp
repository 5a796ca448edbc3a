#include "vexlo/core/engine/controller.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/download_command.h"
#include "vexlo/core/engine/download_run.h"
#include "vexlo/core/engine/error_hints.h"
#include "vexlo/core/engine/output_claims.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/platform/folders.h"
#include "vexlo/core/platform/media_files.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/value_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace vexlo {

namespace {

QString field_or_dashes(const QString& field) {
    const QString text = field.trimmed();
    return text.isEmpty() ? QStringLiteral("--") : text;
}

std::filesystem::path fs_path(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

std::shared_ptr<DownloadHandle> YtDlpController::start_download_async(const DownloadRequest& request) {
    EngineTools tools = *this;
    auto handle = std::make_shared<DownloadHandle>();
    start_worker([tools = std::move(tools), slot = _process, request, handle]() {
        _start_download(tools, slot, request, handle);
    });
    return handle;
}

DownloadHandle::CancelOutcome YtDlpController::cancel_download(const std::shared_ptr<DownloadHandle>& job,
                                                               std::chrono::milliseconds wait) {
    if (!job || !job->cancel())
        return {};
    return job->wait_for_cancel(wait);
}

namespace {

// Whether `name` is `run_name` itself or a file yt-dlp writes on the way to it: its partial file,
// the file that records how far a fragmented download got, a fragment, or the temporary file a
// post-processor writes before it replaces the file ("Clip.temp.mp4").
bool implied_by(const QString& name, const QString& run_name, Qt::CaseSensitivity cs) {
    if (name.compare(run_name, cs) == 0)
        return true;
    if (name.startsWith(run_name, cs)) {
        static const QRegularExpression partial(
            QStringLiteral("^(?:\\.part|\\.ytdl|(?:\\.part)?-Frag\\d{1,9}(?:\\.part)?)$"));
        return partial.match(name.mid(run_name.size())).hasMatch();
    }
    const QFileInfo info(run_name);
    if (info.suffix().isEmpty() || info.completeBaseName().isEmpty())
        return false;
    return name.compare(info.completeBaseName() + QStringLiteral(".temp.") + info.suffix(), cs) == 0;
}

} // namespace

QStringList YtDlpController::_job_leftovers(const QString& folder, const QSet<QString>& names_before,
                                            const QStringList& run_names) {
    if (folder.isEmpty() || run_names.isEmpty())
        return {};
    const Qt::CaseSensitivity cs = platform::file_name_case();
    const QDir dir(folder);
    QStringList found;
    for (const QString& name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (names_before.contains(name))
            continue;
        if (std::any_of(run_names.begin(), run_names.end(),
                        [&](const QString& run_name) { return implied_by(name, run_name, cs); }))
            found << dir.filePath(name);
    }
    return found;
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
    // The sign is read too: a negative percent, like one that is no number ("N/A", "NaN"), is no
    // percent at all.
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0.0;
    const double value = match.captured(0).toDouble();
    if (!std::isfinite(value) || value < 0.0)
        return 0.0;
    return std::min(value, 100.0);
}

namespace {

// The words yt-dlp prints for a value it does not know yet.
bool unknown_word(const QString& text) {
    return text == QLatin1String("N/A") || text == QLatin1String("NA") || text == QLatin1String("Unknown");
}

// A size as yt-dlp prints it ("12.00MiB", "809.00B", "1.5 KB"); anything else shows as "--".
QString size_field(const QString& raw) {
    static const QRegularExpression size(QStringLiteral("^\\d{1,15}(?:\\.\\d{1,6})? ?(?:[KMGTPEZY]i?)?B$"));
    const QString text = clean_display_text(raw).trimmed();
    return size.match(text).hasMatch() || unknown_word(text) ? text : QStringLiteral("--");
}

// A time left ("00:35", "1:02:03", "123:45:06"); anything else shows as "--".
QString eta_field(const QString& raw) {
    static const QRegularExpression clock(QStringLiteral("^(?:\\d{1,4}:)?[0-5]?\\d:[0-5]\\d$"));
    const QString text = clean_display_text(raw).trimmed();
    return clock.match(text).hasMatch() || unknown_word(text) ? text : QStringLiteral("--");
}

// A speed ("1.20MiB/s", "Unknown B/s"); anything else shows as "--".
QString speed_field(const QString& raw) {
    const QString text = clean_display_text(raw).trimmed();
    if (text == QLatin1String("Unknown B/s") || unknown_word(text))
        return text;
    if (!text.endsWith(QLatin1String("/s")))
        return QStringLiteral("--");
    const QString size = size_field(text.chopped(2));
    return size == QLatin1String("--") || unknown_word(size) ? QStringLiteral("--") : text;
}

} // namespace

std::optional<DownloadProgress> YtDlpController::_parse_progress_line(const QString& line) {
    if (!line.startsWith(download_command::PROGRESS_MARKER))
        return std::nullopt;
    // Marker and five fields; any further "|" belongs to the last field, the speed.
    QStringList pieces = line.split(QLatin1Char('|'));
    if (pieces.size() < 6)
        return std::nullopt;
    // What reaches the window is one of the shapes yt-dlp prints, or "--": never a control
    // character, a text that reorders the line, a negative size or a clock past its hours.
    DownloadProgress progress;
    progress.progress = sanitize_percent(pieces[1]);
    progress.downloaded = field_or_dashes(size_field(pieces[2]));
    progress.total = field_or_dashes(size_field(pieces[3]));
    progress.eta = field_or_dashes(eta_field(pieces[4]));
    progress.speed = field_or_dashes(speed_field(pieces.mid(5).join(QLatin1Char('|'))));
    return progress;
}

QProcessEnvironment YtDlpController::_download_environment(const EngineTools& tools,
                                                           const QString& destination) {
    return download_command::environment(tools, destination);
}

namespace {

// The absolute `path` as the system resolves it: every link followed and every ".." taken after
// the link before it, as opening the file would. A part that is not there yet is appended as
// named; a ".." after such a part leads nowhere, and gives an empty text.
QString resolved_path(const QString& path) {
    QString existing = path;
    QStringList rest;
    while (!existing.isEmpty()) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            if (rest.contains(QStringLiteral("..")))
                return QString();
            rest.prepend(canonical);
            return QDir::cleanPath(rest.join(QLatin1Char('/')));
        }
        const QFileInfo info(existing);
        if (info.path() == existing) // the root, and not even that resolves
            break;
        rest.prepend(info.fileName());
        existing = info.path();
    }
    return QString();
}

} // namespace

QString YtDlpController::_marker_path_in_folder(const QString& marker_path, const QString& folder) {
    if (marker_path.isEmpty() || folder.isEmpty())
        return QString();
    const QString absolute_folder = QDir::cleanPath(QDir(folder).absolutePath());
    // Not cleaned before it is resolved: "link/.." is the link target's parent, not the folder.
    const QString named = QDir::fromNativeSeparators(marker_path);
    const QString real_path =
        resolved_path(QDir::isAbsolutePath(named) ? named : absolute_folder + QLatin1Char('/') + named);
    const QString real_folder = resolved_path(absolute_folder);
    if (real_path.isEmpty() || real_folder.isEmpty())
        return QString();
    const Qt::CaseSensitivity kCase = platform::file_name_case();
    const QString prefix =
        real_folder.endsWith(QLatin1Char('/')) ? real_folder : real_folder + QLatin1Char('/');
    if (real_path.size() <= prefix.size() || !real_path.startsWith(prefix, kCase))
        return QString();
    // Named from the download folder as the user chose it, down to the file the system found.
    return QDir::toNativeSeparators(absolute_folder + QLatin1Char('/') + real_path.mid(prefix.size()));
}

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
    for (std::filesystem::directory_iterator it(fs_path(destination), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code entry_ec;
        const auto modified = it->last_write_time(entry_ec);
        if (entry_ec)
            continue;
        const QString name = QString::fromStdU16String(it->path().filename().u16string());
        // Files that were there before the job and have not changed since are not its output
        // (yt-dlp may give its own file an older time, so a new name counts whatever its time).
        const bool new_name = names_before && !names_before->contains(name);
        if ((names_before || started) && !new_name && !(started && modified >= *started))
            continue;
        entries.push_back({it->path(), name, modified});
    }
    // The most recently modified matching entry; on equal times the first listed.
    const auto newest = [&](auto&& matches) -> QString {
        const Entry* best = nullptr;
        for (const Entry& entry : entries) {
            if (matches(entry.name) && (!best || entry.modified > best->modified))
                best = &entry;
        }
        return best ? QDir::toNativeSeparators(QString::fromStdU16String(best->path.u16string())) : QString();
    };
    if (!known_video_id.isEmpty()) {
        const QString tag = QLatin1Char('[') + known_video_id + QLatin1Char(']');
        const QString found =
            newest([&](const QString& name) { return name.contains(tag, Qt::CaseInsensitive); });
        if (!found.isEmpty())
            return found;
    }
    const QString suffix = QLatin1Char('.') + format_extension(file_mode);
    return newest([&](const QString& name) { return name.endsWith(suffix, Qt::CaseInsensitive); });
}

void YtDlpController::_start_download(const EngineTools& tools, const std::shared_ptr<DownloadSlot>& slot,
                                      const DownloadRequest& request,
                                      std::shared_ptr<DownloadHandle> handle) {
    DownloadRun(tools, slot, request, std::move(handle)).run();
}

} // namespace vexlo
