/*
 * Converts the user's options to and from JSON members. Reading starts from the defaults, and a
 * bad cookie source, download count or notify value leaves only that option at its default.
 * Writing omits a count of 1 and a notify of true, which reading restores as defaults.
 */
#include "vexlo/core/store/options.h"

#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/json_text.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace vexlo {

namespace {

const QString BROWSER_KEY = QStringLiteral("cookies_from_browser");
const QString FILE_KEY = QStringLiteral("cookies_file");
const QString AT_ONCE_KEY = QStringLiteral("downloads_at_once");
const QString NOTIFY_KEY = QStringLiteral("notify");

} // namespace

OrderedMembers UserOptions::to_dict() const {
    OrderedMembers members{
        {BROWSER_KEY, cookies.browser},
        {FILE_KEY, cookies.file},
    };
    // Written only when chosen: a file from before the choice existed reads the same.
    if (downloads_at_once != 1)
        members.append({AT_ONCE_KEY, downloads_at_once});
    choices.append_to(members);
    if (!notify)
        members.append({NOTIFY_KEY, notify});
    return members;
}

UserOptions options_from_json(const QJsonObject& object) {
    UserOptions options;
    const QString file = object.value(FILE_KEY).toString();
    const QString browser = object.value(BROWSER_KEY).toString();
    // toString() gives empty text for a missing key or a value of another type, so both count as
    // not set.
    if (!file.isEmpty())
        options.cookies.file = file;
    else if (!cookie_browser_label(browser).isEmpty())
        options.cookies.browser = browser;
    // A number out of range, or not a whole number, leaves one download at a time.
    const QJsonValue at_once = object.value(AT_ONCE_KEY);
    // 3 is taken; 2.5 fails the floor test, 0 and 5 the range, and "3" as text the type test.
    if (at_once.isDouble() && at_once.toDouble() == std::floor(at_once.toDouble()) &&
        at_once.toDouble() >= 1 && at_once.toDouble() <= 4)
        options.downloads_at_once = at_once.toInt();
    options.choices = choices_from_json(object);
    // Without the type test a missing key would read as false and turn notifications off.
    if (object.value(NOTIFY_KEY).isBool())
        options.notify = object.value(NOTIFY_KEY).toBool();
    return options;
}

QByteArray options_to_json(const UserOptions& options) {
    return write_json_object(options.to_dict(), platform::text_line_end());
}

} // namespace vexlo
