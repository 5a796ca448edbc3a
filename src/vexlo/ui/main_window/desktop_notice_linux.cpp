// Notifications through the freedesktop notification service (org.freedesktop.Notifications) on
// the session bus. Every call is asynchronous: a slow or missing service never holds up the window.
#include "vexlo/ui/main_window/desktop_notice.h"

#include "vexlo/core/constants.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace vexlo {

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
// How long the desktop shows it, in milliseconds.
constexpr int SHOWN_MS = 8000;

// Whether a session bus is there to ask. Without an address the bus library would try to start
// one of its own (autolaunch); a program that only wants to tell the user something does not.
bool session_bus_configured() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

void send_notice(QDBusConnection bus, const QString& summary, QString body, bool markup) {
    // A service that reads markup would take a title's "<b>" or "&amp;" as its own.
    if (markup)
        body = body.toHtmlEscaped();
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
    // The icon and the desktop entry the package installs.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("vexlo")}};
    call << APP_NAME << 0u << QStringLiteral("vexlo") << summary << body << QStringList() << hints
         << SHOWN_MS;
    // The reply (the notice's id, or the error of a service that is not there) is not needed.
    call.setAutoStartService(true);
    bus.send(call);
}

} // namespace

void show_desktop_notice(QWidget* window, const QString& summary, const QString& body) {
    if (!session_bus_configured())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The service says whether it reads markup in the body; the notice waits for that answer.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), window);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, bus, summary, body] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        // No service on the bus: nothing to show.
        if (reply.isError())
            return;
        send_notice(bus, summary, body, reply.value().contains(QStringLiteral("body-markup")));
    });
}

} // namespace vexlo
