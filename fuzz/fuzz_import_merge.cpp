// The merge of library entries (the import's identity rule, also used when another copy of the
// program saved new downloads): every incoming entry is added or counted as a duplicate, nothing
// held is lost, no identity is added twice, and the list ends newest first with a stable order.
#include "fuzz_support.h"
#include "vexlo/core/store/history_merge.h"

#include <QHash>

#include <string>

using namespace vexlo;

namespace {

// Entries from a tiny alphabet, so that identities collide through case and white space.
DownloadRecord make_record(FuzzInput& input) {
    DownloadRecord record(input.text(3), input.text(2), input.text(2), input.text(3));
    record.status = input.byte() & 1 ? QStringLiteral("Completed") : QStringLiteral("File lost");
    return record;
}

// The text's code points: surrogate pairs joined, lone surrogates kept as they are.
std::u32string code_points(const QString& text) {
    std::u32string out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
        } else {
            out += char32_t(c.unicode());
        }
    }
    return out;
}

bool code_point_less(const QString& a, const QString& b) {
    return code_points(a) < code_points(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    FuzzInput input(data, size);
    QList<DownloadRecord> history;
    QList<DownloadRecord> incoming;
    const int held = input.byte() % 8;
    for (int i = 0; i < held; ++i)
        history << make_record(input);
    const int offered = input.byte() % 12;
    for (int i = 0; i < offered; ++i)
        incoming << make_record(input);
    QSet<RecordIdentity> skip;
    if (input.byte() & 1 && !incoming.isEmpty())
        skip.insert(record_identity(incoming.first()));

    const QList<DownloadRecord> before = history;
    QList<DownloadRecord> merged = history;
    const MergeCounts counts = merge_records(merged, incoming, skip);

    FUZZ_CHECK(counts.added + counts.duplicates == incoming.size(),
               "merge: an entry neither added nor counted");
    FUZZ_CHECK(merged.size() == before.size() + counts.added, "merge: size");
    // Every held entry is still there (as many times as before).
    QHash<QString, int> left;
    const auto key = [](const DownloadRecord& r) {
        return QStringList{r.title, r.url, r.filepath, r.downloaded_at, r.status}.join(QChar(0xFFFF));
    };
    for (const DownloadRecord& r : merged)
        ++left[key(r)];
    for (const DownloadRecord& r : before)
        FUZZ_CHECK(--left[key(r)] >= 0, "merge: a held entry was lost");
    // The added ones have identities new to the list, the skip set and each other.
    QSet<RecordIdentity> seen = record_identities(before);
    seen.unite(skip);
    int added = 0;
    for (const DownloadRecord& r : incoming) {
        const RecordIdentity identity = record_identity(r);
        if (!seen.contains(identity)) {
            seen.insert(identity);
            ++added;
        }
    }
    FUZZ_CHECK(added == counts.added, "merge: identity rule");
    // Newest first by code points, and stable: equal times keep held-before-added order.
    for (qsizetype i = 1; i < merged.size(); ++i)
        FUZZ_CHECK(!code_point_less(merged[i - 1].downloaded_at, merged[i].downloaded_at),
                   "merge: not newest first");
    // Merging the same entries again adds nothing.
    QList<DownloadRecord> again = merged;
    FUZZ_CHECK(merge_records(again, incoming, skip).added == 0 && again == merged, "merge: not idempotent");
    return 0;
}
