/*
 * Builds real core objects and window controllers over one temporary folder, so tests can drive
 * them with or without a main window. LibraryFixture comes first: it lays out the folders and sets
 * LOCALAPPDATA, and the other rigs take their paths and dialogs from it, so it has to outlive
 * them. Work started through a rig posts its events to the shared queue, and nothing here drains
 * that queue by itself: a test calls settle or pump_until, which pass the events that the download
 * manager hears on to the flow.
 */
#include "library_fixture.h"

#include "fixtures.h"
#include "vexlo/core/constants.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "window_checks.h"

#include <QDir>
#include <QTest>

namespace vexlo::test {

LibraryFixture::LibraryFixture(bool tools) {
    QDir().mkpath(dir.filePath("app"));
    QDir().mkpath(dir.filePath("videos"));
    // This is set for the whole process and has to come before any AppStorage is made, since the
    // stored files are expected under this folder.
    qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
    if (tools)
        link_engine_tools(dir.filePath("engine"));
    else
        QDir().mkpath(dir.filePath("engine"));
}

LibraryFixture::~LibraryFixture() = default;

std::unique_ptr<VexloApp> LibraryFixture::make_app(const QList<DownloadRecord>& history) {
    // The history goes to disk through a short-lived storage object before the window is built, so
    // the window finds it when it starts.
    AppStorage(APP_NAME, dir.filePath("app")).save_history(history);
    auto app = make_window(dir.filePath("app"), dialogs, dir.filePath("engine"));
    app->show();
    // Callers have to check for null: a window that is not exposed in time is destroyed here.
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
    // Spelled out by hand from the LOCALAPPDATA folder set in the constructor, so a change of the
    // data folder's or file's name has to be repeated here.
    return dir.filePath("local/Vexlo Video downloader/history.json");
}

QList<DownloadRecord> LibraryFixture::stored_history() const {
    // A new storage object reads the file, so the result is what was written to disk, not what a
    // window holds in memory.
    return AppStorage(APP_NAME, dir.filePath("app")).load_history();
}

void RecordingGuard::guarded(const QString& what, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        // Only std::exception and its subclasses are noted and swallowed; anything else thrown
        // still reaches the caller.
        failures << what + ": " + QString::fromUtf8(e.what());
    }
}

LibraryParts::LibraryParts(const LibraryFixture& fixture, const QList<DownloadRecord>& history)
    : storage(APP_NAME, fixture.path("app")), library(storage),
      controller(fixture.path("app"), fixture.path("engine"), queue),
      images([] { return QStringLiteral("youtube"); },
             [this](const QString& video_id) { return storage.cached_thumbnail_path(video_id); }) {
    storage.save_history(history);
    // Loading has to follow the save above, or the library would miss the given history.
    library.load();
}

// The callbacks read typed_folder and library_window when called, so a test may change either
// after construction. They capture this rig's address, so it must stay where it was built.
EntryActionsRig::EntryActionsRig(const LibraryFixture& fixture, const QList<DownloadRecord>& history)
    : parts(fixture, history),
      actions(EntryActionParts{parts.library, parts.controller, parts.images, *fixture.dialogs, parts.guard,
                               &window, [this](const QString& text) { statuses << text; },
                               [this] { return typed_folder; }, fixture.path("app"),
                               [this](const QString& url) { loaded << url; },
                               [this] { return library_window; },
                               []() -> const ThemeColors& { return profile_or_fallback("youtube"); }}) {}

// The vars member holds pointers to the texts beside it, in the order BoundTexts declares them; a
// copied rig would still point at the texts of the first.
TextsRig::TextsRig(const AppSettings& settings)
    : url(settings.last_used_url), clipboard("Click the URL box to auto-paste a copied YouTube link."),
      status("Ready to download."), destination(settings.download_path), format(settings.preferred_format),
      resolution(settings.preferred_resolution), speed(settings.speed_label), theme(settings.theme_profile),
      preview_title(PREVIEW_TITLE_START), preview_meta(PREVIEW_META_START), progress(PROGRESS_IDLE),
      timing(TIMING_IDLE), vars{&url,          &clipboard,  &status, &footer, &destination,
                                &format,       &resolution, &speed,  &theme,  &preview_title,
                                &preview_meta, &progress,   &timing} {}

