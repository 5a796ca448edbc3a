/*
 * Parses the bytes of a JSON history into download records in one forward pass, without building a
 * document tree. Objects in the top-level array become records; other elements and unknown keys
 * are checked for valid syntax and dropped. The reading methods share one cursor and leave it just
 * past what they accepted, so the caller goes on from there. A malformed value anywhere ends the
 * parse, and the entry function then empties the list.
 */
#include "vexlo/core/history_reader.h"

#include "vexlo/core/storage.h"
#include "vexlo/core/constants.h"

#include <QString>

#include <cstring>

namespace vexlo {

namespace {

// Bounds the recursion of skip_value, so deeply nested input is refused instead of exhausting the
// stack. The top-level array counts as depth 0, its elements as 1 and the values inside a record
// as 2.
constexpr int kMaxDepth = 512;

class Reader {
public:
    // Keeps pointers into the caller's bytes rather than a copy, so the byte array must outlive
    // the reader and stay unchanged while it reads.
    explicit Reader(const QByteArray& bytes) : p_(bytes.constData()), end_(p_ + bytes.size()) {}

    bool read(QList<DownloadRecord>& out) {
        skip_space();
        if (p_ == end_ || *p_ != '[')
            return skip_value(0) && at_end() && false; // valid or not, a non-array yields nothing
        ++p_;
        skip_space();
        if (take(']'))
            return at_end();
        // A comma leads back to the top of the loop, where a value is required, so `[{},]` fails
        // on the closing bracket although `[]` was accepted above.
        while (true) {
            skip_space();
            if (p_ != end_ && *p_ == '{') {
                DownloadRecord record;
                if (!read_record(record))
                    return false;
                out.append(std::move(record));
            } else if (!skip_value(1)) {
                return false;
            }
            skip_space();
            if (take(','))
                continue;
            if (take(']'))
                return at_end();
            return false;
        }
    }

private:
    const char* p_;
    const char* end_;

