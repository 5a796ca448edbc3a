// Starts the main window with the folders given in VEXLO_TEST_APP_ROOT and VEXLO_TEST_ENGINE and
// starts some work, then closes the window after VEXLO_TEST_CLOSE_MS and leaves through the
// program's own exit path. The test checks the exit code, the time taken and what is left running.
// VEXLO_TEST_WORK chooses the work:
// - "download": a download job for VEXLO_TEST_URL into the app folder;
// - "play": the player window for VEXLO_TEST_MEDIA (as a library entry) and background audio
//   looping VEXLO_TEST_AUDIO; the close waits until both ffplay processes run (exit code 3 when
//   they do not within 15 s);
// - anything else: a metadata probe for VEXLO_TEST_URL.
#include "vexlo/core/models.h"
#include "vexlo/ui/vexlo_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <mutex>

namespace {

bool both_playing(vexlo::VexloApp& window) {
    auto& audio = *window.controller->_background_audio;
    std::lock_guard lock(audio.mutex);
    return window.controller->player_running() && audio._background_audio_process.has_value();
}

void close_when_playing(vexlo::VexloApp& window, QElapsedTimer clock) {
    if (!both_playing(window)) {
        if (clock.elapsed() > 15000) {
            QApplication::exit(3);
            return;
        }
        QTimer::singleShot(50, &window, [&window, clock] { close_when_playing(window, clock); });
        return;
    }
    QTimer::singleShot(qEnvironmentVariableIntValue("VEXLO_TEST_CLOSE_MS"), &window, [&window] { window.on_close(); });
}

} // namespace

int main(int argc, char** argv) {
    const auto options = [] {
        vexlo::AppOptions options;
        options.app_root = qEnvironmentVariable("VEXLO_TEST_APP_ROOT");
        options.engine_dir = qEnvironmentVariable("VEXLO_TEST_ENGINE");
        return options;
    };
    const auto started = [](vexlo::VexloApp& window) {
        const QString work = qEnvironmentVariable("VEXLO_TEST_WORK");
        const QString url = qEnvironmentVariable("VEXLO_TEST_URL");
        if (work == QLatin1String("play")) {
            window.history.prepend(vexlo::DownloadRecord("Playing at close", "https://youtu.be/close",
                                                         qEnvironmentVariable("VEXLO_TEST_MEDIA"),
                                                         "2026-12-16 10:00:00"));
            window.open_player_window(window.history.first());
            window.controller->start_background_audio(qEnvironmentVariable("VEXLO_TEST_AUDIO"));
            QElapsedTimer clock;
            clock.start();
            close_when_playing(window, clock);
            return;
        }
        if (work == QLatin1String("download"))
            window.controller->start_download_async(
                {url, qEnvironmentVariable("VEXLO_TEST_APP_ROOT"), "MP4 Video", "720p", QString(), QString()});
        else
            window.controller->fetch_metadata_async(url);
        QTimer::singleShot(qEnvironmentVariableIntValue("VEXLO_TEST_CLOSE_MS"), &window,
                           [&window] { window.on_close(); });
    };
    return vexlo::launch(argc, argv, options, started);
}
