#pragma once

#include "vexlo/core/engine/cookies.h"
#include "vexlo/core/store/download_choices.h"
#include "vexlo/core/store/models.h"

#include <QByteArray>

class QJsonObject;

namespace vexlo {

// The main program's options beside its settings, kept in "options.json" in the data folder.
struct UserOptions {
    CookieSource cookies;
    // How many downloads run at once (1 to 4).
    int downloads_at_once = 1;
    // What every download started from now on is asked with.
    DownloadChoices choices;
    // A desktop notification when a download ends while the window is not in front.
    bool notify = true;

    bool operator==(const UserOptions&) const = default;
    OrderedMembers to_dict() const;
};

// Builds the options from parsed JSON: a missing key, a value that is not text, or a browser the
// menu does not offer leaves that choice at none. A file wins over a browser.
UserOptions options_from_json(const QJsonObject& object);
// The file's text, in the form of the settings file.
QByteArray options_to_json(const UserOptions& options);

} // namespace vexlo
