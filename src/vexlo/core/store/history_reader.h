#pragma once

#include "vexlo/core/store/models.h"

#include <QByteArray>
#include <QList>

namespace vexlo {

// Reads a history file's text (valid UTF-8 expected) straight into records, without building a
// JSON tree. Kept beside Qt's reader (which reads every other data file) for its speed: loading
// the history through QJsonDocument and record_from_json instead took bench_store's
// load_history from 14 ms to 22 ms of processor time for 1,000 entries and from 1.1 ms to
// 1.2 ms for 100 (release build, medians of its thread's time over several runs). It accepts exactly the
// texts that Qt's JSON reader accepts (which is more lenient than the JSON grammar in places: numbers such as
// ".5", unknown escapes, control characters in strings) and returns false for any other text or a top level
// that is not an array; then `out` is left empty. Elements that are not objects are skipped; members follow
// the loader's rules (text as is, numbers and booleans as their text, null, lists and objects count as
// missing; the last of duplicate keys wins).
bool read_history_json(const QByteArray& bytes, QList<DownloadRecord>& out);

} // namespace vexlo
