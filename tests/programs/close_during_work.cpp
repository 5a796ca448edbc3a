// Starts the main window with the folders given in VEXLO_TEST_APP_ROOT and VEXLO_TEST_ENGINE and
// starts the work VEXLO_TEST_WORK names for VEXLO_TEST_URL: a metadata probe ("probe", the
// default), a thumbnail fetch into the cache ("thumbnail"), a download job into the app folder
// ("download"), playing ("play": the player window for VEXLO_TEST_MEDIA as a library entry and
// background audio looping VEXLO_TEST_AUDIO; the close waits until both ffplay processes run, exit
// code 3 when they do not within 15 s) or nothing ("none"). VEXLO_TEST_BOX, when set, is put into
// the URL box; VEXLO_TEST_MODAL=1 opens a message box. When VEXLO_TEST_CLOSE_MS is set the window
// is closed after that many milliseconds; otherwise the program runs until it is asked to end from
// outside. It prints "ready" once its event loop runs and leaves through the program's own exit
// path. The tests check the exit code, the time taken and what is left behind.
#include "vexlo/core/store/models.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <mutex>

namespace {

bool both_playing(vexlo::VexloApp& window) {
    auto& audio = *window.controller()._background_audio;
    std::lock_guard lock(audio.mutex);
    return window.controller().player_running() && audio._background_audio_process.has_value();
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
    QTimer::singleShot(qEnvironmentVariableIntValue("VEXLO_TEST_CLOSE_MS"), &window,
                       [&window] { window.on_close(); });
}

} // namespace

int main(int argc, char** argv) {
    const auto options = [] {
        vexlo::AppOptions options;
        options.app_root = qEnvironmentVariable("VEXLO_TEST_APP_ROOT");
        options.engine_dir = qEnvironmentVariable("VEXLO_TEST_ENGINE");
        options.engine_check_at_start = false;
        return options;
    };
    const auto started = [](vexlo::VexloApp& window) {
        const QString url = qEnvironmentVariable("VEXLO_TEST_URL");
        const QString work = qEnvironmentVariable("VEXLO_TEST_WORK", QStringLiteral("probe"));
        if (work == QLatin1String("play")) {
            const quint64 entry = window.library().add(
                vexlo::DownloadRecord("Playing at close", "https://youtu.be/close",
                                      qEnvironmentVariable("VEXLO_TEST_MEDIA"), "2026-12-16 10:00:00"));
            window.open_player_window(entry);
            window.controller().start_background_audio(qEnvironmentVariable("VEXLO_TEST_AUDIO"));
            QElapsedTimer clock;
            clock.start();
            close_when_playing(window, clock);
            return;
        }
        if (qEnvironmentVariableIsSet("VEXLO_TEST_BOX"))
            window.vars().url_var->set(qEnvironmentVariable("VEXLO_TEST_BOX"));
        if (work == QLatin1String("download"))
            window.downloads().start({url,
                                      qEnvironmentVariable("VEXLO_TEST_APP_ROOT"),
                                      "MP4 Video",
                                      "720p",
                                      QString(),
                                      QString(),
                                      {},
                                      {},
                                      {}});
        else if (work == QLatin1String("thumbnail"))
            window.controller().fetch_thumbnail_async(url, window.storage().cached_thumbnail_path("closing"));
        else if (work == QLatin1String("probe"))
            window.controller().fetch_metadata_async(url);
        if (qEnvironmentVariableIsSet("VEXLO_TEST_CLOSE_MS"))
            QTimer::singleShot(qEnvironmentVariableIntValue("VEXLO_TEST_CLOSE_MS"), &window,
                               [&window] { window.on_close(); });
        if (qEnvironmentVariableIntValue("VEXLO_TEST_MODAL") == 1)
            QTimer::singleShot(0, &window, [&window] {
                vexlo::QtDialogs().information(&window, "Vexlo Video downloader", "A box that is open.");
            });
        // Runs inside the box's own event loop when one is open.
        QTimer::singleShot(50, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    };
    return vexlo::launch(argc, argv, options, started);
}
