/*
 * Builds the title and detail texts of a history card from a download record. The title is tidied
 * and cut to a limit, with a fallback when nothing is left, and each detail line joins captions
 * and record fields with a shared separator.
 */
#include "vexlo/ui/card_list/card_texts.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/platform/file_status.h"
#include "vexlo/core/value_helpers.h"

namespace vexlo {

QString shorten_display_text(const QString& value, int limit) {
    // Each run of ASCII white space becomes one space (a plain loop: the list draws many titles).
    QString text;
    text.reserve(value.size());
    bool in_space = false;
    for (const QChar c : value) {
        const bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
        if (space && !in_space)
            text += QLatin1Char(' ');
        else if (!space)
            text += c;
        in_space = space;
    }
    text = text.trimmed();
    // A limit below 4 leaves no room for a character plus the dots, so such a text comes back
    // whole.
    if (text.isEmpty() || limit < 4 || text.size() <= limit)
        return text;
    // With limit 9, "Hello big world" is cut to "Hello ", loses the trailing space and becomes
    // "Hello...", 8 characters long.
    QString head = text.left(limit - 3);
    while (head.endsWith(QLatin1Char(' ')))
        head.chop(1);
    return head + QStringLiteral("...");
}

QString card_title(const DownloadRecord& record, int limit) {
    // The test comes after the tidying, so a title of nothing but white space gets the fallback
    // too.
    const QString title = shorten_display_text(record.title, limit);
    return title.isEmpty() ? UNKNOWN_TITLE : title;
}

QString card_detail_line_1(const DownloadRecord& record) {
    return QStringLiteral("Downloaded: ") + record.downloaded_at + DETAIL_SEPARATOR +
           QStringLiteral("Length: ") + record.duration_text + DETAIL_SEPARATOR + QStringLiteral("Size: ") +
           record.filesize_text;
}

QString card_detail_line_2(const DownloadRecord& record) {
    return QStringLiteral("Type: ") + or_unknown(record.file_type) + DETAIL_SEPARATOR +
           QStringLiteral("Resolution: ") + or_unknown(record.resolution) + DETAIL_SEPARATOR +
           QStringLiteral("Status: ") + (record.status.isEmpty() ? STATUS_COMPLETED : record.status);
}

} // namespace vexlo
