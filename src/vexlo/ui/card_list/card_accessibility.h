#pragma once

namespace vexlo {

// Makes the buttons that card lists draw visible to assistive technology: each card is a row of
// the list, and its buttons are push buttons named by their captions with a "Press" action.
// Installs an accessibility factory once; later calls do nothing.
void install_card_list_accessibility();

} // namespace vexlo
