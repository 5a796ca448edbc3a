#pragma once

#include "vexlo/core/engine/engine_types.h"
#include "vexlo/core/store/download_choices.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vexlo {

struct EngineTools;

// What a download asks of yt-dlp: its argument list, the format selectors and sort order, the
// user's own options (split, checked against the allow-list and handed on) and the file name
// template. Nothing here runs a program.
namespace download_command {

// The marker lines a download asks yt-dlp to print. Each begins with its marker and the run's
// token ("QVS_FILE|<token>|"), so that no text a site gives (a title, a language, a codec) can make
// a line of its own that reads as one: a line without the token is a log line. Every field a site
// may give is printed in JSON ("%(...)j", which escapes line ends) and read as JSON.
// Progress: the file being written and its partial file, then yt-dlp's own display texts.
inline const QString PROGRESS_MARKER = QStringLiteral("QVS_PROGRESS|");
// The finished file in its final place.
inline const QString FILE_MARKER = QStringLiteral("QVS_FILE|");
// The name yt-dlp chose for the output, printed once the format is known and before any file is
// written, with what names the files it will write: the formats (each downloaded as
// "<stem>.f<id>.<ext>") and the subtitles ("<stem>.<language>.<ext>").
inline const QString NAME_MARKER = QStringLiteral("QVS_NAME|");
// The subtitle and thumbnail files written, printed before the download starts.
inline const QString WROTE_MARKER = QStringLiteral("QVS_WROTE|");
// The format yt-dlp took, printed when the user picked formats or prefers some: the log names its
// codecs, frame rate and audio language.
inline const QString FORMAT_MARKER = QStringLiteral("QVS_FORMAT|");

// A text no site can guess, new for each run: every line of yt-dlp's the job reads as its own
// marker carries it ("QVS_FILE|<token>|..."); a line without it is a log line.
QString new_marker_token();
// The whole command line of a download, the program first; `marker_token` goes into every marker
// line yt-dlp is asked to print.
QStringList build(const EngineTools& tools, const DownloadRequest& request, const QString& marker_token);
// What chooses the format: "-x" and its audio format for audio, "-f" with the picked formats, or
// with the selector (and "-S" for the preferences of video codec, frame rate and audio language).
QStringList format_arguments(const DownloadRequest& request, const QString& marker_token);
// The video selector of a resolution label ("1080p", "Best available"), MP4 preferred.
QString video_selector(const QString& resolution);
// The video selector when preferences are set: the container left to the sort order, the audio
// track in the preferred language where there is one.
QString preferring_video_selector(const QString& resolution, const QString& language);
// The best audio format in that language.
QString language_audio(const QString& language);
// yt-dlp's format sort for the preferences ("vcodec:h264,fps:30,ext:mp4:m4a").
QString format_sort(const DownloadChoices& choices);
// The arguments of the choices the options window and the part dialog add; none at their defaults.
QStringList choice_arguments(const DownloadRequest& request);
// The child environment of a download: yt-dlp reads "$NAME" and "${NAME}" in the output
// folder's path as variables, so the variables named there are left out and the text stays
// as it is.
QProcessEnvironment environment(const EngineTools& tools, const QString& destination);

} // namespace download_command

// Why a file name template cannot be used, or empty when it can.
QString name_template_problem(const QString& name_template);
// The template with the part's suffix before its extension.
QString name_template_with_part(const QString& name_template, const VideoPart& part);
// The name the template gives a video with these details ("NA" for a field it does not know, as
// yt-dlp writes it).
QString example_file_name(const QString& name_template, const QString& title, const QString& video_id,
                          const QString& ext);

// The user's own options split like a command line (quotes group words; no shell is involved).
QStringList split_extra_options(const QString& text);
// Why these options cannot be used (naming the ones refused), or empty when they can. Only
// options known to be harmless are accepted, read as yt-dlp reads them: whole long names and
// their unambiguous beginnings, "--name=value", one-letter options together ("-xk").
QString extra_options_problem(const QString& text);
// The words handed to yt-dlp for these options: none when any is refused. The download archive's
// plain file name becomes that file in `folder`, the download folder.
QStringList extra_options_arguments(const QString& text, const QString& folder);

} // namespace vexlo
