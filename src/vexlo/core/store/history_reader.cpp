#include "vexlo/core/store/history_reader.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/store/storage.h"

#include <QString>

#include <array>
#include <cstring>
#include <utility>

namespace vexlo {

namespace {

// Qt's reader refuses documents nested deeper than this (the top-level container is level 1).
constexpr int kMaxDepth = 1024;

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : p_(bytes.constData()), end_(p_ + bytes.size()) {}

    bool read(QList<DownloadRecord>& out) {
        skip_space();
        if (p_ == end_ || *p_ != '[')
            return skip_value(0) && at_end() && false; // valid or not, a non-array yields nothing
        ++p_;
        skip_space();
        if (take(']'))
            return at_end();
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

    // A JSON string (the opening quote is next); the text goes to `out` when given. Qt's reader is
    // the reference: control characters stand for themselves, and an unknown escape of an ASCII
    // character gives that character.
    bool read_string(QString* out, bool* had_escape = nullptr) {
        if (!take('"'))
            return false;
        const char* run = p_; // a stretch of plain bytes, copied in one go
        QString text;
        bool escaped = false;
        // Qt's reader keeps a string without escapes as UTF-8 and decodes it later with
        // QString::fromUtf8, which drops one byte-order mark at its very start; a string with
        // escapes it decodes character by character, keeping every U+FEFF. The same here.
        const auto flush = [&](const char* upto) {
            if (!out)
                return;
            while (escaped && upto - run >= 3 && std::memcmp(run, "\xEF\xBB\xBF", 3) == 0) {
                text += QChar(0xFEFF);
                run += 3;
            }
            if (upto > run)
                text += QString::fromUtf8(run, upto - run);
        };
        while (p_ != end_) {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                flush(p_);
                ++p_;
                if (out)
                    *out = std::move(text);
                if (had_escape)
                    *had_escape = escaped;
                return true;
            }
            if (c != '\\') {
                ++p_;
                continue;
            }
            escaped = true;
            flush(p_);
            ++p_;
            if (p_ == end_)
                return false;
            const unsigned char e = static_cast<unsigned char>(*p_++);
            char16_t unit = 0;
            switch (e) {
            case 'b':
                unit = u'\b';
                break;
            case 'f':
                unit = u'\f';
                break;
            case 'n':
                unit = u'\n';
                break;
            case 'r':
                unit = u'\r';
                break;
            case 't':
                unit = u'\t';
                break;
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
            default:
                // '"', '\\', '/' and any other ASCII character stand for themselves; a byte of a
                // multi-byte character cannot follow a backslash.
                if (e >= 0x80)
                    return false;
                unit = e;
                break;
            }
            if (out)
                text += QChar(unit);
            run = p_;
        }
        return false;
    }

    // A number as Qt's reader scans it: an optional minus, then "0" or any run of digits, then an
    // optional fraction and exponent whose digit runs may be empty; the text is then converted,
    // and text that does not convert is no number. Its value goes to `out` when given.
    bool read_number(double* out) {
        const char* start = p_;
        const auto digits = [this] {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        };
        take('-');
        if (p_ != end_ && *p_ == '0')
            ++p_;
        else
            digits();
        if (take('.'))
            digits();
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (!take('+'))
                take('-');
            digits();
        }
        if (p_ == end_)
            return false;
        const QByteArray number = QByteArray::fromRawData(start, p_ - start);
        bool ok = false;
        const double value = number.toDouble(&ok);
        if (!ok) {
            // Whole numbers beyond a double's range still count when they fit 64 bits (they don't:
            // any 64-bit integer is a finite double), so a failed conversion is no number.
            return false;
        }
        if (out)
            *out = value;
        return true;
    }

    // Any JSON value, checked and dropped.
    // `depth` is the nesting level of the container holding the value (the top-level array is 1).
    bool skip_value(int depth) {
        skip_space();
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '"':
            return read_string(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        case '[': {
            if (depth + 1 > kMaxDepth)
                return false;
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
            if (depth + 1 > kMaxDepth)
                return false;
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
        default:
            return read_number(nullptr);
        }
    }

    bool read_record(DownloadRecord& record) {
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
        // The last member for each field, per rank (see below); null, a list or an object count
        // as a missing key. The record is filled once the object is read.
        struct Slot {
            QString* field = nullptr;
            bool set[2] = {false, false};
            bool missing[2] = {false, false};
            QString value[2];
        };
        std::array<Slot, 11> entries{};
        const auto slot_of = [&entries](QString* field) -> Slot& {
            for (Slot& slot : entries) {
                if (!slot.field)
                    slot.field = field;
                if (slot.field == field)
                    return slot;
            }
            return entries.back(); // not reached: a record has 11 fields
        };
        const auto fill = [&entries] {
            for (const Slot& slot : entries) {
                for (int rank = 0; rank < 2; ++rank) {
                    if (slot.field && slot.set[rank] && !slot.missing[rank])
                        *slot.field = slot.value[rank];
                }
            }
            return true;
        };
        while (true) {
            skip_space();
            // Qt's reader orders the members by their raw key before it settles duplicates, while
            // the key it hands out has a leading byte-order mark dropped: a member whose unescaped
            // key starts with that mark therefore beats one without it, wherever it stands.
            // Otherwise the last of duplicate keys wins; a missing value of the marked rank leaves
            // the other's in place.
            const bool marked_key = end_ - p_ >= 4 && std::memcmp(p_ + 1, "\xEF\xBB\xBF", 3) == 0;
            QString key;
            bool key_escaped = false;
            if (!read_string(&key, &key_escaped))
                return false;
            const int rank = marked_key && !key_escaped ? 1 : 0;
            skip_space();
            if (!take(':'))
                return false;
            skip_space();
            QString* field = record_field(record, key);
            if (!field) {
                if (!skip_value(2))
                    return false;
            } else {
                Slot& slot = slot_of(field);
                QString& value = slot.value[rank];
                slot.set[rank] = true;
                slot.missing[rank] = false;
                if (p_ != end_ && *p_ == '"') {
                    if (!read_string(&value))
                        return false;
                } else if (p_ != end_ && (*p_ == 'n' || *p_ == '[' || *p_ == '{')) {
                    if (!skip_value(2))
                        return false;
                    slot.missing[rank] = true;
                } else if (p_ != end_ && *p_ == 't') {
                    if (!literal("true"))
                        return false;
                    value = QStringLiteral("true");
                } else if (p_ != end_ && *p_ == 'f') {
                    if (!literal("false"))
                        return false;
                    value = QStringLiteral("false");
                } else {
                    double number = 0;
                    if (!read_number(&number))
                        return false;
                    json_value_text(QJsonValue(number), value);
                }
            }
            skip_space();
            if (take(','))
                continue;
            return take('}') && fill();
        }
    }
};

} // namespace

bool read_history_json(const QByteArray& bytes, QList<DownloadRecord>& out) {
    out.clear();
    Reader reader(bytes);
    if (!reader.read(out)) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace vexlo
