#pragma once

#include "vexlo/core/store/download_choices.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace vexlo {

// Where one queued download stands.
// Skipped: yt-dlp ended well but saved nothing (the file was there already); `error` says why.
enum class QueueState { Waiting, Downloading, Done, Failed, Cancelled, Skipped };

// One link waiting in the download queue, with the choices it was queued with.
struct QueueItem {
    quint64 id = 0; // this run's handle on the item; not saved
    QString url;
    QString title; // empty until known
    QString file_mode;
    QString resolution;
    QString speed_label; // the speed choice's label ("Unlimited", "10 Mbps" ...)
    QString destination;
    QString known_video_id;
    DownloadChoices choices;
    VideoPart part;  // unset: the whole video
    FormatPick pick; // the formats picked from the link's preview; unset: none
    QueueState state = QueueState::Waiting;
    double percent = 0.0; // while downloading
    QString error;        // yt-dlp's message of a failed item; why a skipped item was skipped

    // The link, or the title once it is known; a part of a video says which part.
    QString display_name() const { return (title.isEmpty() ? url : title) + part.title_suffix(); }
    // "MP4 Video, 720p, Unlimited".
    QString choices_text() const;
    // "Waiting", "Downloading 42.0 %", "Done", "Failed: <first line of the error>", "Cancelled",
    // "Skipped: <first line of the reason>".
    QString state_text() const;
    bool finished() const {
        return state == QueueState::Done || state == QueueState::Failed || state == QueueState::Cancelled ||
               state == QueueState::Skipped;
    }
};

// The largest queue file read: a queue item's text is a few hundred bytes, so this holds tens of
// thousands of items. A larger file is unreadable (kept aside) rather than loaded: the queue's
// parse takes about four times the file's size in memory.
inline constexpr qint64 MAX_QUEUE_FILE_BYTES = 16LL * 1024 * 1024;

// The queue file's text (indented JSON: an object holding the list of items) and back. Reading
// returns false for anything but such an object; items without a link are skipped.
QByteArray queue_to_json(const QList<QueueItem>& items);
bool read_queue_json(const QByteArray& bytes, QList<QueueItem>& out);

// The download queue: the items in their order, kept in a file of their own ("queue.json" in the
// data folder), written whole after every change. Window thread only.
class DownloadQueue {
public:
    explicit DownloadQueue(const QString& path) : path_(path) {}

    // Reads the file. An item that was downloading when the program ended waits again. A file
    // that exists but cannot be read (not a regular file, larger than MAX_QUEUE_FILE_BYTES, not
    // a queue) leaves the queue empty and is renamed beside the original as
    // "queue.unreadable-<yyyyMMdd-HHmmss>.json" (on_kept_aside names the new path). Throws
    // StorageError when such a file cannot be moved.
    void load();
    // Writes the whole queue through the store's atomic writer. Throws StorageError.
    void save() const;

    const QList<QueueItem>& items() const { return items_; }
    const QString& path() const { return path_; }
    int size() const { return static_cast<int>(items_.size()); }

    // Appends items; returns the ids they were given.
    QList<quint64> add(const QList<QueueItem>& items);
    quint64 add(const QueueItem& item) { return add(QList<QueueItem>{item}).constFirst(); }
    int index_of(quint64 id) const;
    // The item with this id, or null.
    QueueItem* find(quint64 id);
    // The first waiting item that `may_start` lets start (any, without it), or -1.
    int next_waiting(const std::function<bool(const QueueItem&)>& may_start = {}) const;
    // The item being downloaded, or null.
    QueueItem* downloading();

    // The user's edits. Each returns whether it changed anything. A downloading item cannot be
    // removed; only a failed, cancelled or skipped item can be retried (it waits again).
    bool remove(quint64 id);
    bool retry(quint64 id);
    bool move(quint64 id, int delta);
    // Removes every item that is done, failed or cancelled; returns how many went.
    int clear_finished();

    std::function<void(const QString& kept_path)> on_kept_aside;

private:
    QString path_;
    QList<QueueItem> items_;
    quint64 next_id_ = 1;
};

} // namespace vexlo
