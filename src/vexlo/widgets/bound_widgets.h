#pragma once

#include "vexlo/widgets/bound_text.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace vexlo {

// Shows `value` in a read-only list: its entry when the list offers it, else the text itself with
// no entry chosen.
void show_choice(QComboBox* combo, const QString& value);

// Two-way: every change of the box's text that the binding did not make sets the bound text
// (typing, paste, drop, input methods, assistive technology), and the bound text sets the box.
void bind_line_edit(QLineEdit* edit, BoundText* text);
// Two-way: a choice made in the list (click, keyboard, or selection of an entry through the
// accessibility interface) sets the bound text; the bound text picks the entry.
void bind_combo(QComboBox* combo, BoundText* text);
// An entry selected in the list through the accessibility interface while the pop-up is closed
// becomes the list's choice, as a click would make it (`activated` included).
void follow_assistive_choice(QComboBox* combo);
// One-way: the label shows the bound text.
void bind_label(QLabel* label, BoundText* text);

} // namespace vexlo
