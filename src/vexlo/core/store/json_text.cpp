#include "vexlo/core/store/json_text.h"

#include "vexlo/core/platform/platform.h"

namespace vexlo {

namespace {

// Appends `text` as a JSON string: quotes and backslashes escaped, the five short escapes, every
// other character below U+0020 and from U+007F up as \uXXXX of its UTF-16 unit(s).
void append_json_string(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    const qsizetype start = out.size();
    out.resize(start + 2 + 6 * text.size()); // the longest form of every unit
    char* p = out.data() + start;
    *p++ = '"';
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u >= 0x20 && u < 0x7f) {
            if (u == u'"' || u == u'\\')
                *p++ = '\\';
            *p++ = static_cast<char>(u);
            continue;
        }
        *p++ = '\\';
        switch (u) {
        case u'\b':
            *p++ = 'b';
            break;
        case u'\f':
            *p++ = 'f';
            break;
        case u'\n':
            *p++ = 'n';
            break;
        case u'\r':
            *p++ = 'r';
            break;
        case u'\t':
            *p++ = 't';
            break;
        default:
            *p++ = 'u';
            *p++ = hex[(u >> 12) & 0xf];
            *p++ = hex[(u >> 8) & 0xf];
            *p++ = hex[(u >> 4) & 0xf];
            *p++ = hex[u & 0xf];
        }
    }
    *p++ = '"';
    out.truncate(p - out.constData());
}

} // namespace

QString json_escape_string(const QString& text) {
    QByteArray out;
    append_json_string(out, text);
    return QString::fromLatin1(out);
}

namespace {

QByteArray scalar_text(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool() ? "true" : "false";
    if (value.isString()) {
        QByteArray out;
        append_json_string(out, value.toString());
        return out;
    }
    if (value.isDouble())
        return QByteArray::number(value.toDouble(), 'g', 17);
    return "null";
}

void append_object(QByteArray& out, const OrderedMembers& members, int level, const QByteArray& line_end) {
    const QByteArray pad(level * 2, ' ');
    const QByteArray inner((level + 1) * 2, ' ');
    out += '{';
    for (qsizetype i = 0; i < members.size(); ++i) {
        out += line_end;
        out += inner;
        append_json_string(out, members[i].first);
        out += ": ";
        if (members[i].second.isString())
            append_json_string(out, members[i].second.toString());
        else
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

QByteArray settings_to_json(const AppSettings& settings) {
    return write_json_object(settings.to_dict(), platform::text_line_end());
}

QByteArray history_to_json(const QList<DownloadRecord>& history) {
    // The same text as write_json_array over each record's to_dict(), written straight from the
    // fields: a history of a thousand entries is saved after every change.
    if (history.isEmpty())
        return "[]";
    const QByteArray line_end = platform::text_line_end();
    QByteArray out;
    out.reserve(history.size() * 512);
    out += '[';
    for (qsizetype i = 0; i < history.size(); ++i) {
        const DownloadRecord& r = history[i];
        out += line_end;
        out += "  {";
        for (std::size_t k = 0; k < RECORD_KEYS.size(); ++k) {
            out += line_end;
            out += "    \"";
            out += RECORD_KEYS[k].key;
            out += "\": ";
            append_json_string(out, r.*RECORD_KEYS[k].field);
            if (k + 1 < RECORD_KEYS.size())
                out += ',';
        }
        out += line_end;
        out += "  }";
        if (i + 1 < history.size())
            out += ',';
    }
    out += line_end;
    out += ']';
    return out;
}

} // namespace vexlo
