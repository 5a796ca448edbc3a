/*
 * Shows the download queue as a table and turns button presses, the Delete key and the number box
 * into queue commands. The table model holds no rows of its own: it reads the live DownloadQueue
 * whenever the view asks. Changes come back as signals from the DownloadManager, which make the
 * window reset the whole table or redraw one row. The chosen item is remembered by id rather than
 * by row, so it can be found again after the queue has been reordered. Commands run through
 * QueueCommands::guarded with the id chosen at that moment.
 */
#include "vexlo/ui/queue_window/queue_window.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/download_manager.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/themed_widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace vexlo {

// The table is flat: a valid parent is a cell, and cells have no children.
int QueueTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : queue_.size();
}

int QueueTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QueueTableModel::data(const QModelIndex& index, int role) const {
    // The queue may already be shorter than the view believes, because it changes before the model
    // is reset; such a row gives an empty value instead of reading past the end.
    if (!index.isValid() || index.row() >= queue_.size())
        return {};
    const QueueItem& item = queue_.items().at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case LinkColumn:
            return role == Qt::ToolTipRole ? item.url : item.display_name();
        case ChoicesColumn:
            return item.choices_text();
        case StateColumn:
            // Only a failed or skipped item shows its error as the tooltip; in any other state the
            // tooltip repeats the cell's text.
            return role == Qt::ToolTipRole &&
                           (item.state == QueueState::Failed || item.state == QueueState::Skipped)
                       ? item.error
                       : item.state_text();
        default:
            break;
        }
    }
    // The id is the same for every column of a row; the window reads it from column 0 to note the
    // chosen item.
    if (role == Qt::UserRole)
        return QVariant::fromValue(item.id);
    return {};
}

QVariant QueueTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case LinkColumn:
        return QStringLiteral("Link");
    case ChoicesColumn:
        return QStringLiteral("Choices");
    case StateColumn:
        return QStringLiteral("State");
    default:
        return {};
    }
}

// The two calls stand back to back because the queue has already changed by now. A reset makes the
// view drop its current row and selection, which QueueWindow::reload() puts back.
void QueueTableModel::reload() {
    beginResetModel();
    endResetModel();
}

// Redraws the whole row without a reset, so selection and scroll position stay. A row outside the
// queue is ignored.
void QueueTableModel::item_changed(int row) {
    if (row >= 0 && row < queue_.size())
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QueueWindow::QueueWindow(QWidget* owner, DownloadManager& downloads, QueueCommands& commands,
                         const ThemeColors& profile)
    : QWidget(owner, Qt::Window), downloads_(downloads), commands_(commands) {
    setObjectName(QStringLiteral("queue_window"));
    // Closing destroys the window, so a pointer kept elsewhere must notice that, as the QPointer
    // in QueueController does.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(&downloads_, &DownloadManager::queue_changed, this, &QueueWindow::reload);
    connect(&downloads_, &DownloadManager::queue_item_changed, this, &QueueWindow::item_changed);
    setWindowTitle(QStringLiteral("Download queue"));
    setAccessibleName(QStringLiteral("Download queue"));
    fit_to_screen(this, QSize(980, 560), QSize(640, 360));
    // At its smallest the window is narrower than its rows: they scroll rather than squeeze.
    auto* shell = themed_window_shell(this, QColor(profile.value(QStringLiteral("bg"))), true);
    Theme& theme = Theme::instance();
    auto* rows = new QVBoxLayout(shell);
    rows->setContentsMargins(18, 18, 18, 18);
    rows->setSpacing(12);
    rows->addWidget(new ThemedLabel(StyleName::HeroTitle, QStringLiteral("Download queue")), 0,
                    Qt::AlignLeft);

    model_ = new QueueTableModel(downloads.queue(), this);
    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("queue_table"));
    table_->setAccessibleName(QStringLiteral("Queued downloads"));
    // The model must be set before the per-column header settings and the selection connection
    // below: the columns and the selection model exist only from here on. The view does not own
    // the model; the window does, as its parent.
    table_->setModel(model_);
    // selected_id() relies on whole-row selection, since isRowSelected() does not accept a row
    // with just one cell selected.
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // Fixed row heights and column widths: a long queue is drawn without measuring every row.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(26);
    // Link takes the width the other two leave: in a 900 pixel wide view with their starting
    // widths, 900 - 240 - 260 = 400.
    table_->horizontalHeader()->setSectionResizeMode(QueueTableModel::LinkColumn, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(QueueTableModel::ChoicesColumn,
                                                     QHeaderView::Interactive);
    table_->horizontalHeader()->setSectionResizeMode(QueueTableModel::StateColumn, QHeaderView::Interactive);
    table_->setColumnWidth(QueueTableModel::ChoicesColumn, 240);
    table_->setColumnWidth(QueueTableModel::StateColumn, 260);
    theme.style_widget(table_, StyleName::ListArea);
    rows->addWidget(table_, 1);

    auto* button_row = new QHBoxLayout;
    button_row->setSpacing(10);
    // Each button runs its command for the chosen item, named by its caption for the guard.
    const auto for_chosen = [this](const QString& caption, std::function<void(quint64)> command) {
        return [this, caption, command = std::move(command)] { run(caption, command); };
    };
    const QList<PopupButton> specs{
        {StyleName::Ghost, QStringLiteral("Remove"), "queue_remove_button", nullptr,
         for_chosen(QStringLiteral("Remove"), [this](quint64 id) { commands_.queue_remove(id); })},
        {StyleName::Accent, QStringLiteral("Retry"), "queue_retry_button", nullptr,
         for_chosen(QStringLiteral("Retry"), [this](quint64 id) { commands_.queue_retry(id); })},
        {StyleName::Ghost, QStringLiteral("Cancel"), "queue_cancel_button", nullptr,
         for_chosen(QStringLiteral("Cancel"), [this](quint64 id) { commands_.queue_cancel(id); })},
        {StyleName::Ghost, QStringLiteral("Move up"), "queue_up_button", nullptr,
         for_chosen(QStringLiteral("Move up"), [this](quint64 id) { commands_.queue_move(id, -1); })},
        {StyleName::Ghost, QStringLiteral("Move down"), "queue_down_button", nullptr,
         for_chosen(QStringLiteral("Move down"), [this](quint64 id) { commands_.queue_move(id, +1); })},
        {StyleName::Ghost, QStringLiteral("Clear finished"), "queue_clear_button", nullptr,
         for_chosen(QStringLiteral("Clear finished"), [this](quint64) { commands_.queue_clear_finished(); })},
    };
    // The runner calls the action directly because run() already wraps each command in the guard.
    for (ThemedButton* button :
         make_popup_buttons(specs, this, [](const std::function<void()>& action) { action(); })) {
        // The stretch and the number box go in just before "Clear finished", which pushes all
        // three to the right end of the row.
        if (button->objectName() == QLatin1String("queue_clear_button")) {
            button_row->addStretch(1);
            add_at_once_choice(button_row);
        }
        button_row->addWidget(button);
        buttons_ << button;
    }
    rows->addLayout(button_row);

    // Delete removes the chosen item, as its button does.
    auto* remove_key = new QShortcut(QKeySequence::Delete, table_, nullptr, nullptr, Qt::WidgetShortcut);
    // The shortcut belongs to the table alone, so Delete pressed in the number box still edits its
    // text.
    connect(remove_key, &QShortcut::activated, this,
            [this] { run(QStringLiteral("Remove"), [this](quint64 id) { commands_.queue_remove(id); }); });
    // The id is noted while row and item still agree; after a queue change the same row may hold
    // another item.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                chosen_id_ = current.isValid()
                                 ? model_->index(current.row(), 0).data(Qt::UserRole).value<quint64>()
                                 : 0;
            });
}

