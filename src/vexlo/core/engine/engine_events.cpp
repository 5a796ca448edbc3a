/*
 * Builds the records that workers hand to the window thread and runs the locked queue that carries
 * them. A factory fills the small fields of a record directly and puts the larger ones in a
 * separate Details block, which copies of the record share and the readers reach through
 * details(). One table ties kinds to their names in both directions. A post into an empty queue
 * fires the wake and later posts stay silent, so the taking side must call try_take() until it
 * returns nothing before it sleeps again.
 */
#include "vexlo/core/engine/engine_events.h"

#include <array>

namespace vexlo {

namespace {

struct KindName {
    EventKind kind;
    QString text;
};

// `Other` has no row here, and that is how both lookups reach their fallback: an empty name in one
// direction, `Other` in the other. A new kind needs a row and a larger array size.
const std::array<KindName, 8>& kind_names() {
    static const std::array<KindName, 8> names{{
        {EventKind::Metadata, QStringLiteral("metadata")},
        {EventKind::ThumbnailReady, QStringLiteral("thumbnail_ready")},
        {EventKind::Progress, QStringLiteral("progress")},
        {EventKind::Log, QStringLiteral("log")},
        {EventKind::Complete, QStringLiteral("complete")},
        {EventKind::Error, QStringLiteral("error")},
        {EventKind::Playlist, QStringLiteral("playlist")},
        {EventKind::Skipped, QStringLiteral("skipped")},
    }};
    return names;
}

} // namespace

QString event_kind_text(EventKind kind) {
    for (const KindName& entry : kind_names()) {
        if (entry.kind == kind)
            return entry.text;
    }
    return QString();
}

EventKind event_kind_from_text(const QString& text) {
    for (const KindName& entry : kind_names()) {
        if (text == entry.text)
            return entry.kind;
    }
    return EventKind::Other;
}

// A record without a block reads from one shared empty Details, so the readers can return
// references whatever the kind.
const EngineEvent::Details& EngineEvent::details() const {
    static const Details empty;
    return details_ ? *details_ : empty;
}

// Replaces the whole block, so a factory with two large fields, such as complete(), calls this
// once and fills both through the one reference.
EngineEvent::Details& EngineEvent::new_details() {
    auto details = std::make_shared<Details>();
    Details& fields = *details;
    details_ = std::move(details);
    return fields;
}

EngineEvent EngineEvent::named(const QString& name) {
    EngineEvent event(event_kind_from_text(name));
    // The name is kept just for `Other`, since type() derives the rest from the kind: "log" gives
    // Log with no stored name.
    if (event.kind_ == EventKind::Other)
        event.other_name_ = name;
    return event;
}

EngineEvent EngineEvent::with_text(EventKind kind, const QString& text) {
    EngineEvent event(kind);
    event.text_ = text;
    return event;
}

EngineEvent EngineEvent::skipped(const QString& message) {
    return with_text(EventKind::Skipped, message);
}

EngineEvent EngineEvent::metadata(const PreviewMetadata& payload) {
    EngineEvent event(EventKind::Metadata);
    event.new_details().payload = payload;
    return event;
}

EngineEvent EngineEvent::thumbnail_ready(const QString& path, const QString& name) {
    EngineEvent event = named(name);
    // A name that belongs to another kind must not turn the record into that kind. With the name
    // "error" the record becomes `Other`, so it is not handled as a failure, while type() still
    // returns "error".
    if (event.kind_ != EventKind::ThumbnailReady) {
        event.kind_ = EventKind::Other;
        event.other_name_ = name;
    }
    event.text_ = path;
    return event;
}

EngineEvent EngineEvent::progress_update(const DownloadProgress& progress) {
    EngineEvent event(EventKind::Progress);
    event.new_details().progress = progress;
    return event;
}

EngineEvent EngineEvent::log(const QString& message) {
    return with_text(EventKind::Log, message);
}

EngineEvent EngineEvent::complete(const QString& file_path, const MediaInfo& media_info,
                                  const QList<SavedMedia>& other_files) {
    EngineEvent event = with_text(EventKind::Complete, file_path);
    Details& details = event.new_details();
    details.media_info = media_info;
    details.other_files = other_files;
    return event;
}

EngineEvent EngineEvent::playlist(const QString& url, const QList<PlaylistEntry>& entries) {
    EngineEvent event = with_text(EventKind::Playlist, url);
    event.new_details().entries = entries;
    return event;
}

EngineEvent EngineEvent::error(const QString& message, ErrorSource source, const QString& hint) {
    EngineEvent event = with_text(EventKind::Error, message);
    event.error_source_ = source;
    event.other_name_ = hint;
    return event;
}

void EventQueue::post(EngineEvent event) {
    std::lock_guard lock(mutex_);
    // Read before the push: three posts into an empty queue wake the window once, for the first.
    const bool was_empty = events_.empty();
    events_.push_back(std::move(event));
    if (was_empty && wake_)
        wake_();
}

// Records already queued do not trigger the new wake, so the caller has to take those itself.
void EventQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

std::optional<EngineEvent> EventQueue::try_take() {
    std::lock_guard lock(mutex_);
    if (events_.empty())
        return std::nullopt;
    EngineEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

bool EventQueue::empty() const {
    std::lock_guard lock(mutex_);
    return events_.empty();
}

} // namespace vexlo
