#pragma once

#include "vexlo/ui/theme/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStaticText>

#include <functional>

namespace vexlo {

// A panel filled with its style's background.
class ThemedPanel : public QWidget {
    Q_OBJECT
public:
    explicit ThemedPanel(StyleName style, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyleName style_;
};

// A text label in its style's colours. With a wrap width, lines break at that width or at the
// width the layout gives, whichever is smaller.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(StyleName style, const QString& text, int wrap_width = 0, QWidget* parent = nullptr);

    int wrap_width() const { return wrap_width_; }
    // One line that may be narrower than its text: the text is cut with an ellipsis to the width
    // the layout gives, and while it is cut, the whole text is the tooltip and the accessible
    // description. The label asks for its whole width but makes do with an ellipsis.
    void set_elided(bool elided);
    // What the label shows: its text, or the cut text while it does not fit.
    QString shown_text() const;
    // Brings the tooltip and the description up to date after the text changed.
    void refresh_elision();
    // Names the label by `caption` for assistive technology ("Update status"). A caption as the
    // accessible name would hide the text, so the text is the accessible description from then
    // on; set_text() keeps it so.
    void set_caption(const QString& caption);
    // Shows `text`. A captioned label's description follows, which tells assistive technology of
    // the change (a label without a caption is named by its text, and QLabel tells of that).
    void set_text(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrap_width_ > 0; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize text_size(int width) const;
    StyleName style_;
    int wrap_width_;
    bool elided_ = false;
    bool captioned_ = false;
    // The cut text for the text, width and font it was cut for: a pulsing status line repaints
    // several times a second and is cut again only when one of them changes.
    mutable QString cut_for_text_;
    mutable int cut_for_width_ = -1;
    mutable QFont cut_for_font_;
    mutable QString cut_text_;
    QStaticText static_text_;
    QFont static_font_;
};

// A flat button in the Accent or Ghost style, painted from the theme.
class ThemedButton : public QPushButton {
    Q_OBJECT
public:
    ThemedButton(StyleName style, const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    StyleName style_;
    // The caption's layout, kept between paints (an Accent button repaints with every pulse step).
    QStaticText caption_;
    QFont caption_font_;
};

// A line entry in the Field style. A pulse step repaints only its one-pixel frame, which is drawn
// here without laying out the text again.
class ThemedField : public QLineEdit {
    Q_OBJECT
public:
    explicit ThemedField(QWidget* parent = nullptr);

    // The pixels a pulse step changes.
    QRegion frame_ring() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable QRegion frame_ring_; // for frame_ring_size_
    mutable QSize frame_ring_size_;
};

// A drop-down list in the Combo style. A pulse step repaints only its arrow.
class ThemedCombo : public QComboBox {
    Q_OBJECT
public:
    explicit ThemedCombo(QWidget* parent = nullptr);

    // The pixels a pulse step changes: the arrow's box inside the frame.
    QRect arrow_area() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect arrow_rect() const;

    // The arrow's box, asked of the style once per size: a pulse step needs it twice per list.
    mutable QRect arrow_rect_;
    mutable QSize arrow_rect_size_;
    mutable const QStyle* arrow_rect_style_ = nullptr;
    mutable bool arrow_rect_editable_ = false;
    mutable Qt::LayoutDirection arrow_rect_direction_ = Qt::LeftToRight;
};

// What every pop-up window (library, player, queue, engine) is drawn on: the window's background in
// `background` (the theme's "bg" as the window opens) and a Shell panel filling the window, which
// the caller lays out. With `scrolls` the panel is a scrolled page (scrolled_page) filling the
// window: a window smaller than the panel's layout needs scrolls instead of squeezing it.
ThemedPanel* themed_window_shell(QWidget* window, const QColor& background, bool scrolls = false);

// A borderless scroll area showing its page at the area's size, or at the least size the page's
// layout needs where that is larger (the heights of wrapped texts at the width they get included),
// with scroll bars then: a window smaller than its content scrolls instead of squeezing its rows
// into each other. The area takes no keyboard focus: Tab goes on through the page's controls, and
// the control that gets the focus is scrolled wholly into view.
class ScrolledPage : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrolledPage(QWidget* page, QWidget* parent = nullptr);

    // `full` is the whole window's full size. Where the page's layout needs a little more height
    // than the window gives it at that size, the content is squeezed there as it always was; the
    // page allows the same squeeze at every size, so it scrolls only in a smaller window.
    void set_window_full_size(const QSize& full);
    // The page's size for the room the area has now.
    QSize page_size() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit_page();
    int least_height(int width) const;
    QSize window_full_;
    bool fitting_ = false;
};
ScrolledPage* scrolled_page(QWidget* page);

// Sizes the top-level `window`: `wanted` as it opens, and `least` as the smallest it may be made,
// each cut to the free area (without task bars and docks) of the screen it opens on, with room for
// the window's frame. A window cut so is placed inside that area; one that fits is left where the
// window system puts it.
void fit_to_screen(QWidget* window, const QSize& wanted, const QSize& least);

// One of a pop-up's push buttons: its style, caption, object name, where the made button is kept
// (may be null) and what a press does.
struct PopupButton {
    StyleName style;
    QString caption;
    const char* name;
    QPushButton** slot;
    std::function<void()> action;
};

// Makes the buttons in order. Each is named by its caption for screen readers, takes keyboard
// focus, is pressed by Enter or Space while focused, and hands its action to `run` (the window's
// guard for commands) when pressed.
QList<ThemedButton*> make_popup_buttons(const QList<PopupButton>& buttons, QWidget* context,
                                        const std::function<void(const std::function<void()>&)>& run);

} // namespace vexlo