    bool at_end() {
        skip_space();
        return p_ == end_;
    }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    bool take(char c) {
        if (p_ != end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    bool literal(const char* word) {
        const std::size_t n = std::strlen(word);
        // Comparing the remaining length first keeps memcmp inside the buffer. What follows the
        // word is not looked at here: for `trueX` the caller meets the X where it needs a comma or
        // a closing bracket, and refuses it.
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            return false;
        p_ += n;
        return true;
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // A JSON string (the opening quote is next); the text goes to `out` when given.
    bool read_string(QString* out) {
        if (!take('"'))
            return false;
        const char* run = p_; // a stretch of plain bytes, copied in one go
        QString text;
        // Runs end at a quote or a backslash, both plain ASCII, so a multi-byte UTF-8 character is
        // never split between two conversions.
        const auto flush = [&](const char* upto) {
            if (out && upto > run)
                text += QString::fromUtf8(run, upto - run);
        };
        while (p_ != end_) {
            // Unsigned, because with a signed char the bytes from 0x80 up would be negative and be
            // refused as control characters below.
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                flush(p_);
                ++p_;
                if (out)
                    *out = std::move(text);
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != '\\') {
                ++p_;
                continue;
            }
            flush(p_);
            ++p_;
            if (p_ == end_)
                return false;
            const char e = *p_++;
            char16_t unit = 0;
            switch (e) {
            case '"': unit = u'"'; break;
            case '\\': unit = u'\\'; break;
            case '/': unit = u'/'; break;
            case 'b': unit = u'\b'; break;
            case 'f': unit = u'\f'; break;
            case 'n': unit = u'\n'; break;
            case 'r': unit = u'\r'; break;
            case 't': unit = u'\t'; break;
            case 'u': {
                if (end_ - p_ < 4)
                    return false;
                int value = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = hex_digit(p_[i]);
                    if (d < 0)
                        return false;
                    value = value * 16 + d;
                }
                p_ += 4;
                unit = static_cast<char16_t>(value);
                break;
            }
            default: return false;
            }
            if (out)
                text += QChar(unit);
            // The next run starts after the escape. For `a\nb` the flush copies `a`, the newline
            // is appended, and the run restarts at `b`.
            run = p_;
        }
        return false;
    }

    // A JSON number; its value goes to `out` when given.
    bool read_number(double* out) {
        const char* start = p_;
        take('-');
        if (p_ == end_)
            return false;
        if (*p_ == '0') {
            // A leading zero ends the whole part: for `012` the cursor stops after the 0, and the
            // caller refuses the 1 that follows.
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        } else {
            return false;
        }
        if (take('.')) {
            const char* digits = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
            if (p_ == digits)
                return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            // Takes one sign at most, so `1e+-3` fails below because no digit follows the plus.
            if (!take('+'))
                take('-');
            const char* digits = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
            if (p_ == digits)
                return false;
        }
        // A skipped number is checked for its form but not its range. A wanted one is converted as
        // well, so `1e999` in a known field overflows and fails the whole read.
        if (out) {
            bool ok = false;
            *out = QByteArray(start, p_ - start).toDouble(&ok);
            if (!ok)
                return false;
        }
        return true;
    }

    // Any JSON value, checked and dropped.
    bool skip_value(int depth) {
        if (depth > kMaxDepth)
            return false;
        skip_space();
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '"': return read_string(nullptr);
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        case '[': {
            ++p_;
            skip_space();
            if (take(']'))
                return true;
            while (true) {
                if (!skip_value(depth + 1))
                    return false;
                skip_space();
                if (take(','))
                    continue;
                return take(']');
            }
        }
        case '{': {
            ++p_;
            skip_space();
            if (take('}'))
                return true;
            while (true) {
                skip_space();
                if (!read_string(nullptr))
                    return false;
                skip_space();
                if (!take(':') || !skip_value(depth + 1))
                    return false;
                skip_space();
                if (take(','))
                    continue;
                return take('}');
            }
        }
        // Stray characters end up here too, such as the bracket after a trailing comma;
        // read_number refuses whatever does not start with a minus or a digit.
        default: return read_number(nullptr);
        }
    }

    bool read_record(DownloadRecord& record) {
        // Kept beside the record for its whole parse, so that a null, list or object can put a
        // field back to its default even after an earlier duplicate key has filled it.
        const DownloadRecord defaults = [] {
            DownloadRecord d;
            d.title = UNKNOWN_TITLE;
            return d;
        }();
        record = defaults;
        ++p_; // '{'
        skip_space();
        if (take('}'))
            return true;
        while (true) {
            skip_space();
            QString key;
            if (!read_string(&key))
                return false;
            skip_space();
            if (!take(':'))
                return false;
            skip_space();
            // Points into the record itself, so the branches below write straight to the field.
            // With a repeated key the last value wins.
            QString* field = record_field(record, key);
            if (!field) {
                if (!skip_value(2))
                    return false;
            } else if (p_ != end_ && *p_ == '"') {
                if (!read_string(field))
                    return false;
            } else if (p_ != end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) {
                double value = 0;
                if (!read_number(&value))
                    return false;
                json_value_text(QJsonValue(value), *field);
            } else if (literal("true")) {
                *field = QStringLiteral("true");
            } else if (literal("false")) {
                *field = QStringLiteral("false");
            } else {
                // null, a list or an object: the key counts as missing.
                if (!skip_value(2))
                    return false;
                *field = *record_field(const_cast<DownloadRecord&>(defaults), key);
            }
            skip_space();
            if (take(','))
                continue;
            return take('}');
        }
    }
};

} // namespace

bool read_history_json(const QByteArray& bytes, QList<DownloadRecord>& out) {
    out.clear();
    Reader reader(bytes);
    if (!reader.read(out)) {
        // Drops the records read before the error, so a damaged history never passes for a shorter
        // one.
        out.clear();
        return false;
    }
    return true;
}

} // namespace vexlo
