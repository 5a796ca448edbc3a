#pragma once

#include "vexlo/core/profile_themes.h"
#include "vexlo/core/store/download_choices.h"
#include "vexlo/ui/window_commands.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vexlo {

// The "Download options" window: the choices every download started from now on is asked with.
// Each change is kept in the options file at once; a text the window refuses says why beside it and
// leaves the choice as it was.
class OptionsWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the window over `owner`, in the colours of `profile`; it reads and changes the options
    // through `commands`.
    OptionsWindow(QWidget* owner, OptionsCommands& commands, const ThemeColors& profile);

    // A check box by its caption ("Download subtitles", "Embed metadata" ...), or null.
    QCheckBox* check(const QString& caption) const;
    // "Languages", "Preferred audio language", "File name" or "Extra yt-dlp options", or null.
    QLineEdit* field(const QString& caption) const;
    // "Preferred video codec" or "Preferred frame rate", or null.
    QComboBox* choice(const QString& caption) const;
    QLabel* example_label() const { return example_; }
    // Why the file name or the extra options were refused; empty while they are accepted.
    QLabel* name_problem_label() const { return name_problem_; }
    QLabel* extra_problem_label() const { return extra_problem_; }
    QPushButton* close_button() const { return close_button_; }

    // Shows the example file name for the current preview and format.
    void refresh_example();

private:
    QCheckBox* add_check(const QString& caption, bool on, const std::function<void(bool)>& store);
    QLineEdit* add_field(const QString& caption, const QString& text, QLabel** problem,
                         const std::function<QString(const QString&)>& store);
    // A drop-down list of a preference's entries, showing the one of `chosen_key`; `store` keeps the
    // key of an entry chosen.
    QComboBox* add_preference(const QString& caption, const QList<PreferenceChoice>& entries,
                              const QString& chosen_key,
                              const std::function<void(DownloadChoices&, const QString&)>& store);
    void keep(const std::function<void(DownloadChoices&)>& change);
    void follow_subtitles();

    OptionsCommands& commands_;
    QList<QCheckBox*> checks_;
    QList<QLineEdit*> fields_;
    QList<QComboBox*> choices_;
    QLabel* example_ = nullptr;
    QLabel* name_problem_ = nullptr;
    QLabel* extra_problem_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace vexlo
