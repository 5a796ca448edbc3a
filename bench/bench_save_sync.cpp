// What it costs that a history save waits for its bytes to reach the disk before the new file
// replaces the old one: the sync alone on a freshly written 1,000-entry history file, the same
// write and replace without it, and the whole save as the program runs it. The data folder sits
// in a temporary folder, on the disk that holds /tmp.
#include "bench_util.h"
#include "fixtures.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vexlo;

namespace {

constexpr int RUNS = 50;

void print_figure(const char* name, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-55s median %9.3f ms   best %9.3f ms   (%d runs)\n", name, times[times.size() / 2],
                times.front(), static_cast<int>(times.size()));
    std::fflush(stdout);
}

// Writes `bytes` to a new file at `path` through one unbuffered handle, left open for the caller.
bool write_new(QFile& file, const QString& path, const QByteArray& bytes) {
    file.setFileName(path);
    QFile::remove(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered) &&
           file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    AppStorage store("Vexlo Video downloader", dir.path());
    QList<DownloadRecord> history = test::tagged_history(1000, "A");
    const QByteArray bytes = history_to_json(history);
    const QString target = store.history_path;
    const QString temporary = target + QStringLiteral(".bench.new");

    std::vector<double> sync_only;
    std::vector<double> without_sync;
    for (int i = 0; i < RUNS; ++i) {
        QFile file;
        QElapsedTimer clock;
        clock.start();
        if (!write_new(file, temporary, bytes))
            return 1;
        file.close();
        if (!platform::replace_file(temporary, target).isEmpty())
            return 1;
        without_sync.push_back(clock.nsecsElapsed() / 1e6);

        if (!write_new(file, temporary, bytes))
            return 1;
        clock.start();
        if (!platform::sync_file_data(file).isEmpty())
            return 1;
        sync_only.push_back(clock.nsecsElapsed() / 1e6);
        file.close();
        QFile::remove(temporary);
    }
    std::printf("history file: %lld bytes\n", static_cast<long long>(bytes.size()));
    print_figure("write + replace, no sync (1,000 entries)", without_sync);
    print_figure("fdatasync of that file before the replace", sync_only);
    bench_ms("save_history (1,000 entries, synced)", RUNS, [&] { store.save_history(history); });
    return 0;
}
