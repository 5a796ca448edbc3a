// The history loader's single-pass reader against Qt's JSON reader as the oracle: for any text the
// store would parse (UTF-8, no byte-order mark), both give the same records or both reject it.
// The settings loader (built on Qt's reader) takes any object, and what it loads is written and
// read back unchanged.
#include "fuzz_support.h"
#include "vexlo/core/store/history_reader.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vexlo;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The store hands only such text to the readers.
    if (bytes.startsWith("\xEF\xBB\xBF") || !QByteArrayView(bytes).isValidUtf8())
        return 0;

    QList<DownloadRecord> ours;
    const bool ours_ok = read_history_json(bytes, ours);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const bool qt_ok = error.error == QJsonParseError::NoError && document.isArray();
    FUZZ_CHECK(ours_ok == qt_ok,
               ours_ok ? "history: accepted what Qt rejects" : "history: rejected what Qt accepts");
    if (ours_ok) {
        QList<DownloadRecord> expected;
        for (const QJsonValue& element : document.array()) {
            if (element.isObject())
                expected << record_from_json(element.toObject());
        }
        FUZZ_CHECK(ours.size() == expected.size(), "history: record count differs from Qt's");
        for (qsizetype i = 0; i < ours.size(); ++i)
            FUZZ_CHECK(ours[i] == expected[i], "history: a record differs from Qt's");
        // What was read is written and read back the same.
        QList<DownloadRecord> again;
        FUZZ_CHECK(read_history_json(history_to_json(ours), again) && again == ours, "history: round trip");
    } else {
        FUZZ_CHECK(ours.isEmpty(), "history: a rejected text left records");
    }

    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const AppSettings settings = settings_from_json(document.object(), QStringLiteral("/fallback"));
        FUZZ_CHECK(!settings.download_path.isEmpty(), "settings: empty download folder");
        const QByteArray written = settings_to_json(settings);
        const QJsonDocument back = QJsonDocument::fromJson(written, &error);
        FUZZ_CHECK(error.error == QJsonParseError::NoError && back.isObject(),
                   "settings: written text unreadable");
        FUZZ_CHECK(settings_from_json(back.object(), QStringLiteral("/other")) == settings,
                   "settings: round trip");
    }
    return 0;
}
