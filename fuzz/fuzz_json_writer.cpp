// The JSON text writer: any records (any UTF-16 text, lone surrogates included) are written as
// plain ASCII in the file layout, and reading that text gives the same records, with both the
// store's reader and Qt's.
#include "fuzz_support.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vexlo;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    FuzzInput input(data, size);
    QList<DownloadRecord> history;
    // The remainder keeps the history at 0 to 5 records: a first byte of 8 gives 2. An exhausted
    // input reads as 0, so the empty history is reached too.
    const int count = input.byte() % 6;
    for (int i = 0; i < count; ++i) {
        DownloadRecord record;
        // Once the input runs out the remaining fields stay empty, so short inputs still make
        // complete records.
        for (QString* field : {&record.title, &record.url, &record.filepath, &record.downloaded_at,
                               &record.thumbnail_url, &record.duration_text, &record.filesize_text,
                               &record.file_type, &record.resolution, &record.video_id, &record.status})
            *field = input.text(12);
        history << record;
    }

    const QByteArray text = history_to_json(history);
    for (const char c : text)
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80, "writer: a byte outside ASCII");
    // The field alphabet holds both a space and a newline, so this also fails if the writer lets a
    // newline through unescaped after a space.
    FUZZ_CHECK(!text.endsWith('\n') && !text.contains(" \n"), "writer: trailing newline or space");
    if (history.isEmpty())
        FUZZ_CHECK(text == "[]", "writer: empty history is not []");

    QList<DownloadRecord> back;
    FUZZ_CHECK(read_history_json(text, back), "writer: own text rejected");
    // Lone surrogates must survive here as well: this comparison has no well-formedness condition,
    // unlike the one with Qt below.
    FUZZ_CHECK(back == history, "writer: records differ after reading back");

    // Qt's reader agrees wherever the texts are well-formed UTF-16 (lone surrogates are beyond it).
    bool well_formed = true;
    // One malformed field in one record is enough to drop the whole comparison with Qt.
    for (const DownloadRecord& record : history) {
        for (const auto& [key, value] : record.to_dict())
            well_formed = well_formed && value.toString().isValidUtf16();
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (well_formed) {
        FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isArray(),
                   "writer: Qt rejects the text");
        const QJsonArray array = document.array();
        FUZZ_CHECK(array.size() == history.size(), "writer: Qt counts other records");
        for (qsizetype i = 0; i < history.size(); ++i)
            FUZZ_CHECK(record_from_json(array[i].toObject()) == history[i],
                       "writer: Qt reads another record");
    }

    // The fields not set here keep their defaults.
    AppSettings settings;
    settings.download_path = input.text(16);
    settings.last_used_url = input.text(16);
    settings.theme_profile = input.text(8);
    settings.background_audio_loop = input.byte() & 1;
    const QByteArray settings_text = settings_to_json(settings);
    // Ten newlines make eleven lines because the last line has none. A raw newline from one of the
    // texts would raise the count, so this checks the escaping too.
    FUZZ_CHECK(settings_text.count('\n') == 10, "writer: settings file is not eleven lines");
    const QJsonDocument settings_document = QJsonDocument::fromJson(settings_text, &error);
    // An empty download folder is left out because the reader never gives one back: it would come
    // back as the fallback "x" and differ.
    if (settings.download_path.isValidUtf16() && settings.last_used_url.isValidUtf16() &&
        settings.theme_profile.isValidUtf16() && !settings.download_path.isEmpty()) {
        FUZZ_CHECK(error.error == QJsonParseError::NoError && settings_document.isObject(),
                   "writer: settings unreadable");
        FUZZ_CHECK(settings_from_json(settings_document.object(), QStringLiteral("x")) == settings,
                   "writer: settings differ after reading back");
    }
    return 0;
}
