#pragma once

#include "vexlo/widgets/bound_text.h"

namespace vexlo {

// The named texts that the main window's widgets show and the program reads and sets. The window
// owns them; its controllers are handed the group.
struct BoundTexts {
    BoundText* url_var = nullptr;
    BoundText* clipboard_var = nullptr;
    BoundText* status_var = nullptr;
    BoundText* footer_var = nullptr;
    BoundText* destination_var = nullptr;
    BoundText* format_var = nullptr;
    BoundText* resolution_var = nullptr;
    BoundText* speed_var = nullptr;
    BoundText* theme_var = nullptr;
    BoundText* preview_title_var = nullptr;
    BoundText* preview_meta_var = nullptr;
    BoundText* progress_var = nullptr;
    BoundText* timing_var = nullptr;
};

} // namespace vexlo
