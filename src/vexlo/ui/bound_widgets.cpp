/*
 * Ties widgets to a BoundText: each is filled from the text at once and then follows its changes,
 * while edits and combo choices made by the user are written back.
 */
#include "vexlo/ui/bound_widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace vexlo {

void show_choice(QComboBox* combo, const QString& value) {
    const int index = combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A value outside the list gives index -1, which clears the selection, so the placeholder
    // shows it instead.
    combo->setPlaceholderText(index < 0 ? value : QString());
    combo->setCurrentIndex(index);
}

void bind_line_edit(QLineEdit* edit, BoundText* text) {
    edit->setText(text->get());
    // textEdited is not emitted by setText, so a change coming from the text does not echo back.
    QObject::connect(edit, &QLineEdit::textEdited, text, [text](const QString& value) { text->set(value); });
    QObject::connect(text, &BoundText::changed, edit, [edit](const QString& value) {
        // Setting equal text again would move the cursor while the user types.
        if (edit->text() != value)
            edit->setText(value);
    });
}

void bind_combo(QComboBox* combo, BoundText* text) {
    show_choice(combo, text->get());
    // Runs before any selection command connected later, so commands read the new value.
    QObject::connect(combo, &QComboBox::activated, text, [combo, text](int index) {
        text->set(combo->itemText(index));
    });
    QObject::connect(text, &BoundText::changed, combo, [combo](const QString& value) { show_choice(combo, value); });
}

void bind_label(QLabel* label, BoundText* text) {
    label->setText(text->get());
    QObject::connect(text, &BoundText::changed, label, &QLabel::setText);
}

} // namespace vexlo
