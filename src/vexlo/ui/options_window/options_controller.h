#pragma once

#include "vexlo/core/profile_themes.h"
#include "vexlo/ui/window_commands.h"

#include <QObject>

#include <functional>

class QWidget;

namespace vexlo {

class OptionsWindow;

// The user's download options ("options.json"): kept in memory, saved after each change, and the
// "Download options" window that shows them.
class OptionsController : public QObject, public OptionsCommands {
    Q_OBJECT
public:
    // `options` as loaded; `save` writes them (false: the write failed, the values stay in use);
    // `preview` and `format` answer what the example file name shows.
    OptionsController(const UserOptions& options, CommandGuard& guard,
                      std::function<bool(const UserOptions&)> save,
                      std::function<const PreviewMetadata&()> preview, std::function<QString()> format,
                      QObject* parent = nullptr);

    void guarded(const QString& what, const std::function<void()>& body) override;
    const UserOptions& user_options() const override { return options_; }
    void change_user_options(const std::function<void(UserOptions&)>& change) override;
    // Applies `change` without saving; save() writes the options as they are.
    void apply(const std::function<void(UserOptions&)>& change) { change(options_); }
    bool save() { return save_(options_); }
    const PreviewMetadata& preview_metadata() const override { return preview_(); }
    QString chosen_format() const override { return format_(); }

    // Tools > "Download options...": opens the window over `owner`, or brings the open one to the
    // front, with the focus on its first box.
    OptionsWindow* open_window(QWidget* owner, const ThemeColors& profile);

signals:
    // A window was made (the theme's pulse watches it).
    void window_opened(QWidget* window);

private:
    UserOptions options_;
    CommandGuard& guard_;
    std::function<bool(const UserOptions&)> save_;
    std::function<const PreviewMetadata&()> preview_;
    std::function<QString()> format_;
};

} // namespace vexlo
