#pragma once

#include "vexlo/core/engine/engine_types.h"
#include "vexlo/core/profile_themes.h"
#include "vexlo/ui/main_window/main_texts.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QWidget;

namespace vexlo {

class AppStorage;
class Dialogs;
class EngineEvent;
class PictureCache;
class YtDlpController;

struct PreviewFlowParts {
    YtDlpController& controller;
    AppStorage& storage; // the thumbnail cache's files
    PictureCache& images;
    const BoundTexts& texts;
    Dialogs& dialogs;
    QWidget* window; // boxes and the formats window appear over it
    // Keeps the link as the last one used (in the settings).
    std::function<void(const QString&)> keep_last_url;
};

// The preview of the URL box's link: asks yt-dlp for its details, shows them with the thumbnail on
// the preview card, and keeps the details and the formats picked from them for the downloads.
class PreviewFlow : public QObject {
    Q_OBJECT
public:
    explicit PreviewFlow(PreviewFlowParts parts, QObject* parent = nullptr);

    // The details of the link previewed last (empty before the first preview).
    const PreviewMetadata& metadata() const { return metadata_; }
    // The formats picked from the current preview for its link; unset: none.
    const FormatPick& pick() const { return pick_; }
    // Makes `metadata` the current preview: the pick of the one before ends with it.
    void set_preview(const PreviewMetadata& metadata);
    void set_format_pick(const FormatPick& pick);
    // Tools > "Choose formats...", enabled while a video with formats is previewed.
    void set_formats_action(QAction* action);

    // Preview: fetches the details of the URL box's link on a worker.
    void preview_video();
    // The "metadata" and "thumbnail_ready" records.
    void handle_metadata(const EngineEvent& event);
    void handle_thumbnail_ready(const EngineEvent& event);
    // A failed fetch of details: when it is the preview the card waits for, the card goes back to
    // the texts and the picture it starts with (the details shown before stay the current preview).
    void handle_failure(const EngineEvent& event);
    // A thumbnail reached the cache for a library entry only: the preview picture stays.
    void note_library_thumbnail();

    // The preview picture: a placeholder with `label`, or the thumbnail of the preview (or the file
    // `force_path`) when it is cached, else the "Preview" placeholder.
    void show_preview_placeholder(const QString& label);
    void show_preview_from_cache(const QString& force_path = QString());

    // The "Formats" window of the current preview; its pick applies to the preview's link until
    // the next preview or a finished download.
    void open_formats_window(const ThemeColors& profile);

signals:
    // The preview picture (the cache's `preview_image`) was replaced.
    void preview_image_changed();
    // A thumbnail arrived in the cache (a library entry's picture may be the one).
    void thumbnail_arrived();
    // A window was made (the theme's pulse watches it).
    void window_opened(QWidget* window);

private:
    PreviewFlowParts parts_;
    PreviewMetadata metadata_;
    FormatPick pick_;
    // The ticket of the fetch the card says it is checking; 0 when the card shows anything else.
    quint64 awaited_ = 0;
    QPointer<QAction> formats_action_;
};

} // namespace vexlo
