#include "vexlo/core/engine/cookies.h"

#include "vexlo/core/engine/engine_error.h"

#include <QDir>
#include <QFileInfo>

namespace vexlo {

const QList<CookieBrowser>& cookie_browsers() {
    static const QList<CookieBrowser> browsers = {
        {QStringLiteral("Firefox"), QStringLiteral("firefox")},
        {QStringLiteral("Chrome"), QStringLiteral("chrome")},
        {QStringLiteral("Chromium"), QStringLiteral("chromium")},
        {QStringLiteral("Brave"), QStringLiteral("brave")},
        {QStringLiteral("Edge"), QStringLiteral("edge")},
        {QStringLiteral("Opera"), QStringLiteral("opera")},
        {QStringLiteral("Vivaldi"), QStringLiteral("vivaldi")},
    };
    return browsers;
}

QString cookie_browser_label(const QString& name) {
    for (const CookieBrowser& browser : cookie_browsers()) {
        if (browser.name == name)
            return browser.label;
    }
    return QString();
}

QStringList CookieSource::yt_dlp_arguments() const {
    if (!file.isEmpty()) {
        const QFileInfo info(file);
        if (!info.isFile()) {
            throw EngineError(
                QStringLiteral("The cookies file %1 is no longer there. Choose it again under "
                               "Tools > Cookies from browser > Cookies file..., or choose None there.")
                    .arg(QDir::toNativeSeparators(file))
                    .toStdString());
        }
        return {QStringLiteral("--cookies"), QDir::toNativeSeparators(info.absoluteFilePath())};
    }
    if (!browser.isEmpty())
        return {QStringLiteral("--cookies-from-browser"), browser};
    return {};
}

} // namespace vexlo
