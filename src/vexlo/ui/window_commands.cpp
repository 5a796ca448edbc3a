/*
 * Copies the window's bound values into the settings and keeps the footer and the speed and
 * resolution lists in step with them. Values are read from the bound variables, not from the
 * widgets.
 */
#include "vexlo/core/constants.h"
#include "vexlo/core/platform.h"
#include "vexlo/ui/bound_widgets.h"
#include "vexlo/ui/vexlo_app.h"

#include <QComboBox>

#include <QDir>

namespace vexlo {

void VexloApp::save_defaults(bool notify) {
    const QString folder = destination_var->get().trimmed();
    // An empty folder box saves the application folder; the box itself stays as it is.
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

// Refills the list, then replaces a speed it does not offer with the first label before showing
// the choice. SPEED_OPTIONS must not be empty. Either list may still be null.
void VexloApp::refresh_speed_options() {
    QStringList labels;
    for (const SpeedOption& option : SPEED_OPTIONS)
        labels << option.label;
    if (speed_combo) {
        speed_combo->clear();
        speed_combo->addItems(labels);
    }
    if (!labels.contains(speed_var->get()))
        speed_var->set(labels.constFirst());
    if (speed_combo)
        show_choice(speed_combo, speed_var->get());
    if (resolution_combo)
        resolution_combo->setEnabled(format_var->get() != QLatin1String("MP3 Audio"));
}

} // namespace vexlo
