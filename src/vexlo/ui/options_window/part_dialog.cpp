/*
 * Asks for a start and an end time and closes with acceptance only once check_video_part() finds
 * no fault in them. Download, or Enter through the default button, runs try_accept(), which either
 * shows the problem under the fields or stores the checked part and accepts. The caller reads
 * part() after acceptance; a cancelled dialog leaves it at its default.
 */
#include "vexlo/ui/options_window/part_dialog.h"

#include "vexlo/core/constants.h"
#include "vexlo/ui/main_window/window_texts.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/themed_widgets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vexlo {

PartDialog::PartDialog(QWidget* parent, std::optional<int> video_length)
    : QDialog(parent), video_length_(video_length) {
    setObjectName(QStringLiteral("part_dialog"));
    setWindowTitle(QStringLiteral("Download part"));
    setAccessibleName(QStringLiteral("Download part"));
    Theme::instance().style_widget(this, StyleName::Window);
    auto* rows = new QVBoxLayout(this);
    rows->addWidget(
        new ThemedLabel(StyleName::Muted, QStringLiteral("Times as h:mm:ss, m:ss or seconds."), 360));
    auto* form = new QFormLayout;
    const auto field = [&](const QString& caption) {
        auto* entry = new ThemedField;
        entry->setAccessibleName(caption);
        auto* label = new ThemedLabel(StyleName::Muted, caption);
        label->setBuddy(entry);
        form->addRow(label, entry);
        return entry;
    };
    start_ = field(QStringLiteral("Start time"));
    end_ = field(QStringLiteral("End time"));
    rows->addLayout(form);
    problem_ = new ThemedLabel(StyleName::Status, QString(), 360);
    problem_->setObjectName(QStringLiteral("part_problem"));
    // Plain text shows the message literally, so characters such as < in it are not read as
    // markup.
    problem_->setTextFormat(Qt::PlainText);
    problem_->hide();
    rows->addWidget(problem_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const QList<PopupButton> specs{
        {StyleName::Accent, QStringLiteral("Download"), "part_download_button", &download_,
         [this] { try_accept(); }},
        {StyleName::Ghost, QStringLiteral("Cancel"), "part_cancel_button", &cancel_, [this] { reject(); }},
    };
    for (ThemedButton* button :
         make_popup_buttons(specs, this, [](const std::function<void()>& run) { run(); }))
        buttons->addWidget(button);
    rows->addLayout(buttons);
    // make_popup_buttons() fills download_ through the address in its spec, so this has to come
    // after that call.
    download_->setDefault(true);
}

void PartDialog::try_accept() {
    // An empty problem is the only sign of success. Each try rewrites the label, so a corrected
    // time also clears the earlier message.
    const PartCheck check = check_video_part(start_->text(), end_->text(), video_length_);
    problem_->setText(check.problem);
    problem_->setVisible(!check.problem.isEmpty());
    if (!check.problem.isEmpty())
        return;
    // Stored before accept(), whose signals may lead a listener straight to part().
    part_ = check.part;
    accept();
}

} // namespace vexlo
