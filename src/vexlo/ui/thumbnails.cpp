// Pictures of the main program: the preview picture, history thumbnails and their placeholders.

#include "vexlo/ui/thumbnails.h"

#include "vexlo/ui/vexlo_app.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexlo {

// Matches the theme name exactly, case included, against a small fixed table and turns the row's
// three colour strings into QColor values. make_placeholder calls it only when its cache has no
// picture for the key.
PlaceholderColours placeholder_colours(const QString& theme_profile) {
    // panel_alt, border and text of each theme profile.
    struct Entry {
        const char* name;
        const char* panel_alt;
        const char* border;
        const char* text;
    };
    static constexpr Entry table[] = {
        {"normal", "#EEF2F6", "#D6DEE7", "#18212B"}, {"youtube", "#FFE2DE", "#F1C8C3", "#2A1615"},
        {"gamer", "#232844", "#2C345B", "#F3F6FF"},  {"other", "#F2EDE1", "#E2D6BF", "#2F2618"},
        {"anime", "#FFE5F1", "#F2C8DE", "#3B1832"},
    };
    // The "youtube" row is the fallback: a name found nowhere in the table, an empty one included,
    // keeps it.
    const Entry* chosen = &table[1];
    for (const Entry& entry : table) {
        if (theme_profile == QLatin1String(entry.name))
            chosen = &entry;
    }
    return {QColor(QLatin1String(chosen->panel_alt)), QColor(QLatin1String(chosen->border)),
            QColor(QLatin1String(chosen->text))};
}

namespace {

// The bicubic kernel with a = -0.5 (Keys' cubic convolution).
double cubic(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1.0)
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0)
        return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

// The source pixels that make up one output pixel: weights[k] belongs to source index first + k.
struct Taps {
    int first = 0;
    std::vector<double> weights;
};

// Filter taps for resampling `in_size` pixels to `out_size`. When shrinking, the kernel is
// widened by the scale so every source pixel contributes (no aliasing).
std::vector<Taps> taps_for(int in_size, int out_size) {
    const double scale = double(in_size) / out_size;
    const double widen = std::max(scale, 1.0);
    const double support = 2.0 * widen;
    std::vector<Taps> all(out_size);
    for (int i = 0; i < out_size; ++i) {
        // The half pixel lines up pixel centres rather than their left edges; without it the
        // result would be shifted against the source.
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, int(std::floor(centre - support)));
        const int hi = std::min(in_size, int(std::ceil(centre + support)));
        Taps& taps = all[i];
        taps.first = lo;
        double total = 0.0;
        for (int j = lo; j < hi; ++j) {
            const double w = cubic((j + 0.5 - centre) / widen);
            taps.weights.push_back(w);
            total += w;
        }
        // Dividing by the sum makes the weights add up to 1, also at the edges where part of the
        // kernel was cut off. Otherwise flat areas would change in brightness there.
        if (total != 0.0) {
            for (double& w : taps.weights)
                w /= total;
        }
    }
    return all;
}

int to_channel(double value) {
    return std::clamp(int(std::lround(value)), 0, 255);
}

// Resamples in two passes, first along the rows and then down the columns, which needs far fewer
// multiplications than one pass over a square of taps. The source must have 32-bit pixels, because
// its lines are read as QRgb.
QImage resample_bicubic(const QImage& source, QSize size) {
    const int in_w = source.width();
    const int in_h = source.height();
    const int out_w = size.width();
    const int out_h = size.height();
    const std::vector<Taps> across = taps_for(in_w, out_w);
    const std::vector<Taps> down = taps_for(in_h, out_h);

    // Horizontal pass into a float buffer of out_w x in_h, three channels.
    std::vector<double> rows(std::size_t(out_w) * in_h * 3);
    for (int y = 0; y < in_h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        double* out = &rows[std::size_t(y) * out_w * 3];
        for (int x = 0; x < out_w; ++x) {
            const Taps& taps = across[x];
            double r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const QRgb px = line[taps.first + int(k)];
                r += qRed(px) * taps.weights[k];
                g += qGreen(px) * taps.weights[k];
                b += qBlue(px) * taps.weights[k];
            }
            out[x * 3] = r;
            out[x * 3 + 1] = g;
            out[x * 3 + 2] = b;
        }
    }
    // Vertical pass.
    QImage result(size, QImage::Format_RGB32);
    for (int y = 0; y < out_h; ++y) {
        const Taps& taps = down[y];
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < out_w; ++x) {
            double r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const double* px = &rows[(std::size_t(taps.first) + k) * out_w * 3 + std::size_t(x) * 3];
                r += px[0] * taps.weights[k];
                g += px[1] * taps.weights[k];
                b += px[2] * taps.weights[k];
            }
            line[x] = qRgb(to_channel(r), to_channel(g), to_channel(b));
        }
    }
    return result;
}

} // namespace

