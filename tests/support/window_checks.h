#pragma once

#include <QImage>
#include <QString>

#include <optional>

class QAction;
class QWidget;

namespace vexlo::test {

// The menu entry of `window` with `text`, in the cascade titled `cascade` when one is given;
// nullptr when there is none.
QAction* menu_entry(QWidget* window, const QString& text, const QString& cascade = {});

// Whether a shown picture has exactly the pixels of `expected`.
bool same_pixels(const std::optional<QImage>& shown, const QImage& expected);

} // namespace vexlo::test
