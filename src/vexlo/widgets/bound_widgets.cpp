#include "vexlo/widgets/bound_widgets.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>

namespace vexlo {

void show_choice(QComboBox* combo, const QString& value) {
    const int index = combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setPlaceholderText(index < 0 ? value : QString());
    combo->setCurrentIndex(index);
}

void bind_line_edit(QLineEdit* edit, BoundText* text) {
    edit->setText(text->get());
    // Every change of the box's text counts, not only typing: paste, drop, input methods and
    // assistive technology set the text without `textEdited`. When the bound text itself set the
    // box, the value is already equal and `set` does nothing.
    QObject::connect(edit, &QLineEdit::textChanged, text, [text](const QString& value) { text->set(value); });
    QObject::connect(text, &BoundText::changed, edit, [edit](const QString& value) {
        if (edit->text() != value)
            edit->setText(value);
    });
}

void bind_combo(QComboBox* combo, BoundText* text) {
    show_choice(combo, text->get());
    // Runs before any selection command connected later, so commands read the new value.
    QObject::connect(combo, &QComboBox::activated, text,
                     [combo, text](int index) { text->set(combo->itemText(index)); });
    QObject::connect(text, &BoundText::changed, combo,
                     [combo](const QString& value) { show_choice(combo, value); });

    follow_assistive_choice(combo);
}

void follow_assistive_choice(QComboBox* combo) {
    // Assistive technology chooses an entry by selecting it in the list's item view while the
    // pop-up is closed; that is a choice like a click, so it runs the same path. Selections made
    // while the pop-up is open are only the highlight moving (Enter or a click then chooses).
    QAbstractItemView* view = combo->view();
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, combo, [combo, view] {
        if (view->isVisible())
            return;
        const QModelIndexList rows = view->selectionModel()->selectedIndexes();
        if (rows.isEmpty())
            return;
        const int index = rows.constFirst().row();
        if (index == combo->currentIndex() || index < 0 || index >= combo->count())
            return;
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        emit combo->textActivated(combo->itemText(index));
    });
}

void bind_label(QLabel* label, BoundText* text) {
    label->setText(text->get());
    QObject::connect(text, &BoundText::changed, label, &QLabel::setText);
}

} // namespace vexlo
