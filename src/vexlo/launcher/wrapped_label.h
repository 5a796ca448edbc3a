#pragma once

#include <QLabel>

class QTextLayout;

namespace vexlo {

// A label whose text wraps at a fixed width, or at the label's own width when that is narrower.
// Lines break between words and, where one word is too long for a line (a folder path), inside
// it. The text stays the label's text, so the accessibility interface reads it unchanged.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    WrappedLabel(const QString& text, int wrap_width, QWidget* parent = nullptr);

    int wrap_width() const { return wrap_width_; }
    // How many lines the text takes at the label's current width.
    int line_count() const;
    // The width of the widest of those lines, in pixels.
    int widest_line() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Laid {
        int height = 0;
        int lines = 0;
        int widest = 0;
    };
    // Lays the text out in lines of `width` pixels (capped at the wrap width).
    Laid lay_out(QTextLayout& layout, int width) const;
    int text_width(int widget_width) const;

    int wrap_width_;
};

} // namespace vexlo
