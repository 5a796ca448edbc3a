// Saves the settings and a 1,000-entry history through the store of the data folder that
// LOCALAPPDATA names, again and again, alternating between two versions of each ("A" and "B").
// Prints "ready" once both files have been saved once; runs until it is killed.
#include "fixtures.h"
#include "vexlo/core/store/storage.h"

#include <QCoreApplication>

#include <cstdio>

using namespace vexlo;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AppStorage store("Vexlo Video downloader", qEnvironmentVariable("VEXLO_TEST_APP_ROOT"));
    const QString tags[2] = {"A", "B"};
    QList<DownloadRecord> histories[2] = {test::tagged_history(1000, tags[0]),
                                          test::tagged_history(1000, tags[1])};
    const AppSettings settings[2] = {test::tagged_settings(tags[0]), test::tagged_settings(tags[1])};
    for (long round = 0;; ++round) {
        const int v = static_cast<int>(round % 2);
        store.save_settings(settings[v]);
        store.save_history(histories[v]);
        if (round == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
}
