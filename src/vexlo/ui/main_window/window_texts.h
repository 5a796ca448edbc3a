#pragma once

#include <QString>

// Window texts shown from more than one place.
namespace vexlo {

inline const QString PASTE_URL_FIRST = QStringLiteral("Paste a YouTube URL first.");
inline const QString PREVIEW_TITLE_START = QStringLiteral("Paste a YouTube URL and click Preview");
inline const QString PREVIEW_META_START =
    QStringLiteral("Title, thumbnail, duration, size, format, and resolution show here.");
inline const QString LOG_INTRO = QStringLiteral("Progress messages from yt-dlp appear here.\n");
// The download status card with no download on it: before the first one, and after one was
// cancelled, failed or was skipped.
inline const QString PROGRESS_IDLE = QStringLiteral("Waiting for a download.");
inline const QString TIMING_IDLE = QStringLiteral("ETA and timing show here.");
inline const QString STATS_IDLE =
    QStringLiteral("Downloaded: --   Total: --\nSpeed: --   ETA: --   Elapsed: --");

} // namespace vexlo
