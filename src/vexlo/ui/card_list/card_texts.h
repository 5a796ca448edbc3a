#pragma once

#include "vexlo/core/store/models.h"

#include <QString>

namespace vexlo {

// One line of display text: white space runs collapsed, ends trimmed, and shortened to `limit`
// characters with "..." when longer.
QString shorten_display_text(const QString& value, int limit = 88);

// The two detail lines of a history card.
QString card_detail_line_1(const DownloadRecord& record);
QString card_detail_line_2(const DownloadRecord& record);
// The card's title: the shortened title, or "Unknown title".
QString card_title(const DownloadRecord& record, int limit = 88);

} // namespace vexlo
