#pragma once

#include <QStringList>

namespace vexlo {

// Every long option name yt-dlp knows, aliases included: those of yt-dlp 2023.03.04 and those
// its later releases added (--netrc-cmd, --plugin-dirs, --impersonate, --js-runtimes, ...). A
// word that begins several of them is ambiguous to yt-dlp, and one that is exactly a name is that
// option, whatever longer names it also begins. A name listed that a given yt-dlp lacks only makes
// fewer beginnings pass.
const QStringList& yt_dlp_long_option_names();

} // namespace vexlo
