// The store's readers over any text it would parse (UTF-8, no byte-order mark). The history reader
// takes exactly the JSON arrays, skips elements that are not objects, leaves nothing behind when it
// rejects a text, and what it reads is written and read back unchanged. The settings loader takes
// any object, and what it loads is written and read back unchanged.
#include "fuzz_support.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace vexlo;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The store hands only such text to the readers.
    if (bytes.startsWith("\xEF\xBB\xBF") || !QByteArrayView(bytes).isValidUtf8())
        return 0;

    QList<DownloadRecord> history;
    const bool history_ok = read_history_json(bytes, history);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const bool is_array = error.error == QJsonParseError::NoError && document.isArray();
    FUZZ_CHECK(history_ok == is_array, history_ok ? "history: accepted a text that is no JSON array"
                                                  : "history: rejected a JSON array");
    if (history_ok) {
        const QJsonArray array = document.array();
        const auto objects = std::count_if(array.begin(), array.end(),
                                           [](const QJsonValue& element) { return element.isObject(); });
        FUZZ_CHECK(history.size() == objects, "history: record count is not the number of objects");
        // What was read is written and read back the same.
        QList<DownloadRecord> again;
        FUZZ_CHECK(read_history_json(history_to_json(history), again) && again == history,
                   "history: round trip");
    } else {
        FUZZ_CHECK(history.isEmpty(), "history: a rejected text left records");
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
