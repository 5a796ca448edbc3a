#include "vexlo/core/store/options.h"

#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/json_text.h"

#include <QJsonObject>

namespace vexlo {

namespace {

const QString BROWSER_KEY = QStringLiteral("cookies_from_browser");
const QString FILE_KEY = QStringLiteral("cookies_file");

} // namespace

OrderedMembers UserOptions::to_dict() const {
    return {
        {BROWSER_KEY, cookies.browser},
        {FILE_KEY, cookies.file},
    };
}

UserOptions options_from_json(const QJsonObject& object) {
    UserOptions options;
    const QString file = object.value(FILE_KEY).toString();
    const QString browser = object.value(BROWSER_KEY).toString();
    if (!file.isEmpty())
        options.cookies.file = file;
    else if (!cookie_browser_label(browser).isEmpty())
        options.cookies.browser = browser;
    return options;
}

QByteArray options_to_json(const UserOptions& options) {
    return write_json_object(options.to_dict(), platform::text_line_end());
}

} // namespace vexlo