// Members are built in the order the header declares them. The options callback names preview,
// which is built later, so it may run only once construction is past that point.
MainParts::MainParts(const LibraryFixture& fixture, const QList<DownloadRecord>& history)
    : parts(fixture, history),
      settings(parts.storage.load_settings(default_download_path(fixture.path("app")))), texts(settings),
      options(
          parts.storage.load_options(), parts.guard,
          [this](const UserOptions& kept) {
              parts.storage.save_options(kept);
              return true;
          },
          [this]() -> const PreviewMetadata& { return preview.metadata(); },
          [this] { return texts.format.get(); }),
      downloads(parts.controller, parts.library, parts.storage),
      preview(PreviewFlowParts{parts.controller, parts.storage, parts.images, texts.vars, *fixture.dialogs,
                               &window,
                               [this](const QString& link) {
                                   settings.last_used_url = link;
                                   parts.storage.save_settings(settings);
                               }}),
      flow(DownloadFlowParts{downloads, options, preview, texts.vars, *fixture.dialogs, &window, parts.guard,
                             fixture.path("app"), [this](const QStringList& lines) { log << lines; },
                             [this] { ++choices_saved; },
                             [this](const QString& hint, const QString& message) {
                                 // A hint and its message become one log entry of two lines;
                                 // without a hint the message stands alone.
                                 log << (hint.isEmpty() ? message : hint + "\n" + message);
                             }}),
      url(UrlCommandParts{texts.vars, preview, *fixture.dialogs, &window,
                          [this](const QString& link) {
                              settings.last_used_url = link;
                              parts.storage.save_settings(settings);
                          }}),
      cookies(options, parts.controller, parts.guard, *fixture.dialogs, &window,
              [this](const QString& text) { texts.status.set(text); }) {
    downloads.load_queue();
}

// The timeout applies to each round, not to the whole call. With one job running and one waiting,
// the first round handles the first job's end, which may start the second; the next round waits
// for that one, and a last round finds the queue empty.
bool MainParts::settle(int timeout_ms) {
    // A job's end may start a waiting item, whose worker posts in turn.
    while (QTest::qWaitFor([] { return running_workers() == 0; }, timeout_ms)) {
        // Checked only once no worker runs, because a running worker could still post after the
        // check.
        if (parts.queue->empty())
            return true;
        while (auto event = parts.queue->try_take())
            if (downloads.hears(*event))
                flow.take(*event);
    }
    return false;
}

CardParts::CardParts(const LibraryFixture& fixture)
    : MainParts(fixture),
      card(ProgressCardParts{downloads, &bar, &stats, &button, texts.progress, texts.timing, texts.status,
                             [this](const QStringList& lines) { log << lines; },
                             [this](const DownloadManager::Job& job, const DownloadRecord& entry) {
                                 url.download_saved(job, entry);
                             },
                             [this] { return options.user_options().notify; }, &window}) {
    // The bar and the statistics start as the window's do.
    bar.setValue(0);
    stats.setText(STATS_IDLE);
}

bool CardParts::pump_until(const std::function<bool()>& done, int timeout_ms) {
    return QTest::qWaitFor(
        [&] {
            // Events are handed on before the condition is tested, so it sees their effects. Those
            // the download manager does not hear are dropped. Unlike settle, success here does not
            // mean that the workers have ended.
            while (auto event = parts.queue->try_take())
                if (downloads.hears(*event))
                    flow.take(*event);
            return done();
        },
        timeout_ms);
}

DownloadRecord library_entry(const QString& title, const QString& url, const QString& path,
                             const QString& saved_at) {
    DownloadRecord record(title, url, path, saved_at);
    record.duration_text = "1:05";
    record.filesize_text = "1.5 MB";
    record.file_type = "MP4";
    record.resolution = "1080p";
    // Each entry gets this same id, so tests have to tell entries apart by title, link, path or
    // time.
    record.video_id = "vid";
    return record;
}

} // namespace vexlo::test
