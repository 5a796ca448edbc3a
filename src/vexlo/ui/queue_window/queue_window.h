#pragma once

#include "vexlo/core/profile_themes.h"
#include "vexlo/core/store/download_queue.h"
#include "vexlo/ui/window_commands.h"

#include <QAbstractTableModel>
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QSpinBox;
class QTableView;

namespace vexlo {

class DownloadManager;

// The queue as a table: one row per item with its link (or title), its choices and its state.
class QueueTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { LinkColumn, ChoicesColumn, StateColumn, ColumnCount };

    explicit QueueTableModel(const DownloadQueue& queue, QObject* parent = nullptr)
        : QAbstractTableModel(parent), queue_(queue) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The queue's items were added, removed or moved.
    void reload();
    // One item's state or title changed.
    void item_changed(int row);

private:
    const DownloadQueue& queue_;
};

// The "Download queue" window: the table and the buttons that act on the chosen row.
class QueueWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the window over `owner` for the queue of `downloads`, in the colours of `profile`;
    // its buttons run through `commands`.
    QueueWindow(QWidget* owner, DownloadManager& downloads, QueueCommands& commands,
                const ThemeColors& profile);

    QTableView* table() const { return table_; }
    QueueTableModel* model() const { return model_; }
    // The id of the chosen row's item; 0 when no row is chosen.
    quint64 selected_id() const;
    // Chooses the row of item `id` (when it is there).
    void select_id(quint64 id);
    // The window's buttons by caption: "Remove", "Retry", "Cancel", "Move up", "Move down",
    // "Clear finished".
    QPushButton* button(const QString& caption) const;
    // "Downloads at once": how many queued downloads run side by side.
    QSpinBox* at_once() const { return at_once_; }

    // Redraws after the queue changed (rows added, removed, moved); the chosen item stays chosen.
    void reload();
    void item_changed(int row);

private:
    void run(const QString& what, const std::function<void(quint64 id)>& command);
    void add_at_once_choice(QHBoxLayout* row);

    DownloadManager& downloads_;
    QueueCommands& commands_;
    QTableView* table_ = nullptr;
    QueueTableModel* model_ = nullptr;
    QList<QPushButton*> buttons_;
    QSpinBox* at_once_ = nullptr;
    quint64 chosen_id_ = 0; // the item of the current row, noted when it became current
};

} // namespace vexlo
