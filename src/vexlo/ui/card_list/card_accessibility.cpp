/*
 * Presents painted cards, which are not widgets, to assistive technology as a tree: the list view
 * holds rows and each row holds its buttons. The factory gives a marked view a list interface,
 * which creates row interfaces on demand, and these create button interfaces in the same way. Rows
 * and buttons store only positions and a guarded pointer to the list, and they read texts,
 * rectangles and states from its model, view and delegate at each query. An interface can outlive
 * its row, so validity is tested before that data is used.
 */
#include "vexlo/ui/card_list/card_accessibility.h"

#include "vexlo/ui/card_list/history_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace vexlo {

namespace {

// The list a card list view belongs to.
HistoryList* owner_of(QListView* view) {
    // Only the direct parent is looked at, so a view placed inside some other widget has no owner
    // and gives null.
    return view ? qobject_cast<HistoryList*>(view->parentWidget()) : nullptr;
}

// The state every part of a card starts from: focusable while its row exists, else invalid.
QAccessible::State part_state(bool valid) {
    QAccessible::State s;
    s.invalid = !valid;
    s.focusable = valid;
    return s;
}

// Item rectangles are relative to the viewport, while accessibility clients expect screen
// coordinates. Mapping the corner is enough, as the size stays the same.
QRect global_rect(const HistoryList* list, const QRect& viewport_rect) {
    QWidget* viewport = list->view()->viewport();
    return QRect(viewport->mapToGlobal(viewport_rect.topLeft()), viewport_rect.size());
}

// One button of one card.
class CardButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Stores positions, not a record, so the object describes whichever entry is at that row when
    // it is asked.
    CardButtonAccessible(HistoryList* list, int row, int button) : list_(list), row_(row), button_(button) {}

    bool isValid() const override {
        // The pointer turns null when the list is destroyed, and a row disappears when the model
        // shrinks: row 5 is invalid once five rows are left.
        return list_ && row_ < list_->model()->rowCount() && button_ < list_->delegate()->buttons().size();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Description))
            return {};
        return list_->delegate()->buttons()[button_].label;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        // The delegate computes button places from the rectangle of the whole item, so that is
        // fetched first and the result is then moved to screen coordinates.
        const QRect item = list_->view()->visualRect(list_->model()->index(row_));
        return global_rect(list_, list_->delegate()->button_rect(item, button_));
    }
    QAccessible::State state() const override {
        QAccessible::State s = part_state(isValid());
        // Must return before enabled() is called, which uses the list pointer without a check.
        if (s.invalid)
            return s;
        s.disabled = !enabled();
        const QModelIndex current = list_->view()->currentIndex();
        // Keyboard focus stays on the view itself, so a button counts as focused when the view has
        // focus, its row is current and the delegate names this button.
        s.focused = list_->view()->hasFocus() && current.row() == row_ &&
                    list_->delegate()->focused_button() == button_;
        if (!list_->view()->viewport()->rect().intersects(list_->delegate()->button_rect(
                list_->view()->visualRect(list_->model()->index(row_)), button_)))
            s.offscreen = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        // A disabled button offers no action. The order of the tests matters, because enabled()
        // needs a live list.
        return isValid() && enabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& action) override {
        if (action != pressAction() || !isValid())
            return;
        // The list is given the button's id, not its position, just as the delegate's own click
        // signal carries the id.
        list_->press(row_, list_->delegate()->buttons()[button_].id);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Precondition: isValid() is true. Both callers test it first.
    bool enabled() const { return list_->delegate()->button_enabled(list_->model()->index(row_), button_); }

    QPointer<HistoryList> list_;
    int row_;
    int button_;
};

// One card: a row of the list holding the card's buttons.
class CardRowAccessible : public QAccessibleInterface {
public:
    CardRowAccessible(HistoryList* list, int row) : list_(list), row_(row) {}

