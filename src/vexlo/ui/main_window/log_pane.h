#pragma once

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTextCursor>

namespace vexlo {

// The download log: asks for `lines` text lines of height (plus its inner margins and frame) but
// can be squeezed to three when the window is too small for everything.
class LogPane : public QPlainTextEdit {
    Q_OBJECT
public:
    LogPane(int lines, int margin, QWidget* parent = nullptr)
        : QPlainTextEdit(parent), lines_(lines), margin_(margin) {
        document()->setDocumentMargin(margin);
    }
    QSize sizeHint() const override { return QSize(QPlainTextEdit::sizeHint().width(), height_for(lines_)); }
    QSize minimumSizeHint() const override {
        return QSize(QPlainTextEdit::minimumSizeHint().width(), height_for(3));
    }

private:
    int height_for(int lines) const {
        return lines * QFontMetrics(font()).lineSpacing() + 2 * margin_ + 2 * frameWidth() + 4;
    }
    int lines_;
    int margin_;
};

// Appends `lines` at the end of the log and scrolls to them.
inline void append_log_lines(QPlainTextEdit* log, const QStringList& lines) {
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

} // namespace vexlo
