#include "vexlo/ui/main_window/picture_cache.h"

#include "vexlo/ui/main_window/thumbnails.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace vexlo {

PictureCache::PictureCache(std::function<QString()> theme_profile,
                           std::function<QString(const QString&)> cached_thumbnail)
    : theme_profile_(std::move(theme_profile)), cached_thumbnail_(std::move(cached_thumbnail)) {}

QString PictureCache::history_key(const DownloadRecord& record) {
    return QStringLiteral("history:") + record.video_id + QLatin1Char(':') + record.filepath;
}

QString PictureCache::placeholder_key(QSize size, const QString& label) const {
    return QStringLiteral("placeholder:%1x%2:%3:%4")
        .arg(size.width())
        .arg(size.height())
        .arg(label, theme_profile_());
}

QImage PictureCache::placeholder(QSize size, const QString& label, const QString& key) {
    const QString cache_key = key.isEmpty() ? placeholder_key(size, label) : key;
    const auto cached = placeholder_cache.constFind(cache_key);
    if (cached != placeholder_cache.constEnd())
        return cached.value();

    const PlaceholderColours colours = placeholder_colours(theme_profile_());
    const int w = size.width();
    const int h = size.height();
    QImage image(size, QImage::Format_RGB32);
    image.fill(colours.panel_alt);
    QPainter painter(&image);
    // A frame 2 pixels wide just inside the edges.
    painter.fillRect(0, 0, w, 2, colours.border);
    painter.fillRect(0, h - 2, w, 2, colours.border);
    painter.fillRect(0, 0, 2, h, colours.border);
    painter.fillRect(w - 2, 0, 2, h, colours.border);
    // One line of small plain text, neither wrapped nor shortened: a long label runs off the edge.
    QFont font(QStringLiteral("Bahnschrift"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(colours.text);
    const int top = h / 2 - 8;
    painter.drawText(QRect(16, top, std::max(w, 1) * 4, std::max(h - top, 1)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
    painter.end();

    placeholder_cache.insert(cache_key, image);
    return image;
}

namespace {

// The format a picture file's first bytes name, among those thumbnails come in; empty for
// anything else.
QByteArray sniffed_format(QFile& file) {
    const QByteArray head = file.peek(12);
    if (head.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return "png";
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return "webp";
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "gif";
    return {};
}

} // namespace

std::optional<QImage> PictureCache::load(const QString& path, QSize size, const QString& key) {
    // Cache files are named ".jpg" whatever they hold, so the content decides the format. A
    // reader left to guess loads every image plug-in installed and asks each; one told the
    // format, with guessing off, loads that plug-in alone.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray format = sniffed_format(file);
    QImageReader reader(&file, format);
    if (format.isEmpty())
        reader.setDecideFormatFromContent(true);
    else
        reader.setAutoDetectImageFormat(false);
    // A JPEG larger than the target decodes faster at 1/2, 1/4 or 1/8 of its size: libjpeg scales
    // while decoding, averaging what it drops. The decoded picture still covers the target, so the
    // bicubic step below only narrows it the rest of the way. A usual 480x360 thumbnail decodes at
    // 240x180 for a library card: a quarter of the pixels to decode, convert and filter.
    const QSize full = reader.size();
    if (reader.format() == "jpeg" && full.isValid() && !size.isEmpty()) {
        const double scale =
            std::min(double(full.width()) / size.width(), double(full.height()) / size.height());
        int denominator = 1;
        while (denominator < 8 && scale / (denominator * 2) >= 1.0)
            denominator *= 2;
        if (denominator > 1)
            reader.setScaledSize(QSize((full.width() + denominator - 1) / denominator,
                                       (full.height() + denominator - 1) / denominator));
    }
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return std::nullopt;
    const QImage image = cover_crop(decoded, size);
    if (image.isNull())
        return std::nullopt;
    history_images.insert(key, image);
    return image;
}

QImage PictureCache::history_thumbnail(const DownloadRecord& record) {
    const QString key = history_key(record);
    const auto known = history_images.constFind(key);
    if (known != history_images.constEnd())
        return known.value();
    if (!record.video_id.isEmpty()) {
        const QString file = cached_thumbnail_(record.video_id);
        if (QFileInfo::exists(file)) {
            if (const std::optional<QImage> picture = load(file, HISTORY_SIZE, key))
                return *picture;
        }
    }
    // Not remembered as the entry's picture, so the thumbnail shows once its file arrives.
    const QString label = record.file_type.isEmpty() ? QStringLiteral("Media") : record.file_type;
    return placeholder(HISTORY_SIZE, label, key);
}

std::optional<QImage> PictureCache::known_history_thumbnail(const DownloadRecord& record) const {
    const auto known = history_images.constFind(history_key(record));
    if (known == history_images.constEnd())
        return std::nullopt;
    return known.value();
}

} // namespace vexlo
