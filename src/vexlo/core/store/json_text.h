#pragma once

#include "vexlo/core/store/models.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vexlo {

// The indented, ASCII-only JSON text used for the settings, history and export files:
// two spaces per level, ": " between key and value, every non-ASCII character as \uXXXX
// (surrogate pairs beyond U+FFFF), no newline after the last bracket.
QString json_escape_string(const QString& text);
QByteArray write_json_object(const OrderedMembers& members, const QByteArray& line_end);
QByteArray write_json_array(const QList<OrderedMembers>& elements, const QByteArray& line_end);

QByteArray settings_to_json(const AppSettings& settings);
QByteArray history_to_json(const QList<DownloadRecord>& history);

} // namespace vexlo
