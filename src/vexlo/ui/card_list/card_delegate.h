#pragma once

#include "vexlo/core/store/models.h"

#include <QColor>
#include <QFont>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>

namespace vexlo {

// A button drawn on every card.
struct CardButtonSpec {
    QString id;
    QString label;
    bool accent = false; // the accent look; otherwise the quiet ghost look
    bool disabled_when_missing = false;
    bool disabled_when_no_path = false; // disabled for an entry whose file path is empty
};

// What a card shows and how its parts are placed. The defaults are the dashboard's card.
struct CardLayout {
    // The title; empty: card_title with the limit 88.
    std::function<QString(const DownloadRecord&)> title;
    // The detail lines; empty: the two dashboard lines. `detail_lines` says how many it gives.
    std::function<QStringList(const DownloadRecord&, bool missing)> details;
    int detail_lines = 2;
    int title_wrap = 880;   // widest the title may be
    int details_wrap = 880; // widest a detail line may be
    int title_gap = 6;      // space between the title row and the details
    // Buttons: one row of buttons as wide as their captions, or rows of `buttons_per_row` equal
    // buttons that stretch across the text column.
    bool stretch_buttons = false;
    int buttons_per_row = 4;
    // Long texts wrap onto more lines and each card is as tall as its texts; otherwise every card
    // has one title line and one line per detail, shortened to fit.
    bool wrap_text = false;
};

// Colours and fonts the cards are painted with; read at paint time so the list follows the theme.
struct CardPalette {
    QColor card = QColor("#ffffff");
    QColor card_border = QColor("#e5e7eb");
    QColor title = QColor("#111827");
    QColor muted = QColor("#6b7280");
    QColor accent = QColor("#ff0033");
    QColor accent_hover = QColor("#d9002b");
    QColor accent_text = QColor("#ffffff");
    QColor ghost = QColor("#f3f4f6");
    QColor ghost_hover = QColor("#e5e7eb");
    QColor ghost_text = QColor("#111827");
    QColor ghost_border = QColor("#d1d5db");
    QColor disabled = QColor("#e5e7eb");
    QColor disabled_text = QColor("#9ca3af");
    QColor focus = QColor("#2563eb");
    QColor panel = QColor("#ffffff"); // the badge's background
    QFont title_font;
    QFont muted_font;
    QFont button_font;
};

// Paints one card per row and draws and hit-tests its buttons (hover, pressed, disabled, focus).
class CardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int PADDING = 14;
    static constexpr int THUMB_W = 170;
    static constexpr int THUMB_H = 96;
    static constexpr int GAP = 16;
    static constexpr int CARD_SPACING = 8;
    static constexpr int BUTTON_SPACING = 8;

    CardDelegate(QList<CardButtonSpec> buttons, std::function<CardPalette()> palette,
                 QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    const QList<CardButtonSpec>& buttons() const { return buttons_; }
    const CardLayout& layout() const { return layout_; }
    void set_layout(CardLayout layout);
    // The width of the list's viewport, for cards whose texts wrap.
    std::function<int()> viewport_width;
    // The on-screen rectangle of button `i` of a card drawn in `item_rect`.
    QRect button_rect(const QRect& item_rect, int i) const;
    bool button_enabled(const QModelIndex& index, int i) const;
    int button_at(const QRect& item_rect, const QPoint& pos) const;

    // Keyboard focus within the current card: the index of the focused button.
    int focused_button() const { return focused_button_; }
    void focus_button(int i) { focused_button_ = i; }
    // Whether button `i` of the card at `index` is under the mouse.
    bool button_hovered(const QModelIndex& index, int i) const {
        return hovered_index_ == index && hovered_button_ == i;
    }
    QModelIndex hovered_index() const { return hovered_index_; }
    int hovered_button() const { return hovered_button_; }
    void hover(const QModelIndex& index, int i) {
        hovered_index_ = index;
        hovered_button_ = i;
    }
    // Forgets the hovered and pressed buttons (the mouse left, or the rows changed).
    void clear_hover() {
        hovered_index_ = QPersistentModelIndex();
        hovered_button_ = -1;
    }
    void clear_pressed() {
        pressed_index_ = QPersistentModelIndex();
        pressed_button_ = -1;
    }

signals:
    void button_activated(int row, const QString& id);

private:
    // Text measurements, worked out once per set of fonts: font look-ups are the costly part of
    // painting a card.
    struct Geometry {
        QString key;
        int title_height = 0;
        int line_spacing = 0;
        int button_height = 0;
        QList<int> button_widths;
    };
    const Geometry& geometry(const CardPalette& palette) const;
    QString title_of(const DownloadRecord& record) const;
    QStringList details_of(const DownloadRecord& record, bool missing) const;
    // Heights of the title and of each detail block of a card drawn at `item_width`.
    struct TextBlocks {
        int title = 0;
        QList<int> details;
        int total() const;
    };
    TextBlocks text_blocks(const QModelIndex& index, int item_width) const;
    int text_left(const QRect& item_rect) const;
    int button_rows() const;

    QList<CardButtonSpec> buttons_;
    std::function<CardPalette()> palette_;
    CardLayout layout_;
    mutable Geometry geometry_;
    int focused_button_ = 0;
    QPersistentModelIndex hovered_index_;
    int hovered_button_ = -1;
    QPersistentModelIndex pressed_index_;
    int pressed_button_ = -1;
};

} // namespace vexlo
