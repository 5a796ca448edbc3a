#pragma once

#include "vexlo/ui/window_commands.h"

#include "vexlo/core/profile_themes.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace vexlo {

class DownloadManager;

// The download queue's commands (the queue window's buttons): each acts on the downloads and
// says in the status line what it did.
class QueueController : public QObject, public QueueCommands {
    Q_OBJECT
public:
    // `guard` runs the commands; `status` shows a status line; `at_once_chosen` keeps a new
    // number of downloads at once in the user's options.
    QueueController(DownloadManager& downloads, CommandGuard& guard,
                    std::function<void(const QString&)> status, std::function<void(int)> at_once_chosen,
                    QObject* parent = nullptr);

    void guarded(const QString& what, const std::function<void()>& body) override;
    // Each takes the chosen item's id (0: none chosen).
    void queue_remove(quint64 id) override;
    void queue_retry(quint64 id) override;
    // The item's running job, or a waiting item.
    void queue_cancel(quint64 id) override;
    void queue_move(quint64 id, int delta) override;
    void queue_clear_finished() override;
    // A higher number starts waiting items at once.
    void set_downloads_at_once(int count) override;

    // View > "Download queue": opens the queue window over `owner`, or brings the open one to the
    // front.
    void open_window(QWidget* owner, const ThemeColors& profile);
    // The open queue window, or null.
    QWidget* window() const { return window_; }

signals:
    // A window was made (the theme's pulse watches it).
    void window_opened(QWidget* window);

private:
    // False, after saying so, when no item is chosen.
    bool chosen(quint64 id);

    DownloadManager& downloads_;
    CommandGuard& guard_;
    std::function<void(const QString&)> status_;
    std::function<void(int)> at_once_chosen_;
    QPointer<QWidget> window_;
};

} // namespace vexlo
