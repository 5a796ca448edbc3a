#pragma once

#include "vexlo/core/store/models.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vexlo {

// The one writer of the data files' JSON text, in two forms.
//
// The settings, history, options and export files: indented, ASCII only, two spaces per level,
// ": " between key and value, the members in the order given, every non-ASCII character as
// \uXXXX (surrogate pairs beyond U+FFFF), an empty list as "[]", no line end after the last
// bracket.
QString json_escape_string(const QString& text);
QByteArray write_json_object(const OrderedMembers& members, const QByteArray& line_end);
QByteArray write_json_array(const QList<OrderedMembers>& elements, const QByteArray& line_end);

// The download queue and the engine's files: the text Qt's indented writer gives, byte for byte.
// Four spaces per level, the members in key order, UTF-8 with only quotes, backslashes and
// characters below U+0020 escaped (a lone surrogate as \uXXXX), whole numbers as integers, an
// empty list opened on its own line, "\n" line ends, one after the last bracket too.
QByteArray write_json_document(const QJsonObject& object);

QByteArray settings_to_json(const AppSettings& settings);
QByteArray history_to_json(const QList<DownloadRecord>& history);

} // namespace vexlo
