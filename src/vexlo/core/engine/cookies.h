#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vexlo {

// A browser whose cookie store yt-dlp can read: the name shown in the menu and yt-dlp's own name.
struct CookieBrowser {
    QString label;
    QString name;
};

// The browsers offered, in the menu's order.
const QList<CookieBrowser>& cookie_browsers();
// The label of a yt-dlp browser name; empty for a name the table does not hold.
QString cookie_browser_label(const QString& name);

// Where yt-dlp takes cookies from for previews and downloads: nothing (both fields empty), a
// browser's cookie store (yt-dlp's name of the browser) or a Netscape-format cookies file. At
// most one of the two is set.
struct CookieSource {
    QString browser;
    QString file;

    bool is_none() const { return browser.isEmpty() && file.isEmpty(); }
    bool operator==(const CookieSource&) const = default;

    // The yt-dlp arguments: "--cookies-from-browser NAME", "--cookies FILE" or none. Throws
    // EngineError when the chosen cookies file is no longer there, so the run fails with a reason
    // rather than going on without the cookies.
    QStringList yt_dlp_arguments() const;
};

// The cookies file of one yt-dlp run. yt-dlp writes its cookie jar back into the file that
// --cookies names, so the run is given a private copy and the user's file stays as it was.
class PrivateCookiesCopy {
public:
    // When `arguments` name a cookies file ("--cookies FILE", before the "--" that ends the
    // options), copies it into `folder` under a name of its own, readable by this user alone, and
    // points the arguments at the copy. Throws EngineError when the copy cannot be made.
    PrivateCookiesCopy(QStringList& arguments, const QString& folder);
    // Removes the copy.
    ~PrivateCookiesCopy();
    PrivateCookiesCopy(const PrivateCookiesCopy&) = delete;
    PrivateCookiesCopy& operator=(const PrivateCookiesCopy&) = delete;

    // The copy's path; empty when the run has no cookies file.
    const QString& path() const { return path_; }

private:
    QString path_;
};

} // namespace vexlo