    bool isValid() const override { return list_ && row_ < list_->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        // Asks Qt for the view's interface instead of creating one, so the rows share a single
        // parent object.
        return list_ ? QAccessible::queryAccessibleInterface(list_->view()) : nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        if (!isValid() || index < 0 || index >= childCount())
            return nullptr;
        // A zero id means this button has not been asked for yet. Registering hands the new object
        // to Qt's accessibility cache, and later calls get the same object back through the stored
        // id.
        auto& id = buttons_[index];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new CardButtonAccessible(list_, row_, index));
        return QAccessible::accessibleInterface(id);
    }
    int childCount() const override {
        return list_ ? static_cast<int>(list_->delegate()->buttons().size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Searches just the buttons already handed out by child(); one that was not created there
        // yields -1.
        for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The coordinates are screen coordinates, as are the button rectangles. A point on the
        // card but beside its buttons gives null.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* button = child(i);
            if (button && button->rect().contains(x, y))
                return button;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!isValid() || list_->view()->currentIndex().row() != row_)
            return nullptr;
        // A focused button index outside the button range makes child() return null, and the list
        // then reports the card itself as focused.
        return child(list_->delegate()->focused_button());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        const QModelIndex index = list_->model()->index(row_);
        // A title function set on the model takes precedence over the standard card title.
        if (t == QAccessible::Name)
            return list_->model()->title_text ? list_->model()->title_text(list_->model()->record(row_))
                                              : card_title(list_->model()->record(row_));
        if (t == QAccessible::Description)
            return index.data(Qt::AccessibleTextRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return isValid() ? global_rect(list_, list_->view()->visualRect(list_->model()->index(row_)))
                         : QRect();
    }
    QAccessible::State state() const override {
        QAccessible::State s = part_state(isValid());
        if (s.invalid)
            return s;
        s.selectable = true;
        s.focused = list_->view()->hasFocus() && list_->view()->currentIndex().row() == row_;
        // A card scrolled out of view stays valid and is merely flagged, so a client can still
        // reach it.
        if (!list_->view()->viewport()->rect().intersects(
                list_->view()->visualRect(list_->model()->index(row_))))
            s.offscreen = true;
        return s;
    }

private:
    QPointer<HistoryList> list_;
    int row_;
    mutable QHash<int, QAccessible::Id> buttons_;
};

// The list view: one row per card.
class CardListAccessible : public QAccessibleWidget {
public:
    // The base class answers for the view as a widget; the overrides below replace just its
    // children, hit test and focus.
    explicit CardListAccessible(QListView* view) : QAccessibleWidget(view, QAccessible::List) {}

    QListView* view() const { return static_cast<QListView*>(widget()); }
    HistoryList* list() const { return owner_of(view()); }

    int childCount() const override { return list() ? list()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        HistoryList* owner = list();
        if (!owner || index < 0 || index >= childCount())
            return nullptr;
        auto& id = rows_[index];
        // Created on first request, so a list of 5000 entries registers no more cards than clients
        // ask for.
        if (!id)
            id = QAccessible::registerAccessibleInterface(new CardRowAccessible(owner, index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
            // Ids stay in the hash after the model shrinks, so a key at or beyond the current
            // count is reported as -1.
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() < childCount() ? it.key() : -1;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QWidget* viewport = view()->viewport();
        // indexAt works in viewport coordinates, hence the mapping from the screen position.
        const QModelIndex index = view()->indexAt(viewport->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        if (!view()->hasFocus() || !current.isValid())
            return nullptr;
        // The deepest part with focus is reported: the button if the row names one, else the row.
        QAccessibleInterface* row = child(current.row());
        QAccessibleInterface* button = row ? row->focusChild() : nullptr;
        return button ? button : row;
    }

private:
    mutable QHash<int, QAccessible::Id> rows_;
};

// Goes through the view's child(), which returns the row object already registered or registers it
// now, so parent and child agree on identity. A row that no longer exists gives null.
QAccessibleInterface* CardButtonAccessible::parent() const {
    if (!list_)
        return nullptr;
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list_->view());
    return view ? view->child(row_) : nullptr;
}

QAccessibleInterface* card_list_factory(const QString&, QObject* object) {
    auto* view = qobject_cast<QListView*>(object);
    // Returning null lets Qt try its other factories. The property has to be set before the view
    // is first queried, because Qt keeps the first interface it obtains for an object.
    if (view && view->property("vexloCardList").toBool() && owner_of(view))
        return new CardListAccessible(view);
    return nullptr;
}

} // namespace

void install_card_list_accessibility() {
    // The initialiser of a local static runs once, even if several calls arrive together.
    static const bool installed = [] {
        QAccessible::installFactory(card_list_factory);
        return true;
    }();
    (void)installed;
}

} // namespace vexlo
