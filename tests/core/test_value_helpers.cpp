/*
 * Checks six text helpers against tables of inputs and expected results: byte sizes, two ways to
 * write a duration, ETA parsing, cleaning of display text and recognition of YouTube links. Each
 * test is a pair of slots: the one ending in _data fills a table, and Qt Test then runs its
 * partner once per row, which fetches the columns by name and makes one comparison. Column names
 * and types must match between the two slots of a pair, so change them together. Rows share no
 * state.
 */
#include "vexlo/core/value_helpers.h"

#include <QTest>

#include <optional>

using namespace vexlo;
using OptReal = std::optional<double>;
using OptInt = std::optional<long long>;
// Table columns are stored by meta type, so both optional types are declared to Qt under the
// aliases that addColumn and QFETCH use.
Q_DECLARE_METATYPE(OptReal)
Q_DECLARE_METATYPE(OptInt)

class TestValueHelpers : public QObject {
    Q_OBJECT
private slots:
    void bytes_data() {
        QTest::addColumn<OptReal>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << OptReal{} << "Unknown";
        QTest::newRow("zero") << OptReal{0.0} << "Unknown";
        QTest::newRow("500") << OptReal{500} << "500.0 B";
        QTest::newRow("1536") << OptReal{1536} << "1.5 KB";
        QTest::newRow("fraction") << OptReal{300.5} << "300.5 B";
        // The unit is chosen before rounding: 1023.99 is below 1024 and stays in bytes, then one
        // decimal turns it into 1024.0.
        QTest::newRow("1023.99") << OptReal{1023.99} << "1024.0 B";
        QTest::newRow("MB") << OptReal{5.0 * 1024 * 1024} << "5.0 MB";
        // 1.25 is exact in binary, so this is a true tie; the expected text takes the even digit,
        // where rounding half up would give 1.3.
        QTest::newRow("GB") << OptReal{1.25 * 1024 * 1024 * 1024} << "1.2 GB";
        QTest::newRow("TB stays TB") << OptReal{2048.0 * 1024 * 1024 * 1024 * 1024} << "2048.0 TB";
    }
    void bytes() {
        QFETCH(OptReal, value);
        QFETCH(QString, text);
        QCOMPARE(format_bytes(value), text);
    }

    void duration_data() {
        QTest::addColumn<OptReal>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << OptReal{} << "Unknown";
        QTest::newRow("zero") << OptReal{0.0} << "Unknown";
        QTest::newRow("65") << OptReal{65} << "1:05";
        QTest::newRow("3725") << OptReal{3725} << "1:02:05";
        // Rounding instead of cutting would give 1:00 here.
        QTest::newRow("fraction dropped") << OptReal{59.9} << "0:59";
        QTest::newRow("ten hours") << OptReal{36000} << "10:00:00";
        QTest::newRow("negative") << OptReal{-5} << "Unknown";
        // 1e300 fits no integer type, and converting it unchecked is undefined in C++. The
        // expected cap is 2500000000000 hours, which is 9e15 seconds.
        QTest::newRow("beyond any clock is capped") << OptReal{1e300} << "2500000000000:00:00";
    }
    void duration() {
        QFETCH(OptReal, value);
        QFETCH(QString, text);
        QCOMPARE(format_duration(value), text);
    }

    void humanize_data() {
        QTest::addColumn<OptReal>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << OptReal{} << "--";
        QTest::newRow("0") << OptReal{0.0} << "0 sec";
        // Unlike format_duration, which answers Unknown for -5, this helper counts a negative time
        // as zero.
        QTest::newRow("negative floors") << OptReal{-5} << "0 sec";
        QTest::newRow("3600") << OptReal{3600} << "1 hr";
        QTest::newRow("3661") << OptReal{3661} << "1 hr 1 min 1 sec";
        // Parts that are zero are left out: 3605 is 1 hour, 0 minutes and 5 seconds.
        QTest::newRow("3605") << OptReal{3605} << "1 hr 5 sec";
        QTest::newRow("120.7") << OptReal{120.7} << "2 min";
        QTest::newRow("hugely negative") << OptReal{-1e300} << "0 sec";
        QTest::newRow("huge is capped") << OptReal{1e300} << "2500000000000 hr";
    }
    void humanize() {
        QFETCH(OptReal, value);
        QFETCH(QString, text);
        QCOMPARE(humanize_seconds(value), text);
    }

