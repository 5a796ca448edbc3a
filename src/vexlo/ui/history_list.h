#pragma once

#include "vexlo/core/models.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace vexlo {

// One line of display text: white space runs collapsed, ends trimmed, and shortened to `limit`
// characters with "..." when longer.
QString shorten_display_text(const QString& value, int limit = 88);

// The two detail lines of a history card.
QString card_detail_line_1(const DownloadRecord& record);
QString card_detail_line_2(const DownloadRecord& record);
// The card's title: the shortened title, or "Unknown title".
QString card_title(const DownloadRecord& record, int limit = 88);

// A button drawn on every card.
struct CardButtonSpec {
    QString id;
    QString label;
    bool accent = false;              // the accent look; otherwise the quiet ghost look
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

class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1, MissingRole };

    using QAbstractListModel::QAbstractListModel;
    // Replaces the entries. Rows that stay (the same entry at the same place, counted from
    // either end) are kept: only the rows that differ send dataChanged, and entries added or
    // removed in between are inserted or removed, so the view keeps its scroll position and
    // current card by itself. Their pictures are kept too.
    void set_entries(const QList<DownloadRecord>& records, const QList<bool>& missing);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const DownloadRecord& record(int row) const { return records_[row]; }
    bool missing(int row) const { return missing_.value(row); }
    // The card's picture; null until it is loaded.
    const QImage& thumbnail(int row) const { return thumbs_[row]; }
    // Whether the picture is the entry's own (not a placeholder that a later file may replace).
    bool thumbnail_final(int row) const { return thumb_final_.value(row); }
    void set_thumbnail(int row, const QImage& image, bool final);
    // A card's height when its texts wrap at `width`, remembered until the entry or the width
    // changes; 0 when not known.
    int known_height(int row, int width) const;
    void remember_height(int row, int width, int height) const;
    void forget_heights() const;
    // The card's texts as the layout gives them (for the row's accessible text).
    std::function<QString(const DownloadRecord&)> title_text;
    std::function<QStringList(const DownloadRecord&, bool missing)> detail_texts;

private:
    QList<DownloadRecord> records_;
    QList<bool> missing_;
    QList<QImage> thumbs_;
    QList<bool> thumb_final_;
    mutable QList<int> heights_;
    mutable int heights_width_ = -1;
    // The same heights kept by a hash of the card's texts: a row that a search hid and brings
    // back under another row number is not measured again.
    mutable QHash<size_t, int> heights_by_texts_;
    size_t texts_hash(int row) const;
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

    CardDelegate(QList<CardButtonSpec> buttons, std::function<CardPalette()> palette, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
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
    int focused_button = 0;
    QPersistentModelIndex hovered_index;
    int hovered_button = -1;
    QPersistentModelIndex pressed_index;
    int pressed_button = -1;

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
};

// The card list: a list view over the model, plus the card shown when the history is empty.
class HistoryList : public QWidget {
    Q_OBJECT
public:
    HistoryList(QList<CardButtonSpec> buttons, std::function<CardPalette()> palette,
                std::function<QImage(const DownloadRecord&)> thumbnail, QWidget* parent = nullptr);

    // Shows these entries (newest first) with their file tests.
    void set_entries(const QList<DownloadRecord>& records, const QList<bool>& missing);
    // Presses button `id` of card `row` as a click would (when enabled).
    void press(int row, const QString& id);
    // The card texts and button placement (the dashboard's when never set).
    void set_layout(const CardLayout& layout);
    // A quick look-up of an entry's picture among those already in memory; with it, the list
    // loads with the full rule (which may read the disk) only the pictures not found there.
    void set_thumbnail_lookup(std::function<std::optional<QImage>(const DownloadRecord&)> lookup);
    // Loads the pictures of the cards on screen (and a few more) that are not loaded yet. Runs
    // when entries are set and when the list scrolls or grows, so painting never loads one.
    void load_visible_thumbnails();

    QListView* view() const { return view_; }
    HistoryListModel* model() const { return model_; }
    CardDelegate* delegate() const { return delegate_; }
    QWidget* empty_card() const { return empty_card_; }
    // The part of the viewport that shows theme-pulsing colours: the enabled accent buttons and
    // the hovered button of the cards on screen, and the focused card's frame.
    QRegion pulsing_region() const;
    void set_empty_texts(const QString& title, const QString& body);

signals:
    void button_activated(int row, const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<QImage(const DownloadRecord&)> thumbnail_;
    std::function<std::optional<QImage>(const DownloadRecord&)> thumbnail_lookup_;
    QListView* view_;
    HistoryListModel* model_;
    CardDelegate* delegate_;
    QWidget* empty_card_;
    QLabel* empty_title_;
    QLabel* empty_body_;
    QStackedLayout* stack_;
};

} // namespace vexlo
