#pragma once

#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/models.h"
#include "vexlo/ui/main_window/vexlo_app.h"

#include <QTemporaryDir>

#include <memory>

namespace vexlo::test {

// A window over a history of the test's own, in a temporary data folder, with scripted dialogs,
// recorded desktop hand-offs and an engine folder of links to the real tools.
class LibraryFixture {
public:
    LibraryFixture();
    ~LibraryFixture();

    // Saves `history` as the stored history, then builds and shows the window.
    std::unique_ptr<VexloApp> make_app(const QList<DownloadRecord>& history);

    // A small file in the fixture's "videos" folder; returns its path.
    QString make_file(const QString& name, const QByteArray& bytes = "media");
    QString path(const QString& name) const { return dir.filePath(name); }
    QString history_file() const;
    QList<DownloadRecord> stored_history() const;

    QTemporaryDir dir;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    DesktopStandIn desktop{dir.filePath("bin")};
    QList<platform::HandoffRequest>& handoffs = desktop.requests;
};

// An entry with the given texts and the usual details.
DownloadRecord library_entry(const QString& title, const QString& url, const QString& path,
                             const QString& saved_at = QStringLiteral("2026-12-16 10:00:00"));

} // namespace vexlo::test
