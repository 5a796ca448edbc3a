#pragma once

#include "vexlo/ui/card_list/history_list.h"

namespace vexlo {

// The four buttons of a dashboard card.
QList<CardButtonSpec> dashboard_card_buttons();
// Card colours and fonts from the shared theme, read at paint time.
CardPalette card_palette();

class VexloApp;
// The entry's picture when it is already decoded in memory; nothing otherwise (no disk access).
std::optional<QImage> cached_history_thumbnail(const VexloApp& app, const DownloadRecord& record);

} // namespace vexlo
