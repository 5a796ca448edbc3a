#pragma once

#include "vexlo/core/store/models.h"
#include "vexlo/ui/card_list/card_delegate.h"
#include "vexlo/ui/card_list/card_texts.h"
#include "vexlo/ui/card_list/history_list_model.h"

#include <QImage>
#include <QListView>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace vexlo {

// The card list: a list view over the model, plus the card shown when the history is empty.
class HistoryList : public QWidget {
    Q_OBJECT
public:
    HistoryList(QList<CardButtonSpec> buttons, std::function<CardPalette()> palette,
                std::function<QImage(const DownloadRecord&)> thumbnail, QWidget* parent = nullptr);

    // Shows these entries (newest first) with their file tests.
    void set_entries(const QList<DownloadRecord>& records, const QList<bool>& missing,
                     const QList<quint64>& ids = {});
    // One entry put at, taken from or changed at `row`, the other cards kept as they are.
    void insert_entry(int row, const DownloadRecord& record, bool missing, quint64 id);
    void remove_entry(int row);
    void replace_entry(int row, const DownloadRecord& record, bool missing);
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
    QRegion compute_pulsing_region() const;

    // What the pulsing region depends on, besides the theme.
    struct PulseKey {
        quint64 revision = 0; // of the rows, their data and the card layout
        QPoint scroll;
        QRect area;
        bool focus = false;
        int current = -1;
        int hovered_row = -1;
        int hovered_button = -1;
        bool operator==(const PulseKey& other) const;
    };
    quint64 models_revision_ = 0;
    mutable std::optional<PulseKey> pulse_key_;
    mutable QRegion pulse_region_;
    mutable int pulse_first_row_ = 0; // the first card on screen at the last pulse step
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