    void eta_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptInt>("seconds");
        QTest::newRow("01:30") << "01:30" << OptInt{90};
        QTest::newRow("1:02:03") << "1:02:03" << OptInt{3723};
        QTest::newRow("seconds") << " 45 " << OptInt{45};
        QTest::newRow("Unknown") << "Unknown" << OptInt{};
        QTest::newRow("empty") << "  " << OptInt{};
        QTest::newRow("dashes") << "--:--" << OptInt{};
        QTest::newRow("NA") << "n/a" << OptInt{};
        QTest::newRow("four pieces") << "1:2:3:4" << OptInt{};
        QTest::newRow("empty piece") << "1::3" << OptInt{};
        QTest::newRow("sign") << "-1:00" << OptInt{};
        // The two bytes are U+0663, an Arabic-Indic three. QChar::isDigit accepts it, but the
        // parser must take ASCII digits only.
        QTest::newRow("non-ascii digit") << QString::fromUtf8("\xD9\xA3") << OptInt{};
    }
    void eta() {
        QFETCH(QString, text);
        QFETCH(OptInt, seconds);
        // Comparing whole optionals keeps "no time known" apart from zero seconds.
        QCOMPARE(parse_eta_seconds(text), seconds);
    }

    // Titles and progress texts lose what could ring, move the cursor or turn the line around.
    void clean_text_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Song [Live] 2026 – Ünïcode 日本"
                               << "Song [Live] 2026 – Ünïcode 日本";
        // Only the escape and bell characters go; the printable rest of the sequence stays as
        // text.
        QTest::newRow("escape sequence") << "Title\x1b[2J\x07"
                                         << "Title[2J";
        QTest::newRow("C1 controls") << QString("a") + QChar(0x85) + QChar(0x9b) + "b"
                                     << "ab";
        // The literal is split because a hex escape takes every hex digit that follows, so the b
        // would become part of it.
        QTest::newRow("DEL") << "a\x7f"
                                "b"
                             << "ab";
        QTest::newRow("right-to-left override") << QString("evil") + QChar(0x202e) + "4pm.exe"
                                                << "evil4pm.exe";
        QTest::newRow("embeddings, isolates and marks")
            << QString(QChar(0x202a)) + "a" + QChar(0x202c) + QChar(0x2066) + "b" + QChar(0x2069) +
                   QChar(0x200f) + QChar(0x061c) + "c"
            << "abc";
        // Each character becomes one space and runs are not merged, so the carriage return and tab
        // leave two.
        QTest::newRow("line breaks and tabs become spaces")
            << QString("one\ntwo\r\tthree") + QChar(0x2028) + "four"
            << "one two  three four";
        QTest::newRow("empty") << ""
                               << "";
    }
    void clean_text() {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        QCOMPARE(clean_display_text(raw), shown);
    }

    void youtube_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("watch") << "https://www.youtube.com/watch?v=x" << true;
        QTest::newRow("mobile") << "http://m.youtube.com/watch?v=x" << true;
        QTest::newRow("short") << "  https://youtu.be/abc  " << true;
        QTest::newRow("case") << "HTTPS://WWW.YouTube.COM/x" << true;
        QTest::newRow("no slash") << "https://youtube.com" << false;
        QTest::newRow("other host") << "https://notyoutube.com/x" << false;
        // The host must end where the known name ends; a plain prefix test would accept this row.
        QTest::newRow("suffix host") << "https://youtube.com.evil.net/x" << false;
        QTest::newRow("no scheme") << "youtube.com/watch" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("null") << QString() << false;
    }
    void youtube() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(looks_like_youtube_url(text), ok);
    }
};

QTEST_GUILESS_MAIN(TestValueHelpers)
#include "test_value_helpers.moc"
