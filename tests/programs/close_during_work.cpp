// Starts the main window with the folders given in VEXLO_TEST_APP_ROOT and VEXLO_TEST_ENGINE,
// starts a metadata probe for VEXLO_TEST_URL (a download job into the app folder when
// VEXLO_TEST_WORK is "download"), closes the window after VEXLO_TEST_CLOSE_MS and
// leaves through the program's own exit path. The test checks the exit code and the time taken.
#include "vexlo/ui/vexlo_app.h"

#include <QTimer>

int main(int argc, char** argv) {
    const auto options = [] {
        vexlo::AppOptions options;
        options.app_root = qEnvironmentVariable("VEXLO_TEST_APP_ROOT");
        options.engine_dir = qEnvironmentVariable("VEXLO_TEST_ENGINE");
        return options;
    };
    const auto started = [](vexlo::VexloApp& window) {
        const QString url = qEnvironmentVariable("VEXLO_TEST_URL");
        if (qEnvironmentVariable("VEXLO_TEST_WORK") == QLatin1String("download"))
            window.controller->start_download_async(
                {url, qEnvironmentVariable("VEXLO_TEST_APP_ROOT"), "MP4 Video", "720p", QString(), QString()});
        else
            window.controller->fetch_metadata_async(url);
        QTimer::singleShot(qEnvironmentVariableIntValue("VEXLO_TEST_CLOSE_MS"), &window,
                           [&window] { window.on_close(); });
    };
    return vexlo::launch(argc, argv, options, started);
}
