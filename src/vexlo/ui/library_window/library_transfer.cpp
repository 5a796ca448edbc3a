// Export of the download library to a JSON file, and the merge of such a file back into it.
#include "vexlo/ui/library_window/library_transfer.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/library.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/library_window/entry_actions.h"
#include "vexlo/widgets/dialogs.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace vexlo {

namespace {

// Larger files are refused before they are read.
constexpr qint64 kMaxImportBytes = 64LL * 1024 * 1024;
// An entry with a longer text (in UTF-8) is counted as invalid: no real title, link or path is
// that long.
constexpr qsizetype kMaxImportFieldBytes = 8 * 1024;

// Reads and parses the file as one JSON value of any kind. On failure `reason` says why in one line.
bool read_import_file(const QString& path, QJsonValue& out, QString& reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("The file could not be read: %1.").arg(file.errorString());
        return false;
    }
    if (file.size() > kMaxImportBytes) {
        reason = QStringLiteral("The file is too large to be a downloads list.");
        return false;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        reason = QStringLiteral("The file could not be read: %1.").arg(file.errorString());
        return false;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        reason = QStringLiteral("The file starts with a byte-order mark.");
        return false;
    }
    if (!QByteArrayView(bytes).isValidUtf8()) {
        reason = QStringLiteral("The file is not valid UTF-8 text.");
        return false;
    }
    // Qt's reader takes only an array or an object at the top; wrapped in an array, any single
    // JSON value reads, and a text that is not exactly one value gives no single element.
    bytes.prepend('[');
    bytes.append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        reason = QStringLiteral("The file is not valid JSON (%1 at character %2).")
                     .arg(error.errorString())
                     .arg(std::max(0, error.offset - 1));
        return false;
    }
    const QJsonArray wrapped = document.array();
    if (wrapped.size() != 1) {
        reason = wrapped.isEmpty() ? QStringLiteral("The file is empty.")
                                   : QStringLiteral("The file is not valid JSON (more than one value).");
        return false;
    }
    out = wrapped.first();
    return true;
}

} // namespace

std::optional<DownloadRecord> _record_from_mapping(const QJsonObject& object) {
    DownloadRecord record = record_from_json(object);
    for (const RecordKey& key : RECORD_KEYS) {
        const QString& text = record.*key.field;
        // A UTF-16 unit takes at least one byte and at most three in UTF-8.
        if (text.size() * 3 > kMaxImportFieldBytes && text.toUtf8().size() > kMaxImportFieldBytes)
            return std::nullopt;
    }
    return record;
}

void EntryActions::export_downloads() {
    if (parts_.library.isEmpty()) {
        parts_.dialogs.information(parts_.window, APP_NAME,
                                   QStringLiteral("There are no saved downloads to export yet."));
        return;
    }
    // The dialog adds ".json" to a name without an extension and asks before replacing a file.
    const QString target = parts_.dialogs.save_file(
        parts_.window, QStringLiteral("Export downloads"), QStringLiteral("vexlo_downloads.json"),
        QStringLiteral("JSON files (*.json)"), QStringLiteral("json"));
    if (target.isEmpty())
        return;
    sync_history_file_statuses();
    // Through a temporary file that replaces the target: a crash leaves the old file or the new.
    write_file_atomically(target, history_to_json(parts_.library.entries()));
    parts_.status(QStringLiteral("Exported the download library list."));
    parts_.dialogs.information(parts_.window, APP_NAME,
                               QStringLiteral("Exported %1 downloads to:\n\n%2")
                                   .arg(parts_.library.size())
                                   .arg(QDir::toNativeSeparators(target)));
}

void EntryActions::import_downloads() {
    const QString source =
        parts_.dialogs.open_file(parts_.window, QStringLiteral("Import downloads"), QString(),
                                 QStringLiteral("JSON files (*.json);;All files (*.*)"));
    if (source.isEmpty())
        return;
    QJsonValue top;
    QString reason;
    if (!read_import_file(source, top, reason)) {
        parts_.dialogs.error(parts_.window, APP_NAME,
                             QStringLiteral("Could not import that downloads file.\n\n%1").arg(reason));
        return;
    }
    if (!top.isArray()) {
        parts_.dialogs.error(parts_.window, APP_NAME,
                             QStringLiteral("The selected file is not a Vexlo downloads export list."));
        return;
    }
    QList<DownloadRecord> incoming;
    int invalid = 0;
    const QJsonArray items = top.toArray();
    for (const QJsonValue& item : items) {
        std::optional<DownloadRecord> record =
            item.isObject() ? _record_from_mapping(item.toObject()) : std::nullopt;
        if (!record) {
            ++invalid;
            continue;
        }
        incoming.append(std::move(*record));
    }
    const MergeCounts counts = parts_.library.import_records(incoming);
    // Imported entries whose files are missing are saved as File lost.
    sync_history_file_statuses();
    const int imported = counts.added;
    const int duplicates = counts.duplicates;
    parts_.status(QStringLiteral("Imported downloads into the library."));
    parts_.dialogs.information(
        parts_.window, APP_NAME,
        QStringLiteral("Imported %1 downloads.\nSkipped %2 duplicates.\nSkipped %3 invalid items.")
            .arg(imported)
            .arg(duplicates)
            .arg(invalid));
}

} // namespace vexlo
