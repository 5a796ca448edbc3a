/*
 * Converts the download queue to and from JSON and carries out the edits on the list held in
 * memory. Loading parses the file into a separate list and passes it to add, so loaded and newly
 * queued items draw their ids from one counter. Edits find their item by id and touch memory
 * alone; a change reaches the file when save writes the whole list. Indexes and item pointers
 * refer to places in that list, so they must be looked up again after items are added, removed or
 * moved.
 */
#include "vexlo/core/store/download_queue.h"

#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/core/value_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <utility>

namespace vexlo {

namespace {

// Used in both directions, so a name changed here is no longer recognised in files already
// written, and those items read back as waiting.
constexpr std::array<std::pair<QueueState, const char*>, 6> STATE_NAMES{{
    {QueueState::Waiting, "waiting"},
    {QueueState::Downloading, "downloading"},
    {QueueState::Done, "done"},
    {QueueState::Failed, "failed"},
    {QueueState::Cancelled, "cancelled"},
    {QueueState::Skipped, "skipped"},
}};

QString state_name(QueueState state) {
    for (const auto& [value, name] : STATE_NAMES) {
        if (value == state)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("waiting");
}

QueueState state_from_name(const QString& name) {
    for (const auto& [value, text] : STATE_NAMES) {
        if (name == QLatin1String(text))
            return value;
    }
    // A missing or unknown name, or one in another case, makes the item waiting, so it can be
    // started again.
    return QueueState::Waiting;
}

// A value that json_value_text refuses reads as empty, so callers cannot tell it from text that
// was empty.
QString text_of(const QJsonObject& object, const char* key) {
    QString text;
    return json_value_text(object.value(QLatin1String(key)), text) ? text : QString();
}

} // namespace

// Empty parts are left out before joining, so no stray comma appears: "MP4 Video", no resolution
// and "Unlimited" give "MP4 Video, Unlimited".
QString QueueItem::choices_text() const {
    QStringList parts;
    for (const QString& part : {file_mode, resolution, speed_label}) {
        if (!part.isEmpty())
            parts << part;
    }
    if (pick.is_set())
        parts << QStringLiteral("formats %1").arg(pick.ids_text());
    return parts.join(QStringLiteral(", "));
}

QString QueueItem::state_text() const {
    switch (state) {
    case QueueState::Waiting:
        return QStringLiteral("Waiting");
    case QueueState::Downloading:
        return QStringLiteral("Downloading %1 %").arg(percent, 0, 'f', 1);
    case QueueState::Done:
        return QStringLiteral("Done");
    case QueueState::Failed: {
        // Trimming before the split keeps a leading blank line from becoming the first line;
        // trimming after it drops a carriage return left at the end. "\nERROR: x\r\nmore" gives
        // "ERROR: x".
        const QString first_line = error.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
        return QStringLiteral("Failed: %1").arg(first_line);
    }
    case QueueState::Cancelled:
        return QStringLiteral("Cancelled");
    case QueueState::Skipped:
        return QStringLiteral("Skipped: %1").arg(error.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed());
    }
    return QString();
}

QByteArray queue_to_json(const QList<QueueItem>& items) {
    QJsonArray list;
    for (const QueueItem& item : items) {
        QJsonObject object;
        object.insert(QStringLiteral("url"), item.url);
        object.insert(QStringLiteral("title"), item.title);
        object.insert(QStringLiteral("format"), item.file_mode);
        object.insert(QStringLiteral("resolution"), item.resolution);
        object.insert(QStringLiteral("speed"), item.speed_label);
        object.insert(QStringLiteral("destination"), item.destination);
        object.insert(QStringLiteral("video_id"), item.known_video_id);
        object.insert(QStringLiteral("state"), state_name(item.state));
        object.insert(QStringLiteral("error"), item.error);
        // Choices left at their defaults are not written: the file reads as one from before them.
        OrderedMembers choices;
        item.choices.append_to(choices);
        // The choices share one object with the item's other fields, and insert replaces an
        // existing value, so a choice's key must differ from the keys written above and below.
        for (const auto& [key, value] : std::as_const(choices))
            object.insert(key, value);
        if (item.part.is_set()) {
            object.insert(QStringLiteral("part_start"), item.part.start);
            object.insert(QStringLiteral("part_end"), item.part.end);
        }
        if (item.pick.is_set()) {
            object.insert(QStringLiteral("pick_video"), item.pick.video_id);
            object.insert(QStringLiteral("pick_audio"), item.pick.audio_id);
        }
        list.append(object);
    }
    QJsonObject root;
    root.insert(QStringLiteral("items"), list);
    return write_json_document(root);
}

bool read_queue_json(const QByteArray& bytes, QList<QueueItem>& out) {
    // Cleared before parsing, so a false return leaves the list empty rather than holding old
    // items.
    out.clear();
    QJsonDocument document;
    if (!parse_json(bytes, document) || !document.isObject())
        return false;
    const QJsonValue list = document.object().value(QStringLiteral("items"));
    if (!list.isArray())
        return false;
    for (const QJsonValue& value : list.toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        QueueItem item;
        // Trimmed before the check, so a link of nothing but white space is skipped like a missing
        // one.
        item.url = text_of(object, "url").trimmed();
        if (item.url.isEmpty())
            continue;
        item.title = clean_display_text(text_of(object, "title"));
        item.file_mode = text_of(object, "format");
        // A label edited into the file goes into yt-dlp's format selector: only the list's own
        // labels are taken (an item without one keeps none, as it was written).
        item.resolution = text_of(object, "resolution");
        if (!item.resolution.isEmpty())
            item.resolution = known_resolution(item.resolution);
        item.speed_label = text_of(object, "speed");
        item.destination = text_of(object, "destination");
        item.known_video_id = text_of(object, "video_id");
        item.state = state_from_name(text_of(object, "state"));
        item.error = text_of(object, "error");
        item.choices = choices_from_json(object);
        // toInt falls back to -1 for a missing key, a text or a fraction: "90" in quotes and 90.5
        // both give -1.
        const VideoPart part{object.value(QStringLiteral("part_start")).toInt(-1),
                             object.value(QStringLiteral("part_end")).toInt(-1)};
        if (part.is_set())
            item.part = part;
        // A pick edited into something that cannot go into a selector is left out; any other id
        // is asked for as exactly that format (FormatPick::id_selector).
        const FormatPick pick{text_of(object, "pick_video"), text_of(object, "pick_audio")};
        // The pair is kept or dropped together: one unfit id discards the other as well. An empty
        // id passes, so a pick of video alone or audio alone survives.
        if ((pick.video_id.isEmpty() || FormatPick::fits(pick.video_id)) &&
            (pick.audio_id.isEmpty() || FormatPick::fits(pick.audio_id)))
            item.pick = pick;
        out << item;
    }
    return true;
}

void DownloadQueue::load() {
    items_.clear();
    if (!platform::entry_exists(path_))
        return;
    QByteArray bytes;
    QList<QueueItem> read;
    if (!read_json_bytes(path_, bytes, MAX_QUEUE_FILE_BYTES) || !read_queue_json(bytes, read)) {
        // The file has to leave path_ here, because the next save would write the new queue over
        // it. If the move throws, the callback is not reached and the queue is already empty.
        const QString target = keep_file_aside(path_);
        if (on_kept_aside)
            on_kept_aside(target);
        return;
    }
    for (QueueItem& item : read) {
        // Left as downloading, the item would be stuck: next_waiting passes over it, and remove
        // and retry both refuse it.
        if (item.state == QueueState::Downloading)
            item.state = QueueState::Waiting; // the program ended during it
    }
    // The counter is not reset by a load, so ids handed out before a second load match none of the
    // items read by it.
    add(read);
}

void DownloadQueue::save() const {
    write_file_atomically(path_, queue_to_json(items_));
}

QList<quint64> DownloadQueue::add(const QList<QueueItem>& items) {
    QList<quint64> ids;
    ids.reserve(items.size());
    items_.reserve(items_.size() + items.size());
    // Each item is copied so that its id can be set; an id it came with is overwritten. Two items
    // added to a new queue get 1 and 2, and removing them does not free those numbers.
    for (QueueItem item : items) {
        item.id = next_id_++;
        ids << item.id;
        items_ << std::move(item);
    }
    return ids;
}

int DownloadQueue::index_of(quint64 id) const {
    for (int i = 0; i < items_.size(); ++i) {
        if (items_[i].id == id)
            return i;
    }
    return -1;
}

QueueItem* DownloadQueue::find(quint64 id) {
    const int index = index_of(id);
    return index < 0 ? nullptr : &items_[index];
}

int DownloadQueue::next_waiting(const std::function<bool(const QueueItem&)>& may_start) const {
    for (int i = 0; i < items_.size(); ++i) {
        // The state is tested first, so may_start is asked about waiting items only, in list
        // order, until it accepts one.
        if (items_[i].state == QueueState::Waiting && (!may_start || may_start(items_[i])))
            return i;
    }
    return -1;
}

QueueItem* DownloadQueue::downloading() {
    for (QueueItem& item : items_) {
        if (item.state == QueueState::Downloading)
            return &item;
    }
    return nullptr;
}

bool DownloadQueue::remove(quint64 id) {
    const int index = index_of(id);
    if (index < 0 || items_[index].state == QueueState::Downloading)
        return false;
    items_.removeAt(index);
    return true;
}

bool DownloadQueue::retry(quint64 id) {
    QueueItem* item = find(id);
    if (!item || (item->state != QueueState::Failed && item->state != QueueState::Cancelled &&
                  item->state != QueueState::Skipped))
        return false;
    // The item keeps its place, id and choices; only the outcome of the last attempt is wiped.
    item->state = QueueState::Waiting;
    item->error.clear();
    item->percent = 0.0;
    return true;
}

bool DownloadQueue::move(quint64 id, int delta) {
    const int index = index_of(id);
    const int target = index + delta;
    // The index needs its own test: an unknown id gives -1, and with a delta of 2 the target would
    // be 1, which looks valid. A move past either end is refused, not shortened.
    if (index < 0 || target < 0 || target >= items_.size() || delta == 0)
        return false;
    items_.move(index, target);
    return true;
}

int DownloadQueue::clear_finished() {
    const auto before = items_.size();
    // finished() also covers skipped items, so they go too; waiting and downloading ones stay in
    // their order.
    items_.removeIf([](const QueueItem& item) { return item.finished(); });
    return static_cast<int>(before - items_.size());
}

} // namespace vexlo
