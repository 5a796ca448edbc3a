#include "vexlo/ui/background_call.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vexlo {

WindowThreadRelay::WindowThreadRelay(QObject* receiver)
    : receiver_(std::make_shared<QPointer<QObject>>(receiver)) {}

void WindowThreadRelay::post(std::function<void()> call) const {
    // The application object lives on the window thread for the whole run; the receiver is
    // looked at only there, when the call is due.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [receiver = receiver_, call = std::move(call)] {
            if (*receiver)
                call();
        },
        Qt::QueuedConnection);
}

} // namespace vexlo
