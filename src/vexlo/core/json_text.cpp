/*
 * Turns settings and history into indented JSON bytes. The models supply ordered key and value
 * pairs, the object writer lays them out one per line, and the array writer nests such objects one
 * level deeper. Strings are escaped down to plain ASCII, which is why their conversion to Latin-1
 * loses nothing.
 */
#include "vexlo/core/json_text.h"

namespace vexlo {

QString json_escape_string(const QString& text) {
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'"': out += QLatin1String("\\\""); continue;
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\b': out += QLatin1String("\\b"); continue;
        case u'\f': out += QLatin1String("\\f"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        if (u < 0x20 || u >= 0x7f) {
            // QString is UTF-16, so characters beyond U+FFFF arrive here as their two surrogates.
            const char esc[7] = {'\\', 'u', hex[(u >> 12) & 0xf], hex[(u >> 8) & 0xf], hex[(u >> 4) & 0xf],
                                 hex[u & 0xf], 0};
            out += QLatin1String(esc);
        } else {
            out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

namespace {

QByteArray scalar_text(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool() ? "true" : "false";
    if (value.isString())
        return json_escape_string(value.toString()).toLatin1();
    // 17 significant digits are enough to read the same double back; the price is that 0.1 is
    // written as 0.10000000000000001, while 5 stays 5.
    if (value.isDouble())
        return QByteArray::number(value.toDouble(), 'g', 17);
    return "null";
}

// Writes the opening brace where the output stands, so the caller has to indent it. Members get
// (level + 1) * 2 spaces and the closing brace level * 2: at level 1 that is 4 and 2.
void append_object(QByteArray& out, const OrderedMembers& members, int level, const QByteArray& line_end) {
    const QByteArray pad(level * 2, ' ');
    const QByteArray inner((level + 1) * 2, ' ');
    out += '{';
    for (qsizetype i = 0; i < members.size(); ++i) {
        out += line_end;
        out += inner;
        out += json_escape_string(members[i].first).toLatin1();
        out += ": ";
        out += scalar_text(members[i].second);
        if (i + 1 < members.size())
            out += ',';
    }
    out += line_end;
    out += pad;
    out += '}';
}

} // namespace

QByteArray write_json_object(const OrderedMembers& members, const QByteArray& line_end) {
    QByteArray out;
    append_object(out, members, 0, line_end);
    return out;
}

QByteArray write_json_array(const QList<OrderedMembers>& elements, const QByteArray& line_end) {
    if (elements.isEmpty())
        return "[]";
    QByteArray out = "[";
    for (qsizetype i = 0; i < elements.size(); ++i) {
        out += line_end;
        out += "  ";
        append_object(out, elements[i], 1, line_end);
        if (i + 1 < elements.size())
            out += ',';
    }
    out += line_end;
    out += ']';
    return out;
}

// The line ends are already in the bytes, so they must be written without text-mode translation,
// which on Windows would turn `\r\n` into `\r\r\n`.
QByteArray platform_line_end() {
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

QByteArray settings_to_json(const AppSettings& settings) {
    return write_json_object(settings.to_dict(), platform_line_end());
}

// Keeps the order of the list, and the result ends at the closing bracket without a final line
// end.
QByteArray history_to_json(const QList<DownloadRecord>& history) {
    QList<OrderedMembers> elements;
    elements.reserve(history.size());
    for (const DownloadRecord& record : history)
        elements.append(record.to_dict());
    return write_json_array(elements, platform_line_end());
}

} // namespace vexlo
