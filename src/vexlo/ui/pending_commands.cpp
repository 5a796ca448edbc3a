// Commands that the window's controls and menu entries already call but whose behaviour is not
// built yet. Each one does nothing; move it to the file of its feature when that arrives.
#include "vexlo/ui/vexlo_app.h"

namespace vexlo {

void VexloApp::stop_video_player() {}
void VexloApp::open_player_window(const DownloadRecord&) {}

} // namespace vexlo
