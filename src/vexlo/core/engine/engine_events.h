#pragma once

#include "vexlo/core/engine/engine_types.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vexlo {

// The kinds of record a worker posts. `Other` stands for a record posted under a name of the
// caller's choosing (a thumbnail fetch may name its completion record); the window drops those.
enum class EventKind { Metadata, ThumbnailReady, Progress, Log, Complete, Error, Playlist, Skipped, Other };

// Which work an "error" record ends: a details fetch (a preview) or the download job. The
// window ends the download only for the download job's own error.
enum class ErrorSource { Details, Download };

// The kind's name as records carry it: "metadata", "thumbnail_ready", "progress", "log",
// "complete", "error", "playlist", "skipped"; empty for `Other`.
QString event_kind_text(EventKind kind);
// The kind named by `text`; `Other` for any other text.
EventKind event_kind_from_text(const QString& text);

// A record handed from a worker thread to the window thread. Build one with the factory of its
// kind and read it with the readers of that kind; a reader of another kind gives its empty value.
class EngineEvent {
public:
    EngineEvent() = default;
    // A record of the kind with every field empty.
    explicit EngineEvent(EventKind kind) : kind_(kind) {}

    // A record with no fields under `name`; its kind is the one the name gives.
    static EngineEvent named(const QString& name);

    static EngineEvent metadata(const PreviewMetadata& payload);
    // `name` is the kind's own name unless the caller asked for another one.
    static EngineEvent thumbnail_ready(const QString& path,
                                       const QString& name = event_kind_text(EventKind::ThumbnailReady));
    static EngineEvent progress_update(const DownloadProgress& progress);
    static EngineEvent log(const QString& message);
    static EngineEvent complete(const QString& file_path, const MediaInfo& media_info,
                                const QList<SavedMedia>& other_files = {});
    // A download job's last record when yt-dlp ended well but saved nothing in this run (the file
    // was there already, the download archive lists the video): `message` says why.
    static EngineEvent skipped(const QString& message);
    // A playlist link's flat listing: the link and its videos in order.
    static EngineEvent playlist(const QString& url, const QList<PlaylistEntry>& entries);
    // `hint` is a line that says what the user can do about the failure, or empty.
    static EngineEvent error(const QString& message, ErrorSource source, const QString& hint = QString());

    EventKind kind() const { return kind_; }
    // The name the record was posted under.
    QString type() const { return kind_ == EventKind::Other ? other_name_ : event_kind_text(kind_); }

    const PreviewMetadata& payload() const { return details().payload; }           // metadata
    const QString& path() const { return text_; }                                  // thumbnail_ready
    const DownloadProgress& progress() const { return details().progress; }        // progress
    const QString& message() const { return text_; }                               // log, error, skipped
    const QString& file_path() const { return text_; }                             // complete
    ErrorSource error_source() const { return error_source_; }                     // error
    const QString& hint() const { return other_name_; }                            // error
    const MediaInfo& media_info() const { return details().media_info; }           // complete
    const QList<SavedMedia>& other_files() const { return details().other_files; } // complete
    const QString& playlist_url() const { return text_; }                          // playlist
    const QList<PlaylistEntry>& entries() const { return details().entries; }      // playlist

    // The download job that posted the record (its DownloadHandle's id); 0 for any other worker.
    quint64 job() const { return job_; }
    EngineEvent&& from_job(quint64 job) && {
        job_ = job;
        return std::move(*this);
    }
    // The details fetch that posted the record (the ticket fetch_metadata_async gave); 0 for any
    // other worker.
    quint64 request() const { return request_; }
    EngineEvent&& for_request(quint64 request) && {
        request_ = request;
        return std::move(*this);
    }

private:
    // The larger fields live apart, so a record stays small: a download's burst of thousands of
    // records is queued and taken by value.
    struct Details {
        PreviewMetadata payload;
        DownloadProgress progress;
        MediaInfo media_info;
        QList<SavedMedia> other_files;
        QList<PlaylistEntry> entries;
    };
    static EngineEvent with_text(EventKind kind, const QString& text);
    const Details& details() const;
    Details& new_details();

    EventKind kind_ = EventKind::Other;
    ErrorSource error_source_ = ErrorSource::Download;
    QString other_name_; // the name of an `Other` record; an error's hint
    QString text_;
    quint64 job_ = 0;
    quint64 request_ = 0;
    std::shared_ptr<const Details> details_;
};

// First-in-first-out, unbounded, safe for any number of posting threads. The window thread
// takes without waiting.
class EventQueue {
public:
    void post(EngineEvent event);
    std::optional<EngineEvent> try_take();
    bool empty() const;

    // Called by the post that finds the queue empty, on the posting thread and under the queue's
    // lock: so once set_wake({}) has returned it is never called again. It must be quick and must
    // not use the queue (a posted Qt event is the usual thing). The window's pump sleeps on it.
    void set_wake(std::function<void()> wake);

private:
    mutable std::mutex mutex_;
    std::deque<EngineEvent> events_;
    std::function<void()> wake_;
};

using EventQueuePtr = std::shared_ptr<EventQueue>;

} // namespace vexlo
