#include "vexlo/core/engine_events.h"

namespace vexlo {

QString EngineEvent::text(const QString& key, const QString& fallback) const {
    const auto it = fields.constFind(key);
    if (it == fields.constEnd() || !it->canConvert<QString>())
        return fallback;
    return it->toString();
}

double EngineEvent::real(const QString& key, double fallback) const {
    const auto it = fields.constFind(key);
    if (it == fields.constEnd())
        return fallback;
    bool ok = false;
    const double value = it->toDouble(&ok);
    return ok ? value : fallback;
}

PreviewMetadata EngineEvent::payload() const {
    const auto it = fields.constFind(QStringLiteral("payload"));
    if (it == fields.constEnd() || !it->canConvert<PreviewMetadata>())
        return {};
    return it->value<PreviewMetadata>();
}

MediaInfo EngineEvent::media_info() const {
    const auto it = fields.constFind(QStringLiteral("media_info"));
    if (it == fields.constEnd() || !it->canConvert<MediaInfo>())
        return {};
    return it->value<MediaInfo>();
}

EngineEvent EngineEvent::metadata(const PreviewMetadata& payload) {
    return {QStringLiteral("metadata"), {{QStringLiteral("payload"), QVariant::fromValue(payload)}}};
}

EngineEvent EngineEvent::error(const QString& message) {
    return {QStringLiteral("error"), {{QStringLiteral("message"), message}}};
}

EngineEvent EngineEvent::log(const QString& message) {
    return {QStringLiteral("log"), {{QStringLiteral("message"), message}}};
}

EngineEvent EngineEvent::thumbnail_ready(const QString& path) {
    return {QStringLiteral("thumbnail_ready"), {{QStringLiteral("path"), path}}};
}

void EventQueue::post(EngineEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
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
