/*
 * Pins down the JSON text the program writes, byte for byte. The settings and history tests
 * compare with literals: keys in a fixed order, two spaces of indent, everything outside ASCII
 * escaped, no line end after the last bracket. The document tests take Qt's indented writer as the
 * reference instead, first on chosen objects and then on random text. The line end is a parameter
 * of the settings and array writers, while history_to_json uses the platform's own.
 */
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace vexlo;

// The tests share no state, so they can run alone and in any order. Each data function fills the
// rows for the test of the same name.
class TestJsonText : public QObject {
    Q_OBJECT
private slots:
    void escapes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The slash stays as it is, although JSON would also allow it to be escaped.
        QTest::newRow("plain") << QStringLiteral("abc / def") << QStringLiteral("\"abc / def\"");
        QTest::newRow("e acute") << QStringLiteral("Caf\u00e9") << QStringLiteral("\"Caf\\u00e9\"");
        // A character above U+FFFF becomes two escapes, one for each UTF-16 unit: U+1F600 is d83d
        // and de00, in lower-case hex digits.
        QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x98\x80")
                               << QStringLiteral("\"\\ud83d\\ude00\"");
        QTest::newRow("quote backslash") << QStringLiteral("a\"b\\c") << QStringLiteral("\"a\\\"b\\\\c\"");
        QTest::newRow("short escapes")
            << QStringLiteral("\b\f\n\r\t") << QStringLiteral("\"\\b\\f\\n\\r\\t\"");
        // Controls without a short form get four hex digits. DEL is escaped too, though JSON does
        // not ask for it.
        QTest::newRow("other controls and DEL") << QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f)
                                                << QStringLiteral("\"\\u0001\\u001f\\u007f\"");
    }
    void escapes() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(json_escape_string(text), expected);
        // Whatever the text, the result reads back as the same string.
        const QJsonDocument doc = QJsonDocument::fromJson(("{\"k\": " + expected + "}").toUtf8());
        // The string is read back as a member's value because a QJsonDocument is built around an
        // object or an array.
        QCOMPARE(doc.object().value("k").toString(), text);
    }

    void settings_file_is_exact() {
        // Only the path and the address are set; the other seven values in the expected text are
        // the defaults, which this test therefore fixes as well.
        AppSettings settings;
        settings.download_path = QStringLiteral("C:\\Users\\Ana\\Videos");
        settings.last_used_url = QStringLiteral("https://youtu.be/abc");
        const QByteArray expected = "{\n"
                                    "  \"download_path\": \"C:\\\\Users\\\\Ana\\\\Videos\",\n"
                                    "  \"preferred_format\": \"MP4 Video\",\n"
                                    "  \"preferred_resolution\": \"1080p\",\n"
                                    "  \"speed_label\": \"4 Mbps\",\n"
                                    "  \"theme_profile\": \"youtube\",\n"
                                    "  \"last_used_url\": \"https://youtu.be/abc\",\n"
                                    "  \"custom_image_path\": \"\",\n"
                                    "  \"background_audio_path\": \"\",\n"
                                    "  \"background_audio_loop\": true\n"
                                    "}";
        const QByteArray written = write_json_object(settings.to_dict(), "\n");
        QCOMPARE(written, expected);
        // Nine keys and two braces make 11 lines. The text holds ten line ends, none of them after
        // the closing brace.
        QCOMPARE(written.count('\n') + 1, 11);
        // Windows line ends are CR LF and nothing else changes.
        QByteArray crlf = expected;
        // No value here contains a line end, so the replacement touches only those between the
        // lines.
        crlf.replace("\n", "\r\n");
        QCOMPARE(write_json_object(settings.to_dict(), "\r\n"), crlf);
    }

    void history_file_is_exact() {
        // An empty list is two characters, with no line break between the brackets.
        QCOMPARE(write_json_array({}, "\n"), QByteArray("[]"));
        // Four fields are given and the rest keep their defaults: Unknown for duration and size,
        // Completed for the status. The title has one character inside and one outside the basic
        // plane.
        DownloadRecord a{QString::fromUtf8("Caf\xC3\xA9 \xF0\x9F\x98\x80"), "u1", "/v/a.mp4",
                         "2026-01-02 03:04:05"};
        DownloadRecord b{"B", "u2", "/v/b.mp3", "2026-01-02 03:04:06"};
        // The second record changes the status, so the file is shown to carry the record's own
        // value and not a constant.
        b.status = QStringLiteral("File lost");
        const QByteArray expected = "[\n"
                                    "  {\n"
                                    "    \"title\": \"Caf\\u00e9 \\ud83d\\ude00\",\n"
                                    "    \"url\": \"u1\",\n"
                                    "    \"filepath\": \"/v/a.mp4\",\n"
                                    "    \"downloaded_at\": \"2026-01-02 03:04:05\",\n"
                                    "    \"thumbnail_url\": \"\",\n"
                                    "    \"duration_text\": \"Unknown\",\n"
                                    "    \"filesize_text\": \"Unknown\",\n"
                                    "    \"file_type\": \"\",\n"
                                    "    \"resolution\": \"\",\n"
                                    "    \"video_id\": \"\",\n"
                                    "    \"status\": \"Completed\"\n"
                                    "  },\n"
                                    "  {\n"
                                    "    \"title\": \"B\",\n"
                                    "    \"url\": \"u2\",\n"
                                    "    \"filepath\": \"/v/b.mp3\",\n"
                                    "    \"downloaded_at\": \"2026-01-02 03:04:06\",\n"
                                    "    \"thumbnail_url\": \"\",\n"
                                    "    \"duration_text\": \"Unknown\",\n"
                                    "    \"filesize_text\": \"Unknown\",\n"
                                    "    \"file_type\": \"\",\n"
                                    "    \"resolution\": \"\",\n"
                                    "    \"video_id\": \"\",\n"
                                    "    \"status\": \"File lost\"\n"
                                    "  }\n"
                                    "]";
        QCOMPARE(write_json_array({a.to_dict(), b.to_dict()}, "\n"), expected);
        // The writer behind history.json and the export: the same text, key by key.
        QCOMPARE(history_to_json({a, b}), QByteArray(expected).replace("\n", platform::text_line_end()));
        QCOMPARE(history_to_json({}), QByteArray("[]"));
    }

    // The queue's and the engine's files keep the text Qt's indented writer gives them.
    void document_form_is_qts_data() {
        QTest::addColumn<QJsonObject>("object");
        // Characters that are awkward in a title or an error: a text direction override, a
        // terminal escape sequence, BEL and DEL, quotes, a tab, a line end and a closing
        // backslash.
        QJsonObject item{{"url", "https://example.invalid/\u00fc?x=\"1\""},
                         {"title", QString("Fi") + QChar(0x202e) + "ve\x1b[2J\x07\x7f"},
                         {"state", "failed"},
                         {"error", "ERROR: one\ntwo\t\\"},
                         {"subtitles", true},
                         {"part_start", 0},
                         {"part_end", 95}};
        QTest::newRow("queue") << QJsonObject{{"items", QJsonArray{item, QJsonObject{{"url", "b"}}}}};
        QTest::newRow("empty queue") << QJsonObject{{"items", QJsonArray{}}};
        QTest::newRow("engine options") << QJsonObject{{"check_at_startup", false}};
        // The size and time are whole numbers held as doubles. Both are below 2^53, so they are
        // exact and have to come out with all their digits.
        QTest::newRow("engine version") << QJsonObject{{"program", "/opt/vexlo/engine/yt-dlp"},
                                                       {"size", double(3123456)},
                                                       {"modified", double(1765000000123LL)},
                                                       {"arguments", QJsonArray{"--version"}},
                                                       {"version", "2026.12.01"}};
        QTest::newRow("nothing") << QJsonObject{};
        // Empty objects and arrays inside others, and a null, are where the indentation and line
        // breaks of two writers could easily differ.
        QTest::newRow("nested empties") << QJsonObject{
            {"a", QJsonObject{}}, {"b", QJsonArray{QJsonArray{}, QJsonObject{}}}, {"c", QJsonValue()}};
        // Negative zero, fractions, exponents and whole numbers around and beyond 2^53
        // (9007199254740992), where a double no longer holds every integer.
        QTest::newRow("numbers") << QJsonObject{{"a", 0.1},
                                                {"b", -0.0},
                                                {"c", 1e16},
                                                {"d", 9007199254740992.0},
                                                {"e", 1e300},
                                                {"f", -2.5e-7},
                                                {"g", 123456789012345678.0}};
        // Half a surrogate pair on its own is not valid text, yet a QString can hold it; the
        // writer has to treat it as Qt's does. The key here is not ASCII either.
        QTest::newRow("surrogates") << QJsonObject{
            {QString::fromUtf8("k\xC3\xA9y"), QString::fromUtf8("\xF0\x9F\x98\x80 \xE2\x80\xA8") +
                                                  QChar(0xd800) + "x" + QChar(0xdc00) + QChar(0xffff)}};
    }
    void document_form_is_qts() {
        QFETCH(QJsonObject, object);
        // Qt's output is computed at run time, so the check follows the Qt the test is built with,
        // and no expected text is kept here.
        QCOMPARE(write_json_document(object), QJsonDocument(object).toJson(QJsonDocument::Indented));
    }

    // Any text at all, every UTF-16 unit possible: the same bytes as Qt's writer.
    void document_form_any_text() {
        // The fixed seed gives the same 2000 texts on each run, so a failure can be repeated.
        QRandomGenerator random(41);
        for (int round = 0; round < 2000; ++round) {
            QString text;
            const int length = random.bounded(12);
            for (int i = 0; i < length; ++i) {
                // Mostly the edges: controls, ASCII, DEL, surrogates, the top of the plane.
                static const char16_t starts[] = {0x0, 0x20, 0x7f, 0x80, 0x7ff, 0xd7ff, 0xdc00, 0xfffe};
                // Adding 0 to 2 steps across each edge: 0x20 reaches the quote at 0x22, and 0xd7ff
                // reaches the surrogates at 0xd800. 0xfffe plus 2 wraps round to 0 in 16 bits.
                text += QChar(char16_t(starts[random.bounded(8)] + random.bounded(3)));
            }
            // The text is both key and value, so the two places where a string is written are
            // tested together.
            const QJsonObject object{{text, text}};
            QCOMPARE(write_json_document(object), QJsonDocument(object).toJson(QJsonDocument::Indented));
        }
    }
};

// Provides a main with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestJsonText)
#include "test_json_text.moc"
