/*
 * One routine, lay_out, breaks the text into lines for both measuring and painting, so the
 * reported height and the drawn text come from the same line breaks. Each query and each paint
 * builds a temporary QTextLayout and runs it through lay_out with the width left inside the
 * contents margins. The size functions then add the margins back to the result. No measurement is
 * kept between calls, so a changed text or font counts from the next call on.
 */
#include "vexlo/launcher/wrapped_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vexlo {

WrappedLabel::WrappedLabel(const QString& text, int wrap_width, QWidget* parent)
    : QLabel(text, parent), wrap_width_(wrap_width) {
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

WrappedLabel::Laid WrappedLabel::lay_out(QTextLayout& layout, int width) const {
    layout.setText(text());
    layout.setFont(font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Capped at the wrap width and kept to at least one pixel: with a wrap width of 400, a width
    // of 250 gives 250, 900 gives 400 and -6 gives 1.
    const qreal line_width = std::max(1, std::min(width, wrap_width_));
    Laid laid;
    qreal y = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(line_width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        ++laid.lines;
    }
    layout.endLayout();
    // Rounded up, so a text height of 33.2 reserves 34 pixels and the last line is not cut.
    laid.height = int(std::ceil(y));
    laid.widest = int(std::ceil(widest));
    return laid;
}

int WrappedLabel::text_width(int widget_width) const {
    const QMargins margins = contentsMargins();
    return widget_width - margins.left() - margins.right();
}

int WrappedLabel::line_count() const {
    QTextLayout layout;
    return lay_out(layout, text_width(width())).lines;
}

int WrappedLabel::widest_line() const {
    QTextLayout layout;
    return lay_out(layout, text_width(width())).widest;
}

QSize WrappedLabel::sizeHint() const {
    QTextLayout layout;
    const Laid laid = lay_out(layout, wrap_width_);
    const QMargins margins = contentsMargins();
    return {laid.widest + margins.left() + margins.right(), laid.height + margins.top() + margins.bottom()};
}

QSize WrappedLabel::minimumSizeHint() const {
    // Narrower than the wrap width is allowed; the layout then asks heightForWidth.
    const QSize hint = sizeHint();
    // The 80 is a ceiling: a hint 50 pixels wide stays 50, one of 300 becomes 80.
    return {std::min(hint.width(), 80), hint.height()};
}

int WrappedLabel::heightForWidth(int width) const {
    QTextLayout layout;
    const QMargins margins = contentsMargins();
    return lay_out(layout, text_width(width)).height + margins.top() + margins.bottom();
}

void WrappedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this); // the style's background
    QTextLayout layout;
    // The layout holds no lines until this call, so it must come before draw.
    lay_out(layout, text_width(width()));
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, contentsRect().topLeft());
}

} // namespace vexlo
