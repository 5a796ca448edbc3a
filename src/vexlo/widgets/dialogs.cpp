/*
 * Shows message boxes and file choosers with Qt widgets behind the Dialogs interface. The box
 * methods differ in icon, buttons and details, and all go through one helper that blocks in a
 * nested event loop until the user answers. The file choosers block in the same way and return a
 * path, or an empty string after a cancel. No state is kept between calls, so they can come in any
 * order.
 */
#include "vexlo/widgets/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace vexlo {

namespace {

// Boxes carry yt-dlp's words, a server's reason phrase, file names from an imported library: text
// from outside. It is shown as plain text, never read as markup (no links, no pictures).
QMessageBox::StandardButton show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button,
                                     const QString& details = {}) {
    QMessageBox box(icon, title, text, buttons, parent);
    // Must come before exec(): Qt's default, Qt::AutoText, guesses from the text whether it is
    // markup.
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    show_box(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::information_with_details(QWidget* parent, const QString& title, const QString& text,
                                         const QString& details) {
    show_box(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::Ok, details);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(QMessageBox::Warning, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    show_box(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    // Escape or closing the box counts as No, the one button with a rejecting role, so only a real
    // Yes returns true.
    return show_box(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::NoButton) == QMessageBox::Yes;
}

QString QtDialogs::save_file(QWidget* parent, const QString& title, const QString& start,
                             const QString& filter, const QString& default_suffix) {
    // Built by hand because the static getSaveFileName() takes no default suffix.
    QFileDialog dialog(parent, title, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added when the typed name has no suffix: with "txt", "notes" comes back as "notes.txt".
    dialog.setDefaultSuffix(default_suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::open_file(QWidget* parent, const QString& title, const QString& start,
                             const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, start, filter);
}

QString QtDialogs::choose_folder(QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, title, start);
}

} // namespace vexlo