// Cuts the largest centred region with the target's proportions out of the image and scales it to
// exactly `size`. For 1280x720 into 160x120, 1280 * 120 exceeds 720 * 160, so crop_w is 720 * 160
// / 120 = 960 and the cut starts at x = 160. A null image or an empty size gives a null image,
// which load_image treats as a failure.
QImage cover_crop(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty())
        return QImage();
    // Transparency and palettes are dropped.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // 64-bit sizes keep the cross products below from overflowing, and comparing products instead
    // of ratios avoids rounding. The lower bound of 1 keeps the region from becoming empty for
    // very long, thin pictures.
    const qint64 w = rgb.width();
    const qint64 h = rgb.height();
    QRect region(0, 0, int(w), int(h));
    if (w * size.height() > h * size.width()) {
        // Wider than the target: equal strips go at left and right.
        const int crop_w = std::max(1, int(std::lround(double(h) * size.width() / size.height())));
        region = QRect(int((w - crop_w) / 2), 0, crop_w, int(h));
    } else if (w * size.height() < h * size.width()) {
        // Taller than the target: equal strips go at top and bottom.
        const int crop_h = std::max(1, int(std::lround(double(w) * size.height() / size.width())));
        region = QRect(0, int((h - crop_h) / 2), int(w), crop_h);
    }
    return resample_bicubic(rgb.copy(region), size);
}

// The path is part of the key, so two entries for the same video with different files are kept
// apart.
QString VexloApp::history_key(const DownloadRecord& record) {
    return QStringLiteral("history:") + record.video_id + QLatin1Char(':') + record.filepath;
}

// The theme is part of the key because it decides the colours. Label and theme go in with one
// arg() call, so a "%4" inside a label is not taken for a place marker.
QString VexloApp::placeholder_key(QSize size, const QString& label) const {
    return QStringLiteral("placeholder:%1x%2:%3:%4").arg(size.width()).arg(size.height()).arg(label, theme_var->get());
}

// Draws a placeholder once and then serves it from placeholder_cache. An empty `key` means the
// picture is filed by size, label and theme; history_thumbnail passes the entry's own key instead.
QImage VexloApp::make_placeholder(QSize size, const QString& label, const QString& key) {
    const QString cache_key = key.isEmpty() ? placeholder_key(size, label) : key;
    const auto cached = placeholder_cache.constFind(cache_key);
    if (cached != placeholder_cache.constEnd())
        return cached.value();

    const PlaceholderColours colours = placeholder_colours(theme_var->get());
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
    // Painting has to end before the image is shared with the cache and the caller.
    painter.end();

    placeholder_cache.insert(cache_key, image);
    return image;
}

// Decodes, crops and remembers a picture under `key`. A file that cannot be decoded gives nullopt
// and leaves history_images untouched, so a later call tries the file again.
std::optional<QImage> VexloApp::load_image(const QString& path, QSize size, const QString& key) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true); // cache files are named ".jpg" whatever they hold
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return std::nullopt;
    const QImage image = cover_crop(decoded, size);
    if (image.isNull())
        return std::nullopt;
    history_images.insert(key, image);
    return image;
}

void VexloApp::show_preview_placeholder(const QString& label) {
    preview_image = make_placeholder(PREVIEW_IMAGE_SIZE, label);
    emit preview_image_changed();
}

// A given path wins over the cached thumbnail of the previewed video. If the chosen file is
// missing or unreadable, the "Preview" placeholder is shown, with no second attempt at another
// file. The picture is set before the signal, so directly connected slots read the new one.
void VexloApp::show_preview_from_cache(const QString& force_path) {
    QString file = force_path;
    if (file.isEmpty() && !preview_metadata.video_id.isEmpty())
        file = storage->cached_thumbnail_path(preview_metadata.video_id);
    std::optional<QImage> picture;
    if (!file.isEmpty() && QFileInfo::exists(file))
        picture = load_image(file, PREVIEW_IMAGE_SIZE, QStringLiteral("preview:") + file);
    preview_image = picture ? *picture : make_placeholder(PREVIEW_IMAGE_SIZE, QStringLiteral("Preview"));
    emit preview_image_changed();
}

// Looks in memory first, then for the thumbnail file on disk, and last falls back to a placeholder
// labelled with the file type. An entry without a video id skips the disk.
QImage VexloApp::history_thumbnail(const DownloadRecord& record) {
    const QString key = history_key(record);
    const auto known = history_images.constFind(key);
    if (known != history_images.constEnd())
        return known.value();
    if (!record.video_id.isEmpty()) {
        const QString file = storage->cached_thumbnail_path(record.video_id);
        if (QFileInfo::exists(file)) {
            if (const std::optional<QImage> picture = load_image(file, HISTORY_IMAGE_SIZE, key))
                return *picture;
        }
    }
    // Not remembered as the entry's picture, so the thumbnail shows once its file arrives.
    const QString label = record.file_type.isEmpty() ? QStringLiteral("Media") : record.file_type;
    return make_placeholder(HISTORY_IMAGE_SIZE, label, key);
}

} // namespace vexlo
