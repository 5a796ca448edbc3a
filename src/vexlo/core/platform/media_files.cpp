/*
 * Decides from the form of a path, then from what is on disk, whether a library entry's file may
 * be deleted or opened. media_file_refusal returns the first reason that applies, and
 * media_file_refusal_text wraps that reason in the message for the user.
 */
#include "vexlo/core/platform/media_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace vexlo {

namespace {

const QSet<QString>& media_extensions() {
    static const QSet<QString> extensions{
        // video
        QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mkv"), QStringLiteral("webm"),
        QStringLiteral("mov"), QStringLiteral("avi"), QStringLiteral("flv"), QStringLiteral("wmv"),
        QStringLiteral("mpg"), QStringLiteral("mpeg"), QStringLiteral("ts"), QStringLiteral("3gp"),
        QStringLiteral("ogv"),
        // audio
        QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("opus"), QStringLiteral("ogg"),
        QStringLiteral("oga"), QStringLiteral("flac"), QStringLiteral("wav"), QStringLiteral("aac"),
        QStringLiteral("wma"), QStringLiteral("mka"), QStringLiteral("weba"), QStringLiteral("aiff"),
        QStringLiteral("aif"), QStringLiteral("alac")};
    return extensions;
}

} // namespace

bool has_media_extension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "clip" gives -1 and ".mp4" gives 0, so neither counts as having an extension; "a.b.MP4" goes
    // on and is looked up as "mp4".
    if (dot <= 0)
        return false;
    return media_extensions().contains(name.mid(dot + 1).toLower());
}

QString media_file_refusal(const QString& path, MediaFileUse use) {
    if (path.isEmpty())
        return {};
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("The path is not a full path, so which file it names depends on the folder "
                              "Vexlo runs in.");
    if (!has_media_extension(path))
        return QStringLiteral("The file does not have the extension of a video or audio file.");
    const QFileInfo info(path);
    if (info.isSymLink()) {
        if (use == MediaFileUse::Delete)
            return {}; // the link itself is removed
        // Every link on the way is followed: the opener acts on the last file.
        const QString canonical = info.canonicalFilePath();
        // The canonical path is empty when the chain of links leads nowhere, so a dangling link is
        // judged by the name it points to.
        const QString target = canonical.isEmpty() ? info.symLinkTarget() : canonical;
        if (target.isEmpty() || !has_media_extension(target))
            return QStringLiteral("The path is a link to a file that is not a video or audio file: %1")
                .arg(QDir::toNativeSeparators(target));
    }
    // A missing file passes, while a folder named "a.mp4" gets this far by its name and is refused
    // here.
    if (info.exists() && !info.isFile())
        return QStringLiteral("The path does not name a file.");
    return {};
}

QString media_file_refusal_text(const QString& path, MediaFileUse use, const QString& reason) {
    const QString what =
        use == MediaFileUse::Delete ? QStringLiteral("delete") : QStringLiteral("open or play");
    // One arg() call fills all three places in a single pass, so a "%3" inside a file name is not
    // taken for a placeholder.
    return QStringLiteral("Vexlo did not %1 this library item's file:\n\n%2\n\n%3")
        .arg(what, QDir::toNativeSeparators(path), reason);
}

} // namespace vexlo
