// Pictures of the main program: the preview picture, history thumbnails and their placeholders.

#include "vexlo/ui/main_window/thumbnails.h"

#include "vexlo/core/profile_themes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexlo {

PlaceholderColours placeholder_colours(const QString& theme_profile) {
    // The profile's base colours, not the pulsing ones.
    const ThemeColors& profile = profile_or_fallback(theme_profile);
    return {QColor(profile.value(QStringLiteral("panel_alt"))),
            QColor(profile.value(QStringLiteral("border"))), QColor(profile.value(QStringLiteral("text")))};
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

// Weights are fixed point with this many fraction bits; each pass rounds to 8 bits per channel.
constexpr int WEIGHT_BITS = 14;

struct Taps {
    std::vector<int> first;   // first source pixel of each output pixel
    std::vector<int> count;   // how many source pixels it reads
    std::vector<int> weights; // `stride` weights per output pixel
    int stride = 0;
};

// Filter taps for resampling `in_size` pixels to `out_size`. When shrinking, the kernel is
// widened by the scale so that every source pixel contributes (no aliasing).
Taps taps_for(int in_size, int out_size) {
    const double scale = double(in_size) / out_size;
    const double widen = std::max(scale, 1.0);
    const double support = 2.0 * widen;
    Taps taps;
    taps.stride = int(std::ceil(support)) * 2 + 1;
    taps.first.resize(out_size);
    taps.count.resize(out_size);
    taps.weights.assign(std::size_t(out_size) * taps.stride, 0);
    std::vector<double> w(taps.stride);
    for (int i = 0; i < out_size; ++i) {
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, int(std::floor(centre - support)));
        const int hi = std::min({in_size, int(std::ceil(centre + support)), lo + taps.stride});
        double total = 0.0;
        for (int j = lo; j < hi; ++j)
            total += (w[j - lo] = cubic((j + 0.5 - centre) / widen));
        taps.first[i] = lo;
        taps.count[i] = hi - lo;
        for (int j = lo; j < hi; ++j) {
            const double normalised = total != 0.0 ? w[j - lo] / total : 0.0;
            taps.weights[std::size_t(i) * taps.stride + (j - lo)] =
                int(std::lround(normalised * (1 << WEIGHT_BITS)));
        }
    }
    return taps;
}

inline uchar to_channel(int sum) {
    return uchar(std::clamp((sum + (1 << (WEIGHT_BITS - 1))) >> WEIGHT_BITS, 0, 255));
}

// Separable bicubic resampling: across each row first, then down each column.
QImage resample_bicubic(const QImage& source, QSize size) {
    const int in_w = source.width();
    const int in_h = source.height();
    const int out_w = size.width();
    const int out_h = size.height();
    const Taps across = taps_for(in_w, out_w);
    const Taps down = taps_for(in_h, out_h);

    // Across: in_h rows of out_w pixels, kept as 8-bit RGB.
    std::vector<uchar> rows(std::size_t(in_h) * out_w * 3);
    for (int y = 0; y < in_h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = &rows[std::size_t(y) * out_w * 3];
        for (int x = 0; x < out_w; ++x) {
            const int* weight = &across.weights[std::size_t(x) * across.stride];
            const QRgb* px = line + across.first[x];
            int r = 0, g = 0, b = 0;
            for (int k = 0, n = across.count[x]; k < n; ++k) {
                r += qRed(px[k]) * weight[k];
                g += qGreen(px[k]) * weight[k];
                b += qBlue(px[k]) * weight[k];
            }
            out[x * 3] = to_channel(r);
            out[x * 3 + 1] = to_channel(g);
            out[x * 3 + 2] = to_channel(b);
        }
    }
    // Down: each output row sums whole source rows, so memory is read in order.
    QImage result(size, QImage::Format_RGB32);
    std::vector<int> sums(std::size_t(out_w) * 3);
    for (int y = 0; y < out_h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const int* weight = &down.weights[std::size_t(y) * down.stride];
        for (int k = 0, n = down.count[y]; k < n; ++k) {
            const uchar* row = &rows[std::size_t(down.first[y] + k) * out_w * 3];
            const int wk = weight[k];
            for (int i = 0; i < out_w * 3; ++i)
                sums[i] += row[i] * wk;
        }
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < out_w; ++x)
            line[x] = qRgb(to_channel(sums[x * 3]), to_channel(sums[x * 3 + 1]), to_channel(sums[x * 3 + 2]));
    }
    return result;
}

} // namespace

QImage cover_crop(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty())
        return QImage();
    // Transparency and palettes are dropped.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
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

} // namespace vexlo
