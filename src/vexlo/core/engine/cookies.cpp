/*
 * Turns the chosen cookie source into yt-dlp arguments and, when they name a cookies file,
 * redirects them to a private copy for one run. The arguments come first, as part of the full
 * command; PrivateCookiesCopy then edits that command in place, so it must be built before the
 * process receives its arguments and must outlive the process. Problems with the file surface as
 * EngineError, worded for the user.
 */
#include "vexlo/core/engine/cookies.h"

#include "vexlo/core/engine/engine_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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
    // A file wins over a browser should both be set.
    if (!file.isEmpty()) {
        const QFileInfo info(file);
        if (!info.isFile()) {
            throw EngineError(
                QStringLiteral("The cookies file %1 is no longer there. Choose it again under "
                               "Tools > Cookies from browser > Cookies file..., or choose None there.")
                    .arg(QDir::toNativeSeparators(file))
                    .toStdString());
        }
        // Absolute, so the child finds the file whatever its working directory is.
        return {QStringLiteral("--cookies"), QDir::toNativeSeparators(info.absoluteFilePath())};
    }
    if (!browser.isEmpty())
        return {QStringLiteral("--cookies-from-browser"), browser};
    return {};
}

PrivateCookiesCopy::PrivateCookiesCopy(QStringList& arguments, const QString& folder) {
    // In {yt-dlp, --cookies, c.txt, --, URL}, `at` is 1 and `end` is 3, so index 2 is replaced. A
    // "--cookies" after the "--" is an operand, and one with nothing behind it names no file; both
    // leave the list alone.
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    const qsizetype at = arguments.indexOf(QStringLiteral("--cookies"));
    if (at < 0 || (end >= 0 && at > end) || at + 1 >= arguments.size())
        return;
    const QString original = arguments.at(at + 1);
    // Throws on every call, so the code after a failed check is never reached.
    const auto fail = [&](const QString& why) {
        throw EngineError(QStringLiteral("The cookies file %1 cannot be handed to yt-dlp: %2.")
                              .arg(QDir::toNativeSeparators(original), why)
                              .toStdString());
    };
    QFile source(original);
    if (!source.open(QIODevice::ReadOnly))
        fail(source.errorString());
    const QByteArray bytes = source.readAll();
    // An empty result alone could be an empty file; only the error state shows a failed read.
    if (source.error() != QFileDevice::NoError)
        fail(source.errorString());
    const QString copy = QDir(folder).filePath(
        QStringLiteral("cookies-%1.txt").arg(QString::number(QRandomGenerator::global()->generate64(), 36)));
    QFile target(copy);
    // NewOnly refuses an existing file instead of overwriting it, and the permissions apply from
    // creation, before any cookie is written.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail(target.errorString());
    // Flushing here brings out write errors, such as a full disk, while they can still be
    // reported.
    if (target.write(bytes) != bytes.size() || !target.flush()) {
        const QString why = target.errorString();
        target.remove(); // a constructor that throws has no destructor to do it
        fail(why);
    }
    target.close();
    // Set last: after a throw the arguments still name the user's own file.
    path_ = copy;
    arguments[at + 1] = QDir::toNativeSeparators(copy);
}

PrivateCookiesCopy::~PrivateCookiesCopy() {
    if (!path_.isEmpty())
        QFile::remove(path_);
}

} // namespace vexlo
