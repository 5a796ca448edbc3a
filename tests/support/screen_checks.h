#pragma once

#include <QRect>
#include <QStringList>

class QLabel;
class QWidget;

namespace vexlo::test {

// Empty when `label` shows its whole text: the text, broken at the width the label wraps at,
// fits its rectangle. Else what is cut. A label that cuts its text with an ellipsis by design
// (and shows the whole as its tooltip) counts as whole.
QString clipped_text(const QLabel* label);

// The controls of `window` a user cannot see or reach: every visible button, box, list, text pane,
// progress bar, picture and label with text, each first scrolled into view through the scroll
// areas around it, must lie inside `screen` (global coordinates) and wholly inside the window and
// the scroll areas around it, must not overlap another one, and a label must show its whole text
// (clipped_text). One line per problem; empty when there is none. `count` is set to the number of
// controls checked.
QStringList unreachable_controls(QWidget* window, const QRect& screen, int* count = nullptr);

} // namespace vexlo::test
