#include "vexlo/core/store/json_text.h"

#include "vexlo/core/platform/platform.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace vexlo {

namespace {

// Appends `text` as a JSON string: quotes and backslashes escaped, the five short escapes and
// every other character below U+0020 as \u00XX. With `ascii`, every character from U+007F up is
// \uXXXX of its UTF-16 unit(s) too; else it is written in UTF-8, a lone surrogate as \uXXXX.
void append_json_string(QByteArray& out, const QString& text, bool ascii = true) {
    static const char hex[] = "0123456789abcdef";
    const qsizetype start = out.size();
    out.resize(start + 2 + 6 * text.size()); // the longest form of every unit
    char* p = out.data() + start;
    *p++ = '"';
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0x20 && (u < 0x7f || (!ascii && u == 0x7f))) {
            if (u == u'"' || u == u'\\')
                *p++ = '\\';
            *p++ = static_cast<char>(u);
            continue;
        }
        if (!ascii && u >= 0x80) {
            char32_t code = u;
            const bool pair =
                QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(units[i + 1]);
            if (pair)
                code = QChar::surrogateToUcs4(u, units[++i]);
            if (pair || !QChar::isSurrogate(u)) {
                if (code < 0x800) {
                    *p++ = static_cast<char>(0xc0 | (code >> 6));
                } else if (code < 0x10000) {
                    *p++ = static_cast<char>(0xe0 | (code >> 12));
                    *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
                } else {
                    *p++ = static_cast<char>(0xf0 | (code >> 18));
                    *p++ = static_cast<char>(0x80 | ((code >> 12) & 0x3f));
                    *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
                }
                *p++ = static_cast<char>(0x80 | (code & 0x3f));
                continue;
            }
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

// How a file's text is laid out.
struct JsonForm {
    int indent;              // spaces a level
    QByteArray line_end;     // after each opening bracket and each member or element
    bool ascii;              // see append_json_string
    bool closed_empty_array; // an empty array as "[]" rather than opened on its own line
    bool final_line_end;     // one more line end after the last bracket
};

// The settings, history, options and export files.
JsonForm ascii_form(const QByteArray& line_end) {
    return {2, line_end, true, true, false};
}

// The download queue and the engine's files: the text Qt's indented writer gives.
const JsonForm& qt_form() {
    static const JsonForm form{4, "\n", false, false, true};
    return form;
}

void append_value(QByteArray& out, const QJsonValue& value, int level, const JsonForm& form);

// A container's elements, each on its own line one level in; `element(i)` appends the i-th.
template <typename Element>
void append_container(QByteArray& out, char open, char close, qsizetype count, int level,
                      const JsonForm& form, const Element& element) {
    out += open;
    if (count == 0 && open == '[' && form.closed_empty_array) {
        out += close;
        return;
    }
    const QByteArray inner((level + 1) * form.indent, ' ');
    for (qsizetype i = 0; i < count; ++i) {
        out += form.line_end;
        out += inner;
        element(i);
        if (i + 1 < count)
            out += ',';
    }
    out += form.line_end;
    out += QByteArray(level * form.indent, ' ');
    out += close;
}

void append_members(QByteArray& out, const OrderedMembers& members, int level, const JsonForm& form) {
    append_container(out, '{', '}', members.size(), level, form, [&](qsizetype i) {
        append_json_string(out, members[i].first, form.ascii);
        out += ": ";
        append_value(out, members[i].second, level + 1, form);
    });
}

OrderedMembers members_of(const QJsonObject& object) {
    OrderedMembers members;
    members.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        members.append({it.key(), it.value()});
    return members;
}

void append_value(QByteArray& out, const QJsonValue& value, int level, const JsonForm& form) {
    switch (value.type()) {
    case QJsonValue::String:
        append_json_string(out, value.toString(), form.ascii);
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        // A whole number a double holds exactly is kept as an integer and written as one.
        if (value.toVariant().typeId() == QMetaType::LongLong)
            out += QByteArray::number(value.toInteger());
        else if (std::isfinite(value.toDouble()))
            out += QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        else
            out += "null";
        break;
    case QJsonValue::Array: {
        const QJsonArray elements = value.toArray();
        append_container(out, '[', ']', elements.size(), level, form,
                         [&](qsizetype i) { append_value(out, elements.at(i), level + 1, form); });
        break;
    }
    case QJsonValue::Object:
        append_members(out, members_of(value.toObject()), level, form);
        break;
    default:
        out += "null";
    }
}

} // namespace

QString json_escape_string(const QString& text) {
    QByteArray out;
    append_json_string(out, text);
    return QString::fromLatin1(out);
}

QByteArray write_json_object(const OrderedMembers& members, const QByteArray& line_end) {
    QByteArray out;
    append_members(out, members, 0, ascii_form(line_end));
    return out;
}

QByteArray write_json_array(const QList<OrderedMembers>& elements, const QByteArray& line_end) {
    const JsonForm form = ascii_form(line_end);
    QByteArray out;
    append_container(out, '[', ']', elements.size(), 0, form,
                     [&](qsizetype i) { append_members(out, elements[i], 1, form); });
    return out;
}

QByteArray write_json_document(const QJsonObject& object) {
    QByteArray out;
    append_members(out, members_of(object), 0, qt_form());
    out += qt_form().line_end;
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
