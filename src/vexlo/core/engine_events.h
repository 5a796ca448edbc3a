#pragma once

#include "vexlo/core/engine_types.h"

#include <QString>
#include <QVariant>
#include <QVariantHash>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace vexlo {

// A record handed from a worker thread to the window thread: a kind and named fields.
struct EngineEvent {
    QString type;
    QVariantHash fields;

    EngineEvent() = default;
    EngineEvent(QString kind, QVariantHash values = {}) : type(std::move(kind)), fields(std::move(values)) {}

    // Field readers with the fall-back used when a record lacks the field.
    QString text(const QString& key, const QString& fallback = QString()) const;
    double real(const QString& key, double fallback = 0.0) const;
    PreviewMetadata payload() const;
    MediaInfo media_info() const;
    bool has(const QString& key) const { return fields.contains(key); }

    static EngineEvent metadata(const PreviewMetadata& payload);
    static EngineEvent error(const QString& message);
    static EngineEvent log(const QString& message);
    static EngineEvent thumbnail_ready(const QString& path);
};

// First-in-first-out, unbounded, safe for any number of posting threads. The window thread
// takes without waiting.
class EventQueue {
public:
    void post(EngineEvent event);
    std::optional<EngineEvent> try_take();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::deque<EngineEvent> events_;
};

using EventQueuePtr = std::shared_ptr<EventQueue>;

} // namespace vexlo
