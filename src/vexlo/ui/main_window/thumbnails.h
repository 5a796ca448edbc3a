#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace vexlo {

// The three base colours a placeholder is drawn in, from the named theme profile (the "youtube"
// profile when the name is unknown).
struct PlaceholderColours {
    QColor panel_alt;
    QColor border;
    QColor text;
};
PlaceholderColours placeholder_colours(const QString& theme_profile);

// Scales `image` to cover `size` and crops it from the centre: the largest centred region with the
// target's aspect ratio is cut out and resampled with a bicubic filter to exactly `size`. The
// result is opaque RGB (Format_RGB32).
QImage cover_crop(const QImage& image, QSize size);

} // namespace vexlo
