#pragma once

#include "vexlo/core/store/models.h"

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace vexlo {

// The main program's decoded pictures: the preview picture, the history thumbnails (decoded once
// per entry) and the placeholders drawn for each size, label and theme profile.
class PictureCache {
public:
    // Sizes are width x height in pixels.
    static constexpr QSize PREVIEW_SIZE{320, 180};
    static constexpr QSize HISTORY_SIZE{170, 96};

    // `theme_profile` names the profile whose colours placeholders take; `cached_thumbnail`
    // gives the thumbnail cache's file for a video id.
    PictureCache(std::function<QString()> theme_profile,
                 std::function<QString(const QString&)> cached_thumbnail);

    std::optional<QImage> preview_image;
    QHash<QString, QImage> history_images;
    QHash<QString, QImage> placeholder_cache;

    static QString history_key(const DownloadRecord& record);
    QString placeholder_key(QSize size, const QString& label) const;
    // A frame and one line of text in the profile's colours, remembered under `key` (or the
    // placeholder key of size, label and profile).
    QImage placeholder(QSize size, const QString& label, const QString& key = QString());
    // Decodes the picture file, crops it to cover `size` and remembers it under `key`; nothing
    // when it cannot be decoded.
    std::optional<QImage> load(const QString& path, QSize size, const QString& key);
    // The entry's picture from memory or the thumbnail cache, else a placeholder that is not
    // remembered as the entry's picture (so the thumbnail shows once its file arrives).
    QImage history_thumbnail(const DownloadRecord& record);
    // The entry's picture when it is already decoded; nothing otherwise (no disk access).
    std::optional<QImage> known_history_thumbnail(const DownloadRecord& record) const;

private:
    std::function<QString()> theme_profile_;
    std::function<QString(const QString&)> cached_thumbnail_;
};

} // namespace vexlo
