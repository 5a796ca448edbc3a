#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace vexlo {

// One known kind of yt-dlp failure: a pattern over its error text (a regular expression, matched
// without regard to case) and the line that tells the user what to do about it.
struct ErrorHintCase {
    QString pattern;
    QString hint;
    // The case holds only when yt-dlp has no JavaScript runtime it accepts.
    bool only_without_js_runtime = false;
};

// The known failures, most specific first: the first case whose pattern occurs in a text gives
// its hint. A case with an empty hint stands for a failure whose text needs none.
const QList<ErrorHintCase>& error_hint_cases();

// The hint for an error text (yt-dlp's own, which may span several lines, or the program's), or
// empty when no case matches. `js_runtime_found` tells whether yt-dlp has a JavaScript runtime it
// accepts (some failures mean a missing one only when it has none); it is asked only for such a
// failure, and an empty one counts as yes.
QString error_hint(const QString& text, const std::function<bool()>& js_runtime_found = {});

// Whether a line of a download's output can carry the reason it failed: yt-dlp's "ERROR:" lines
// and the lines of a traceback, not its "[...]" progress notes or its warnings.
bool line_may_explain_failure(const QString& line);

} // namespace vexlo
