#pragma once

#include "vexlo/core/store/history_merge.h"
#include "vexlo/core/store/models.h"

#include <QHash>
#include <QJsonObject>

#include <optional>

namespace vexlo {

// What makes two library entries the same for an import (`record_identity`): title, link and file
// path trimmed and lower-cased (all letters), and the saved time trimmed with its case kept.
inline RecordIdentity _record_identity(const DownloadRecord& record) {
    return record_identity(record);
}

// A record from one imported JSON object, with the history loader's rules: missing keys take
// their defaults; numbers and booleans are taken as their text; null, lists and objects count as
// missing. Every object gives a record.
std::optional<DownloadRecord> _record_from_mapping(const QJsonObject& object);

} // namespace vexlo