void QueueWindow::add_at_once_choice(QHBoxLayout* row) {
    auto* label = new ThemedLabel(StyleName::Muted, QStringLiteral("Downloads at once"));
    at_once_ = new QSpinBox;
    at_once_->setObjectName(QStringLiteral("queue_at_once"));
    at_once_->setAccessibleName(QStringLiteral("Downloads at once"));
    // The range comes before the value, which the box would otherwise limit to its default range.
    // The signal is connected last, so showing the starting number does not run the command.
    at_once_->setRange(DownloadManager::MIN_AT_ONCE, DownloadManager::MAX_AT_ONCE);
    at_once_->setValue(downloads_.downloads_at_once());
    at_once_->setFocusPolicy(Qt::StrongFocus);
    label->setBuddy(at_once_);
    connect(at_once_, &QSpinBox::valueChanged, this, [this](int count) {
        commands_.guarded(QStringLiteral("Downloads at once"),
                          [&] { commands_.set_downloads_at_once(count); });
    });
    row->addWidget(label);
    row->addWidget(at_once_);
    row->addSpacing(10);
}

quint64 QueueWindow::selected_id() const {
    const QModelIndex current = table_->selectionModel()->currentIndex();
    // A row can be current without being selected, for example after Ctrl+click deselects it; that
    // counts as nothing chosen. This check also covers the time after a reset, when chosen_id_ may
    // still hold the old id.
    if (!current.isValid() || !table_->selectionModel()->isRowSelected(current.row(), {}))
        return 0;
    return chosen_id_;
}

// Making the row current also makes the constructor's handler note the id again. An id no longer
// in the queue leaves the selection as it is.
void QueueWindow::select_id(quint64 id) {
    const int row = downloads_.queue().index_of(id);
    if (row < 0)
        return;
    table_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                         QItemSelectionModel::Rows);
}

QPushButton* QueueWindow::button(const QString& caption) const {
    for (QPushButton* candidate : buttons_) {
        if (candidate->text() == caption)
            return candidate;
    }
    return nullptr;
}

// If item 7 in row 2 moves up, row 2 already holds its neighbour here, but the noted id is still
// 7, and select_id() finds it in row 1. If item 7 was removed, nothing is chosen afterwards.
void QueueWindow::reload() {
    // The queue has changed already: the chosen item is known by the id noted when it was chosen.
    const quint64 chosen = selected_id();
    model_->reload();
    if (chosen != 0)
        select_id(chosen);
}

void QueueWindow::item_changed(int row) {
    model_->item_changed(row);
}

// The id is read when the guarded body runs and is 0 when no row is chosen, so commands must
// accept 0. The body refers to this call's arguments and must not be kept after the call returns.
void QueueWindow::run(const QString& what, const std::function<void(quint64 id)>& command) {
    commands_.guarded(what, [&] { command(selected_id()); });
}

} // namespace vexlo
