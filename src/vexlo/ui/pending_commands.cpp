// Commands that the window's controls and menu entries already call but whose behaviour is not
// built yet. Each one does nothing; move it to the file of its feature when that arrives.
#include "vexlo/ui/vexlo_app.h"

namespace vexlo {

void VexloApp::preview_video() {}
void VexloApp::start_download() {}
void VexloApp::pick_destination() {}
void VexloApp::copy_current_url() {}
void VexloApp::clear_url_entry() {}
bool VexloApp::use_clipboard_url(bool, const QString&) {
    return false;
}
void VexloApp::_handle_url_entry_click() {}
void VexloApp::open_download_directory() {}
void VexloApp::open_app_data_directory() {}
void VexloApp::open_engine_directory() {}
void VexloApp::open_console() {}
void VexloApp::open_library_page() {}
void VexloApp::export_downloads() {}
void VexloApp::import_downloads() {}
void VexloApp::clear_progress_log() {}
void VexloApp::refresh_dashboard_view() {}
void VexloApp::show_help_overview() {}
void VexloApp::show_about_dialog() {}
void VexloApp::stop_video_player() {}
void VexloApp::show_preview_placeholder(const QString&) {}
void VexloApp::show_preview_from_cache(const QString&) {}
void VexloApp::register_mousewheel_scope(QWidget*, QWidget*) {}

} // namespace vexlo
