/*
 * Builds the engine's events and holds the queue that carries them. One table translates between
 * kinds and their text names in both directions, and each factory fills just the fields its kind
 * needs. The queue is first in, first out, with each operation under one mutex, so posting and
 * taking may happen on different threads.
 */
#include "vexlo/core/engine_events.h"

#include <array>

namespace vexlo {

namespace {

struct KindName {
    EventKind kind;
    const char* text;
};

// A kind without a row here gets an empty text, and a text without a row becomes `Other`.
constexpr std::array<KindName, 6> KIND_NAMES{{
    {EventKind::Metadata, "metadata"},
    {EventKind::ThumbnailReady, "thumbnail_ready"},
    {EventKind::Progress, "progress"},
    {EventKind::Log, "log"},
    {EventKind::Complete, "complete"},
    {EventKind::Error, "error"},
}};

} // namespace

QString event_kind_text(EventKind kind) {
    for (const KindName& entry : KIND_NAMES) {
        if (entry.kind == kind)
            return QString::fromLatin1(entry.text);
    }
    return QString();
}

EventKind event_kind_from_text(const QString& text) {
    for (const KindName& entry : KIND_NAMES) {
        if (text == QLatin1String(entry.text))
            return entry.kind;
    }
    return EventKind::Other;
}

// Keeps the name as given, so an unknown one can still be told apart although its kind is `Other`.
EngineEvent EngineEvent::named(const QString& name) {
    EngineEvent event(event_kind_from_text(name));
    event.type_ = name;
    return event;
}

EngineEvent EngineEvent::with_text(EventKind kind, const QString& text) {
    EngineEvent event(kind);
    event.text_ = text;
    return event;
}

EngineEvent EngineEvent::metadata(const PreviewMetadata& payload) {
    EngineEvent event(EventKind::Metadata);
    event.payload_ = payload;
    return event;
}

EngineEvent EngineEvent::thumbnail_ready(const QString& path, const QString& name) {
    EngineEvent event = named(name);
    // The caller chooses the name, and it may match another kind. Under "log" the event would pass
    // for a log message with the path as its text, so it becomes `Other` and keeps the name.
    if (event.kind_ != EventKind::ThumbnailReady)
        event.kind_ = EventKind::Other;
    event.text_ = path;
    return event;
}

EngineEvent EngineEvent::progress_update(const DownloadProgress& progress) {
    EngineEvent event(EventKind::Progress);
    event.progress_ = progress;
    return event;
}

EngineEvent EngineEvent::log(const QString& message) {
    return with_text(EventKind::Log, message);
}

EngineEvent EngineEvent::complete(const QString& file_path, const MediaInfo& media_info) {
    EngineEvent event = with_text(EventKind::Complete, file_path);
    event.media_info_ = media_info;
    return event;
}

EngineEvent EngineEvent::error(const QString& message) {
    return with_text(EventKind::Error, message);
}

void EventQueue::post(EngineEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

// Never waits for an event. The emptiness test and the removal share one lock, so two takers
// cannot get the same event.
std::optional<EngineEvent> EventQueue::try_take() {
    std::lock_guard lock(mutex_);
    if (events_.empty())
        return std::nullopt;
    EngineEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

// The answer may be outdated once the lock is released; to fetch an event, rely on the result of
// `try_take`.
bool EventQueue::empty() const {
    std::lock_guard lock(mutex_);
    return events_.empty();
}

} // namespace vexlo
