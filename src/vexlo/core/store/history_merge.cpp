#include "vexlo/core/store/history_merge.h"

#include <algorithm>
#include <vector>

namespace vexlo {

RecordIdentity record_identity(const DownloadRecord& record) {
    return {record.title.trimmed().toLower(), record.url.trimmed().toLower(),
            record.filepath.trimmed().toLower(), record.downloaded_at.trimmed()};
}

QSet<RecordIdentity> record_identities(const QList<DownloadRecord>& records) {
    QSet<RecordIdentity> identities;
    identities.reserve(records.size());
    for (const DownloadRecord& record : records)
        identities.insert(record_identity(record));
    return identities;
}

namespace {

// The code point at `i` (a surrogate pair read as one; a lone surrogate stands for itself), moving
// `i` past it.
char32_t next_code_point(const QString& text, qsizetype& i) {
    const char16_t unit = text.at(i++).unicode();
    if (QChar::isHighSurrogate(unit) && i < text.size() && text.at(i).isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text.at(i++).unicode());
    return unit;
}

// Whether `a` comes after `b` in code-point order.
bool later_text(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = next_code_point(a, i);
        const char32_t y = next_code_point(b, j);
        if (x != y)
            return x > y;
    }
    return i < a.size();
}

} // namespace

std::vector<qsizetype> newest_first_order(const QList<DownloadRecord>& history) {
    // Places are sorted rather than the records, which are large to move.
    std::vector<qsizetype> order(history.size());
    for (qsizetype i = 0; i < history.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&history](qsizetype a, qsizetype b) {
        return later_text(history[a].downloaded_at, history[b].downloaded_at);
    });
    return order;
}

namespace {

// Puts the entries in `order` (element i is where the i-th entry stands now).
void put_in_order(QList<DownloadRecord>& history, const std::vector<qsizetype>& order) {
    QList<DownloadRecord> sorted;
    sorted.reserve(history.size());
    for (qsizetype i : order)
        sorted.append(std::move(history[i]));
    history = std::move(sorted);
}

} // namespace

void sort_newest_first(QList<DownloadRecord>& history) {
    put_in_order(history, newest_first_order(history));
}

MergeCounts merge_records(QList<DownloadRecord>& history, const QList<DownloadRecord>& incoming,
                          const QSet<RecordIdentity>& skip, std::vector<qsizetype>* order) {
    MergeCounts counts;
    QSet<RecordIdentity> known = record_identities(history);
    for (const DownloadRecord& record : incoming) {
        RecordIdentity identity = record_identity(record);
        if (known.contains(identity) || skip.contains(identity)) {
            ++counts.duplicates;
            continue;
        }
        known.insert(std::move(identity));
        history.append(record);
        ++counts.added;
    }
    std::vector<qsizetype> places = newest_first_order(history);
    put_in_order(history, places);
    if (order)
        *order = std::move(places);
    return counts;
}

} // namespace vexlo
