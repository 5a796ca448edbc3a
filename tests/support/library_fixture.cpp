#include "library_fixture.h"

#include "fixtures.h"
#include "vexlo/core/constants.h"
#include "vexlo/core/store/storage.h"
#include "window_checks.h"

#include <QDir>
#include <QTest>

namespace vexlo::test {

LibraryFixture::LibraryFixture() {
    QDir().mkpath(dir.filePath("app"));
    QDir().mkpath(dir.filePath("videos"));
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    link_engine_tools(dir.filePath("engine"));
}

LibraryFixture::~LibraryFixture() = default;

std::unique_ptr<VexloApp> LibraryFixture::make_app(const QList<DownloadRecord>& history) {
    AppStorage(APP_NAME, dir.filePath("app")).save_history(history);
    auto app = make_window(dir.filePath("app"), dialogs, dir.filePath("engine"));
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get()))
        return nullptr;
    return app;
}

QString LibraryFixture::make_file(const QString& name, const QByteArray& bytes) {
    const QString file = dir.filePath("videos/" + name);
    write_all(file, bytes);
    return file;
}

QString LibraryFixture::history_file() const {
    return dir.filePath("local/Vexlo Video downloader/history.json");
}

QList<DownloadRecord> LibraryFixture::stored_history() const {
    return AppStorage(APP_NAME, dir.filePath("app")).load_history();
}

void RecordingGuard::guarded(const QString& what, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        failures << what + ": " + QString::fromUtf8(e.what());
    }
}

LibraryParts::LibraryParts(const LibraryFixture& fixture, const QList<DownloadRecord>& history)
    : storage(APP_NAME, fixture.path("app")), library(storage),
      controller(fixture.path("app"), fixture.path("engine"), queue),
      images([] { return QStringLiteral("youtube"); },
             [this](const QString& video_id) { return storage.cached_thumbnail_path(video_id); }) {
    storage.save_history(history);
    library.load();
}

EntryActionsRig::EntryActionsRig(const LibraryFixture& fixture, const QList<DownloadRecord>& history)
    : parts(fixture, history),
      actions(EntryActionParts{parts.library, parts.controller, parts.images, *fixture.dialogs, parts.guard,
                               &window, [this](const QString& text) { statuses << text; },
                               [this] { return typed_folder; }, fixture.path("app"),
                               [this](const QString& url) { loaded << url; },
                               [this] { return library_window; },
                               []() -> const ThemeColors& { return profile_or_fallback("youtube"); }}) {}

DownloadRecord library_entry(const QString& title, const QString& url, const QString& path,
                             const QString& saved_at) {
    DownloadRecord record(title, url, path, saved_at);
    record.duration_text = "1:05";
    record.filesize_text = "1.5 MB";
    record.file_type = "MP4";
    record.resolution = "1080p";
    record.video_id = "vid";
    return record;
}

} // namespace vexlo::test
