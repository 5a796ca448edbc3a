#pragma once

// Shared by the fuzz targets: a failed property aborts with a message, which libFuzzer reports as
// a crash and saves the input that caused it.

#include <QString>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                                          \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, __FILE__, __LINE__);                 \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

// Takes bytes off the front of the fuzzer's input.
class FuzzInput {
public:
    FuzzInput(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }
    unsigned char byte() {
        if (size_ == 0)
            return 0;
        --size_;
        return *data_++;
    }
    // A text of up to `max_units` UTF-16 code units built from the input: each byte picks a unit
    // from a small alphabet that holds what matters to the code under test (case, white space,
    // escapes, non-ASCII, halves of surrogate pairs).
    QString text(int max_units) {
        static const char16_t alphabet[] = {'a',    'A',    'b',    'B',    ' ',    '\t',   '\n',   '"',
                                            '\\',   '/',    '0',    '1',    '9',    ':',    '-',    '{',
                                            '[',    ',',    '.',    'x',    0x00e9, 0x00c9, 0x0130, 0x00df,
                                            0x03a3, 0x2028, 0x007f, 0x0001, 0x0000, 0xd83c, 0xdfb5, 0xffff};
        const int length = byte() % (max_units + 1);
        QString out;
        for (int i = 0; i < length && !empty(); ++i)
            out += QChar(alphabet[byte() % (sizeof alphabet / sizeof alphabet[0])]);
        return out;
    }

private:
    const unsigned char* data_;
    std::size_t size_;
};
