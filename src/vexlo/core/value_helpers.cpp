/*
 * Formats sizes and times for display, reads clock text back into seconds, and tidies or
 * recognises text from outside. The functions are independent and share no state. Absent or
 * unusable input gives a placeholder or an empty optional rather than an error.
 */
#include "vexlo/core/value_helpers.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace vexlo {

QString format_bytes(std::optional<double> bytes) {
    if (!bytes || *bytes == 0.0 || std::isnan(*bytes))
        return QStringLiteral("Unknown");
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = *bytes;
    int unit = 0;
    // 1536 bytes divide once and give "1.5 KB". The limit on unit keeps the index inside the
    // table, so 5000 TB stays "5000.0 TB".
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    // printf rounding (ties to even on the exact binary value), like the usual "%.1f" formatting.
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return QString::fromLatin1(text);
}

QString format_duration(std::optional<double> seconds) {
    if (!seconds || *seconds == 0.0 || !std::isfinite(*seconds))
        return QStringLiteral("Unknown");
    // This also catches negative lengths, so the divisions below start from at least 1.
    if (*seconds < 1.0)
        return QStringLiteral("Unknown");
    // Converting a double beyond the integer range is undefined: such lengths are capped.
    const long long total =
        *seconds > 9.0e15 ? static_cast<long long>(9.0e15) : static_cast<long long>(std::trunc(*seconds));
    const long long hours = total / 3600;
    const long long minutes = (total % 3600) / 60;
    const long long secs = total % 60;
    // 3725 gives "1:02:05" and 65 gives "1:05": the leading part is not padded, the later ones
    // are.
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
}

QString humanize_seconds(std::optional<double> seconds) {
    // Positive infinity is not refused here, unlike in format_duration: it falls under the cap
    // below.
    if (!seconds || std::isnan(*seconds))
        return QStringLiteral("--");
    // Negative times count as none; converting a double beyond the integer range is undefined, so
    // larger ones are capped.
    const long long total = *seconds > 9.0e15 ? static_cast<long long>(9.0e15)
                            : *seconds < 0.0  ? 0
                                              : static_cast<long long>(std::trunc(*seconds));
    const long long hours = total / 3600;
    const long long minutes = (total % 3600) / 60;
    const long long secs = total % 60;
    QStringList parts;
    if (hours)
        parts << QStringLiteral("%1 hr").arg(hours);
    if (minutes)
        parts << QStringLiteral("%1 min").arg(minutes);
    // 3605 gives "1 hr 5 sec". The empty check keeps a zero time from giving an empty string.
    if (secs || parts.isEmpty())
        parts << QStringLiteral("%1 sec").arg(secs);
    return parts.join(QLatin1Char(' '));
}

std::optional<long long> parse_eta_seconds(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QStringLiteral("--")) ||
        trimmed.contains(QStringLiteral("N/A"), Qt::CaseInsensitive))
        return std::nullopt;
    const QStringList pieces = trimmed.split(QLatin1Char(':'));
    if (pieces.size() > 3)
        return std::nullopt;
    long long total = 0;
    for (const QString& piece : pieces) {
        // The split keeps empty pieces, so "1::2" is refused here. Twelve digits a piece keep the
        // total near 3.6e15 at most, well inside long long.
        if (piece.isEmpty() || piece.size() > 12)
            return std::nullopt;
        for (QChar ch : piece) {
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return std::nullopt;
        }
        // "1:02:03" runs through 1, 62 and 3723. Pieces above 59 are accepted, so "90:00" is 5400.
        total = total * 60 + piece.toLongLong();
    }
    return total;
}

QString clean_display_text(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // This test must come before the control test, which would drop tabs and line ends and
        // join the words around them.
        if (u == u'\t' || u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029) {
            out.append(QLatin1Char(' '));
            continue;
        }
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
        const bool reorders = u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
                              (u >= 0x2066 && u <= 0x2069);
        if (!control && !reorders)
            out.append(ch);
    }
    return out;
}

bool looks_like_youtube_url(const QString& text) {
    // The closing slash matters: without it, a longer host name that merely begins with
    // youtube.com would match.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^https?://(www\.)?(youtube\.com|m\.youtube\.com|youtu\.be)/)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text.trimmed()).hasMatch();
}

} // namespace vexlo
