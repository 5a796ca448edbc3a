#pragma once

#include <QString>

#include <optional>

namespace vexlo {

// "Unknown" for an absent or zero size; else one decimal and B, KB, MB, GB or TB.
QString format_bytes(std::optional<double> bytes);
// "Unknown" for an absent or zero duration; else "m:ss" or "h:mm:ss".
QString format_duration(std::optional<double> seconds);
// "--" for absent; else "1 hr 2 min 3 sec" with zero parts left out ("0 sec" for nothing).
QString humanize_seconds(std::optional<double> seconds);
// yt-dlp's time-left text ("01:30", "1:02:03", "45") in seconds; absent when it is no clock text.
std::optional<long long> parse_eta_seconds(const QString& text);
// http(s), optional "www.", youtube.com / m.youtube.com / youtu.be, then "/"; any letter case.
bool looks_like_youtube_url(const QString& text);

// Text from outside (a title, a progress field) as it may be shown or queued: control characters
// (C0, DEL, C1) and the characters that reorder the text around them (direction marks,
// embeddings, overrides, isolates) are taken out; tabs and line or paragraph separators become
// spaces.
QString clean_display_text(const QString& text);

// The text, or "Unknown" when it is empty: the look of a missing detail on every card and panel.
inline QString or_unknown(const QString& value) {
    return value.isEmpty() ? QStringLiteral("Unknown") : value;
}
// Between the parts of one detail line of a card.
inline const QString DETAIL_SEPARATOR = QStringLiteral("   |   ");

} // namespace vexlo
