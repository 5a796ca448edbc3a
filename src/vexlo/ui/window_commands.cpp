#include "vexlo/core/constants.h"
#include "vexlo/core/platform.h"
#include "vexlo/ui/vexlo_app.h"

#include <QDir>

namespace vexlo {

void VexloApp::save_defaults(bool notify) {
    const QString folder = destination_var->get().trimmed();
    settings.download_path = folder.isEmpty() ? QDir::toNativeSeparators(app_root) : folder;
    settings.preferred_format = format_var->get();
    settings.preferred_resolution = resolution_var->get();
    settings.speed_label = speed_var->get();
    settings.theme_profile = theme_var->get();
    settings.last_used_url = url_var->get().trimmed();
    persist_settings();
    refresh_footer();
    if (notify)
        status_var->set(QStringLiteral("Defaults saved."));
}

void VexloApp::refresh_footer() {
    footer_var->set(QStringLiteral("Default folder: %1 | Theme: %2 | Console: %3")
                        .arg(destination_var->get(), theme_var->get(), platform::console_script_name()));
}

void VexloApp::refresh_speed_options() {
    bool offered = false;
    for (const SpeedOption& option : SPEED_OPTIONS)
        offered = offered || option.label == speed_var->get();
    if (!offered)
        speed_var->set(SPEED_OPTIONS.constFirst().label);
}

} // namespace vexlo
