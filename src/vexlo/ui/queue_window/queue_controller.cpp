/*
 * Carries out the queue window's commands on the DownloadManager and reports through the status
 * callback. Commands for one item first pass chosen(), which turns away id 0; the manager's answer
 * then decides the message. The controller also opens the queue window and keeps a guarded pointer
 * to it, so one window is reused until it is closed. The manager and the guard are held by
 * reference and must outlive the controller.
 */
#include "vexlo/ui/queue_window/queue_controller.h"

#include "vexlo/core/engine/download_manager.h"
#include "vexlo/ui/queue_window/queue_window.h"

#include <QTableView>

#include <utility>

namespace vexlo {

QueueController::QueueController(DownloadManager& downloads, CommandGuard& guard,
                                 std::function<void(const QString&)> status,
                                 std::function<void(int)> at_once_chosen, QObject* parent)
    : QObject(parent), downloads_(downloads), guard_(guard), status_(std::move(status)),
      at_once_chosen_(std::move(at_once_chosen)) {}

void QueueController::guarded(const QString& what, const std::function<void()>& body) {
    guard_.guarded(what, body);
}

bool QueueController::chosen(quint64 id) {
    if (id == 0)
        status_(QStringLiteral("Choose a queued download first."));
    return id != 0;
}

void QueueController::queue_remove(quint64 id) {
    if (!chosen(id))
        return;
    if (!downloads_.remove(id)) {
        status_(QStringLiteral("A running download cannot be removed; cancel it first."));
        return;
    }
    status_(QStringLiteral("Removed from the download queue."));
}

void QueueController::queue_retry(quint64 id) {
    if (!chosen(id))
        return;
    // An item that started at once says so itself.
    if (downloads_.retry(id) && !downloads_.job_for_item(id))
        status_(QStringLiteral("The download waits in the queue again."));
}

void QueueController::queue_move(quint64 id, int delta) {
    if (chosen(id))
        downloads_.move(id, delta);
}

void QueueController::queue_clear_finished() {
    const int removed = downloads_.clear_finished();
    status_(QStringLiteral("Cleared %1 finished downloads from the queue.").arg(removed));
}

void QueueController::queue_cancel(quint64 id) {
    if (!chosen(id))
        return;
    // Asked before cancelling, because cancel_item() may change the very state that tells a
    // running item from a waiting one.
    const bool running = downloads_.job_for_item(id) != nullptr;
    if (!downloads_.cancel_item(id)) {
        status_(QStringLiteral("Only a waiting or running download can be cancelled."));
        return;
    }
    // A running job's end is told by the downloads themselves.
    if (!running)
        status_(QStringLiteral("The queued download will not start."));
}

void QueueController::set_downloads_at_once(int count) {
    downloads_.set_downloads_at_once(count);
    // Reads the number back instead of passing on `count`, so the options keep what the manager
    // actually uses.
    at_once_chosen_(downloads_.downloads_at_once());
}

void QueueController::open_window(QWidget* owner, const ThemeColors& profile) {
    // The window deletes itself on closing, which sets this QPointer to null, and the next call
    // builds a new one. For a window still open, `owner` and `profile` are not used.
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    auto* window = new QueueWindow(owner, downloads_, *this, profile);
    window_ = window;
    // Emitted before show(), so listeners can attach to the window before it appears.
    emit window_opened(window);
    window->show();
    window->raise();
    window->activateWindow();
    window->table()->setFocus(Qt::OtherFocusReason);
}

} // namespace vexlo
