#pragma once

#include "vexlo/ui/card_list/history_list.h"

namespace vexlo {

// The four buttons of a dashboard card.
QList<CardButtonSpec> dashboard_card_buttons();
// Card colours and fonts from the shared theme, read at paint time.
CardPalette card_palette();

} // namespace vexlo
