/*
 * Finds what a user could not see or read in a window and describes each finding in a line of
 * text. unreachable_controls() collects the outermost controls, scrolls each into view and
 * compares what shows with what should, then looks for overlaps among the recorded rectangles.
 * Labels also go through clipped_text(), which can be called by itself. An empty result means that
 * nothing was found. Scroll areas are really moved and stay where the last control left them.
 */
#include "screen_checks.h"

#include "vexlo/ui/theme/themed_widgets.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>

#include <climits>

namespace vexlo::test {

namespace {

// The order matters: a QScrollArea is also a QAbstractScrollArea, so it has to be ruled out before
// the general test, which is meant to catch tables and text views. A label counts only with
// visible text or a picture; blank ones are spacing.
bool is_control(const QWidget* widget) {
    if (qobject_cast<const QScrollArea*>(widget))
        return false; // a scrolled page: what it holds is checked
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().trimmed().isEmpty() || !label->pixmap().isNull();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractScrollArea*>(widget) ||
           qobject_cast<const QProgressBar*>(widget) || qobject_cast<const QMenuBar*>(widget);
}

// The control's name in a problem line: its object name, else its class and text.
QString name_of(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    const QString name = widget->objectName().isEmpty()
                             ? QString::fromLatin1(widget->metaObject()->className())
                             : widget->objectName();
    return text.isEmpty() ? name : QStringLiteral("%1 \"%2\"").arg(name, text.left(60));
}

// Screen coordinates make rectangles of widgets with different parents comparable.
QRect global_rect(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QString text_of(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// Returns an empty string when the text fits, and for labels that are empty or show a picture.
QString clipped_text(const QLabel* label) {
    if (label->text().isEmpty() || !label->pixmap().isNull())
        return QString();
    const QRect area = label->contentsRect();
    int wrap = label->wordWrap() ? area.width() : 0;
    if (const auto* themed = qobject_cast<const ThemedLabel*>(label)) {
        if (themed->shown_text() != themed->text())
            return QString(); // cut with an ellipsis on purpose
        // A ThemedLabel's own wrap width replaces the wordWrap() answer, limited to the room there
        // is. Zero means the text is measured without wrapping.
        wrap = themed->wrap_width() > 0 ? std::min(themed->wrap_width(), area.width()) : 0;
    }
    const QFontMetrics metrics(label->font());
    // Large enough to set no limit, while a quarter of the int range leaves room for sums of
    // coordinates without overflow.
    constexpr int big = INT_MAX / 4;
    const QRect needed =
        wrap > 0 ? metrics.boundingRect(QRect(0, 0, wrap, big),
                                        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label->text())
                 : metrics.boundingRect(QRect(0, 0, big, big), Qt::AlignLeft | Qt::AlignTop, label->text());
    // Both directions count, since a single word wider than the wrap width still sticks out
    // sideways. Text of 150x16 in an area of 120x16 gives "needs 150x16, has 120x16".
    if (needed.width() <= area.width() && needed.height() <= area.height())
        return QString();
    return QStringLiteral("needs %1x%2, has %3x%4")
        .arg(needed.width())
        .arg(needed.height())
        .arg(area.width())
        .arg(area.height());
}

QStringList unreachable_controls(QWidget* window, const QRect& screen, int* count) {
    QList<QWidget*> controls;
    // findChildren also returns widgets of dialogs the window owns; comparing window() leaves them
    // out.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window || !widget->isVisibleTo(window) || !is_control(widget))
            continue;
        bool inside_control = false;
        // Only the outermost control is kept, so the line edit inside an editable combo box is not
        // reported as overlapping its own box.
        for (QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
            inside_control = inside_control || is_control(up);
        if (!inside_control)
            controls << widget;
    }
    // Lets a caller tell a window without problems from one where nothing was checked.
    if (count)
        *count = static_cast<int>(controls.size());
    QStringList problems;
    struct Placed {
        QWidget* control;
        QWidget* space; // what its rectangle is relative to: the outermost scrolled page, or the window
        QRect rect;
    };
    QList<Placed> placed;
    for (QWidget* control : controls) {
        // Scrolled into view from the innermost scroll area out. A control larger than the
        // innermost view (a table wider than the window at its smallest) fills the view instead.
        QWidget* space = window;
        QWidget* view = nullptr;
        for (QWidget* up = control->parentWidget(); up && up != window; up = up->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(up);
            if (area && area->widget()) {
                const QPoint at = control->mapTo(area->widget(), QPoint(0, 0));
                // The centre is shown with margins of the rounded-up half, so odd sizes are not
                // cut. At a width of 101, the centre lies 50 in and the margin is 51, which
                // reaches past both edges.
                const int half_width = control->width() / 2;
                const int half_height = control->height() / 2;
                area->ensureVisible(at.x() + half_width, at.y() + half_height, control->width() - half_width,
                                    control->height() - half_height);
                // Overwritten at each level, so the outermost page remains, while `view` is set
                // once and stays the innermost viewport.
                space = area->widget();
                if (!view)
                    view = area->viewport();
            }
        }
        // Read after the scrolling, which moves the control on the screen. A table 900 wide in a
        // view 600 wide is expected to fill those 600, not to show all 900.
        QRect whole = global_rect(control);
        if (view) {
            const QRect around = global_rect(view);
            if (whole.width() > around.width())
                whole = QRect(around.left(), whole.top(), around.width(), whole.height());
            if (whole.height() > around.height())
                whole = QRect(whole.left(), around.top(), whole.width(), around.height());
        }
        // Each parent clips its children, so the visible part is what remains after intersecting
        // with all of them up to the window.
        QRect seen = global_rect(control);
        for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
            seen &= global_rect(up);
            if (up == window)
                break;
        }
        const QString name = name_of(control);
        if (seen != whole)
            problems << QStringLiteral("%1 is cut: %2 of %3 shows").arg(name, text_of(seen), text_of(whole));
        if (!screen.contains(seen))
            problems
                << QStringLiteral("%1 at %2 is off the screen %3").arg(name, text_of(seen), text_of(screen));
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            const QString cut = clipped_text(label);
            if (!cut.isEmpty())
                problems << QStringLiteral("%1 does not show its whole text: %2").arg(name, cut);
        }
        // Kept relative to the page: a screen position would be out of date as soon as the next
        // control scrolls that page.
        placed.append({control, space, QRect(control->mapTo(space, QPoint(0, 0)), control->size())});
    }
    // Each pair is looked at once, and only within the same space, since positions on different
    // pages cannot be compared. Controls that merely touch do not intersect: one at x 0 with width
    // 100 ends at 99, and its neighbour may start at 100.
    for (qsizetype i = 0; i < placed.size(); ++i) {
        for (qsizetype j = i + 1; j < placed.size(); ++j) {
            const Placed& a = placed.at(i);
            const Placed& b = placed.at(j);
            if (a.space == b.space && a.rect.intersects(b.rect))
                problems << QStringLiteral("%1 at %2 overlaps %3 at %4")
                                .arg(name_of(a.control), text_of(a.rect), name_of(b.control),
                                     text_of(b.rect));
        }
    }
    return problems;
}

} // namespace vexlo::test
