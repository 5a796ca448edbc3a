/*
 * Checks how a user's download choices become yt-dlp arguments, and how they are validated, saved
 * and read back. The command tests build a queue item, turn it into a request and compare the
 * whole argument list, so a changed, missing or reordered argument fails a row. The file tests
 * write options and queues to JSON and read them again, with odd values falling back to defaults.
 * The remaining tables cover the text the user types: file name templates, extra options and the
 * start and end of a video part. Most tests are tables, where a `_data` slot supplies the rows for
 * the slot of the same name.
 */
#include "fixtures.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/download_command.h"
#include "vexlo/core/engine/download_manager.h"
#include "vexlo/core/store/download_queue.h"
#include "vexlo/core/store/options.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

// Lets the test tables hold these types: addColumn, `<<` and QFETCH all work through Qt's metatype
// system. The macro has to stand outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(vexlo::DownloadChoices)
Q_DECLARE_METATYPE(vexlo::VideoPart)
Q_DECLARE_METATYPE(vexlo::FormatPick)

namespace {

const QString URL = "https://youtu.be/abc";
// yt-dlp tries the alternatives between slashes from left to right: MP4 video with M4A audio, then
// any video with any audio, then a single file, all up to 720 lines high. The last one, `best`,
// has no height limit, so a video offered only above 720p still downloads.
const QString SELECTOR_720 = "bv*[height<=720][ext=mp4]+ba[ext=m4a]/bv*[height<=720]+ba/b[height<=720]/best";

// The arguments every download starts with, up to "-o" and its value.
QStringList head(const QString& output) {
    // Lists are compared element by element, so the order here is part of the expectation. An
    // argument added to every download has to be added here at the same position.
    return {"/opt/engine/yt-dlp",
            "--ignore-config",
            "--no-playlist",
            "--windows-filenames",
            "--newline",
            "--progress",
            "--ffmpeg-location",
            "/opt/engine",
            "--progress-template",
            "download:QVS_PROGRESS||%(progress.tmpfilename)j|%(progress.filename)j|"
            "%(progress._percent_str)s|%(progress._downloaded_bytes_str)s|"
            "%(progress._total_bytes_str)s|%(progress._eta_str)s|%(progress._speed_str)s",
            "--print",
            "after_move:QVS_FILE||%(filepath)j",
            "--print",
            "video:QVS_NAME||[%(filename)j,%(format_id)j,"
            "%(requested_formats.:.ext)j,%(requested_subtitles)j]",
            "--print",
            "before_dl:QVS_WROTE||[%(requested_subtitles.:.filepath)j,%(thumbnails.:.filepath)j]",
            "-o",
            output};
}

// The destination folder joined with the default name template. `.180B` cuts the title by bytes,
// not characters, which leaves room for the id and the extension within usual file name limits.
const QString DEFAULT_OUT = "/home/u/Videos/%(title).180B [%(id)s].%(ext)s";

// Starts from the defaults, so a row names only the fields it changes. The function gets a
// reference to the local copy; each call gives a fresh object and rows cannot affect each other.
DownloadChoices with(std::function<void(DownloadChoices&)> change) {
    DownloadChoices choices;
    change(choices);
    return choices;
}

// The whole argument list of the queue item a download is asked with, through the one place it
// becomes a request.
QStringList command_for(const QString& mode, const QString& resolution, const DownloadChoices& choices,
                        const VideoPart& part, const FormatPick& pick = {}) {
    QueueItem item;
    item.url = URL;
    item.destination = "/home/u/Videos";
    item.file_mode = mode;
    item.resolution = resolution;
    // With this label no rate limit is expected in the lists; the one `--limit-rate` among the
    // command rows comes from the extra options.
    item.speed_label = "Unlimited";
    item.choices = choices;
    item.part = part;
    item.pick = pick;
    EngineTools tools;
    tools.engine_dir = engine_path("/opt/engine");
    tools.yt_dlp = "/opt/engine/yt-dlp";
    // The result is only a list of strings to compare. Going through request_for first means that
    // a field lost between the queue item and the request shows up here too.
    return YtDlpController::_build_download_command(tools, DownloadManager::request_for(item));
}

} // namespace

// Qt Test runs each private slot as a test. A slot with a `_data` partner runs once per row of
// that table, and a slot without one runs once.
class TestDownloadChoices : public QObject {
    Q_OBJECT

private slots:
    // The queue item a download is asked with, through the one place it becomes a request, to
    // yt-dlp's whole argument list.
    void arguments_data() {
        // Every row must stream its values in this column order and with these types. A mismatch
        // is found when the test runs, not when it compiles.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<DownloadChoices>("choices");
        QTest::addColumn<VideoPart>("part");
        QTest::addColumn<QStringList>("expected");

        // In yt-dlp audio quality runs from 0, the best, to 10, so 0 asks for the best conversion.
        const QStringList mp3{"-x", "--audio-format", "mp3", "--audio-quality", "0"};
        const QStringList mp4{"-f", SELECTOR_720};
        // `--` ends the options: whatever follows is read as a link, even if it starts with a
        // dash. It has to stay directly before the URL.
        const QStringList tail{"--", URL};
        // What turning on `subtitles` alone gives. The language default, `en.*`, is a pattern, so
        // it takes "en" as well as "en-US".
        const QStringList subs{"--write-subs", "--sub-langs", "en.*", "--convert-subs", "srt"};

        QTest::newRow("all defaults, video")
            << "MP4 Video" << DownloadChoices{} << VideoPart{}
            << QStringList(head(DEFAULT_OUT) + QStringList{"-f", SELECTOR_720, "--", URL});
        QTest::newRow("all defaults, audio")
            << "MP3 Audio" << DownloadChoices{} << VideoPart{}
            << QStringList(head(DEFAULT_OUT) +
                           QStringList{"-x", "--audio-format", "mp3", "--audio-quality", "0", "--", URL});
        QTest::newRow("subtitles") << "MP4 Video" << with([](auto& c) { c.subtitles = true; }) << VideoPart{}
                                   << head(DEFAULT_OUT) + mp4 + subs + tail;
        // The blanks around the typed language list are dropped: " de,fr.* " becomes "de,fr.*".
        // The automatic subtitles come as a second switch beside `--write-subs`, not in place of
        // it.
        QTest::newRow("subtitles of other languages, automatic ones, embedded")
            << "MP4 Video" << with([](auto& c) {
                   c.subtitles = true;
                   c.subtitle_languages = " de,fr.* ";
                   c.auto_subtitles = true;
                   c.embed_subtitles = true;
               })
            << VideoPart{}
            << head(DEFAULT_OUT) + mp4 + QStringList{"--write-subs", "--write-auto-subs", "--sub-langs",
                                                     "de,fr.*",      "--convert-subs",    "srt",
                                                     "--embed-subs"} +
                   tail;
        // For an audio format the embedding choice is ignored, but the subtitle files are still
        // written beside the audio.
        QTest::newRow("no embedding into audio") << "MP3 Audio" << with([](auto& c) {
            c.subtitles = true;
            c.embed_subtitles = true;
        }) << VideoPart{} << head(DEFAULT_OUT) + mp3 + subs + tail;
        // The `subtitles` switch governs the other three fields. They may stay set while it is
        // off, and then none of them reaches the command.
        QTest::newRow("subtitle details without subtitles") << "MP4 Video" << with([](auto& c) {
            c.auto_subtitles = true;
            c.embed_subtitles = true;
            c.subtitle_languages = "de";
        }) << VideoPart{} << head(DEFAULT_OUT) + mp4 + tail;
        QTest::newRow("metadata") << "MP4 Video" << with([](auto& c) { c.embed_metadata = true; })
                                  << VideoPart{}
                                  << head(DEFAULT_OUT) + mp4 + QStringList{"--embed-metadata"} + tail;
        // The picture is also converted to JPEG, so a thumbnail choice always brings both options.
        QTest::newRow("thumbnail") << "MP3 Audio" << with([](auto& c) { c.embed_thumbnail = true; })
                                   << VideoPart{}
                                   << head(DEFAULT_OUT) + mp3 +
                                          QStringList{"--embed-thumbnail", "--convert-thumbnails", "jpg"} +
                                          tail;
        const QList<std::pair<QString, QString>> audio{
            {"M4A Audio", "m4a"}, {"Opus Audio", "opus"}, {"FLAC Audio", "flac"}, {"WAV Audio", "wav"}};
        // The row is named after its label. The name goes through a printf-style format, so the
        // label is passed as an argument and not as the format itself.
        for (const auto& [label, codec] : audio)
            QTest::addRow("%s", qPrintable(label))
                << label << DownloadChoices{} << VideoPart{}
                << head(DEFAULT_OUT) + QStringList{"-x", "--audio-format", codec, "--audio-quality", "0"} +
                       tail;
        // The choice is dropped without a message for this one format: the arguments are the same
        // as with no thumbnail chosen.
        QTest::newRow("no thumbnail in a WAV file")
            << "WAV Audio" << with([](auto& c) { c.embed_thumbnail = true; }) << VideoPart{}
            << head(DEFAULT_OUT) + QStringList{"-x", "--audio-format", "wav", "--audio-quality", "0"} + tail;
        QTest::newRow("chapters") << "MP4 Video" << with([](auto& c) { c.embed_chapters = true; })
                                  << VideoPart{}
                                  << head(DEFAULT_OUT) + mp4 + QStringList{"--embed-chapters"} + tail;
        QTest::newRow("sponsor segments")
            << "MP4 Video" << with([](auto& c) { c.remove_sponsors = true; }) << VideoPart{}
            << head(DEFAULT_OUT) + mp4 + QStringList{"--sponsorblock-remove", "sponsor"} + tail;
        // The template replaces only the file name; the folder still comes from the queue item's
        // destination.
        QTest::newRow("file name") << "MP4 Video" << with([](auto& c) { c.name_template = "%(id)s.%(ext)s"; })
                                   << VideoPart{} << head("/home/u/Videos/%(id)s.%(ext)s") + mp4 + tail;
        QTest::newRow("part")
            << "MP4 Video" << DownloadChoices{} << VideoPart{2, 5}
            << head(QString("/home/u/Videos/%(title).180B [%(id)s] (0.02\u20130.05).%(ext)s")) + mp4 +
                   QStringList{"--download-sections", "*2-5", "--force-keyframes-at-cuts"} + tail;
        // The extra options come after the program's own and before `--`; behind it they would be
        // read as links. The quotes group words and then disappear, so "duration < 60" arrives as
        // one argument.
        QTest::newRow("extra options split, before the end of options")
            << "MP4 Video"
            << with([](auto& c) { c.extra_options = "--match-filter \"duration < 60\" --retries 3 -x"; })
            << VideoPart{}
            << head(DEFAULT_OUT) + mp4 +
                   QStringList{"--match-filter", "duration < 60", "--retries", "3", "-x"} + tail;
        QTest::newRow("refused extra options are left out")
            << "MP4 Video" << with([](auto& c) { c.extra_options = "--exec 'rm x'"; }) << VideoPart{}
            << head(DEFAULT_OUT) + mp4 + tail;
        // Options are handed on in their full or separated form: `--download-arch` becomes
        // `--download-archive`, `-xfbest` becomes `-x`, `-f`, `best`, and `--limit=1M` becomes
        // `--limit-rate`, `1M`. The bare archive name is joined to the destination, so it does not
        // depend on the working directory.
        QTest::newRow("extra options as yt-dlp reads them, the archive in the download folder")
            << "MP4 Video"
            << with([](auto& c) { c.extra_options = "--download-arch archive.txt -xfbest --limit=1M"; })
            << VideoPart{}
            << head(DEFAULT_OUT) + mp4 + QStringList{"--download-archive",
                                                     "/home/u/Videos/archive.txt",
                                                     "-x",
                                                     "-f",
                                                     "best",
                                                     "--limit-rate",
                                                     "1M"} +
                   tail;
        // yt-dlp also writes its cookies back to the file it read them from, so passing the option
        // on would change the user's own file.
        QTest::newRow("a cookies file in the extra options is left out")
            << "MP4 Video" << with([](auto& c) { c.extra_options = "--cookies=/home/u/cookies.txt"; })
            << VideoPart{} << head(DEFAULT_OUT) + mp4 + tail;
        // Fixes the order of the groups when they appear together: part, subtitles, metadata,
        // thumbnail, chapters, sponsor segments, and the extra options last. The end of the part,
        // 3725 seconds, is 1 hour, 2 minutes and 5 seconds, hence 1.02.05 in the name and the bare
        // number in the section.
        QTest::newRow("everything") << "MP4 Video" << with([](auto& c) {
            c.subtitles = true;
            c.embed_subtitles = true;
            c.embed_metadata = true;
            c.embed_thumbnail = true;
            c.embed_chapters = true;
            c.remove_sponsors = true;
            c.name_template = "%(title)s.%(ext)s";
            c.extra_options = "--no-mtime";
        }) << VideoPart{60, 3725}
                                    << head("/home/u/Videos/%(title)s (1.00\u20131.02.05).%(ext)s") + mp4 +
                                           QStringList{"--download-sections",
                                                       "*60-3725",
                                                       "--force-keyframes-at-cuts",
                                                       "--write-subs",
                                                       "--sub-langs",
                                                       "en.*",
                                                       "--convert-subs",
                                                       "srt",
                                                       "--embed-subs",
                                                       "--embed-metadata",
                                                       "--embed-thumbnail",
                                                       "--convert-thumbnails",
                                                       "jpg",
                                                       "--embed-chapters",
                                                       "--sponsorblock-remove",
                                                       "sponsor",
                                                       "--no-mtime"} +
                                           tail;
    }
    void arguments() {
        QFETCH(QString, mode);
        QFETCH(DownloadChoices, choices);
        QFETCH(VideoPart, part);
        QFETCH(QStringList, expected);
        // The resolution is the same for every row, which is why the video rows all expect the
        // 720p selector. Other resolutions are covered by the format table.
        QCOMPARE(command_for(mode, "720p", choices, part), engine_paths(expected));
    }

    // What chooses the format: a pick of the preview's formats, or the preferences of video codec,
    // frame rate and audio language through yt-dlp's format sort, alone and together. The rows
    // above without them keep today's arguments.
    void format_arguments_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<DownloadChoices>("choices");
        QTest::addColumn<FormatPick>("pick");
        QTest::addColumn<QStringList>("expected");

        const QStringList mp3{"-x", "--audio-format", "mp3", "--audio-quality", "0"};
        // One more line for yt-dlp to print, naming the format it settled on. It is expected as
        // soon as a pick or any format preference is set, for audio too, and is absent when
        // neither is.
        const QStringList told{
            "--print", "video:QVS_FORMAT||[%(format_id)j,%(vcodec)j,%(fps)j,%(acodec)j,%(language)j]"};
        const QStringList tail{"--", URL};
        // Only video rows carry this. With a pick or a preference the streams may come in other
        // containers, and the merged file should still be an MP4.
        const QStringList merged{"--merge-output-format", "mp4"};
        // The shape shared by the preference rows for video: a selector that sets the limits and a
        // sort that ranks what is left.
        const auto sorted = [&](const QString& selector, const QString& sort) {
            return head(DEFAULT_OUT) + QStringList{"-f", selector, "-S", sort} + merged + told + tail;
        };
        // The 720p selector without its first alternative. That one asks for MP4 video and would
        // win before the sort could prefer, say, a VP9 stream in WebM. The wish for MP4 and M4A
        // moves to the end of the sort, where it only breaks ties.
        const QString any_720 = "bv*[height<=720]+ba/b[height<=720]/best";

        QTest::newRow("no pick, no preference") << "MP4 Video"
                                                << "720p" << DownloadChoices{} << FormatPick{}
                                                << head(DEFAULT_OUT) + QStringList{"-f", SELECTOR_720} + tail;
        QTest::newRow("H.264") << "MP4 Video"
                               << "720p" << with([](auto& c) { c.video_codec = "h264"; }) << FormatPick{}
                               << sorted(any_720, "vcodec:h264,ext:mp4:m4a");
        QTest::newRow("H.265") << "MP4 Video"
                               << "720p" << with([](auto& c) { c.video_codec = "h265"; }) << FormatPick{}
                               << sorted(any_720, "vcodec:h265,ext:mp4:m4a");
        QTest::newRow("VP9") << "MP4 Video"
                             << "720p" << with([](auto& c) { c.video_codec = "vp9"; }) << FormatPick{}
                             << sorted(any_720, "vcodec:vp9,ext:mp4:m4a");
        // The stored value and yt-dlp's name differ for this codec: "av1" in the choices becomes
        // "av01" in the sort.
        QTest::newRow("AV1") << "MP4 Video"
                             << "720p" << with([](auto& c) { c.video_codec = "av1"; }) << FormatPick{}
                             << sorted(any_720, "vcodec:av01,ext:mp4:m4a");
        // `fps:30` in a sort prefers the highest rate that is not above 30. It ranks and does not
        // filter, so a video offered only at 60 fps is still downloaded.
        QTest::newRow("up to 30 fps") << "MP4 Video"
                                      << "720p" << with([](auto& c) { c.max_frame_rate = 30; })
                                      << FormatPick{} << sorted(any_720, "fps:30,ext:mp4:m4a");
        QTest::newRow("up to 60 fps")
            << "MP4 Video"
            << "1080p" << with([](auto& c) { c.max_frame_rate = 60; }) << FormatPick{}
            << sorted("bv*[height<=1080]+ba/b[height<=1080]/best", "fps:60,ext:mp4:m4a");
        // Earlier sort fields weigh more: the codec decides first, the frame rate only among
        // formats equal in codec, and the container last.
        QTest::newRow("codec and frame rate together")
            << "MP4 Video"
            << "720p" << with([](auto& c) {
                   c.video_codec = "h264";
                   c.max_frame_rate = 30;
               })
            << FormatPick{} << sorted(any_720, "vcodec:h264,fps:30,ext:mp4:m4a");
        // `^=` means "starts with", so "de" also takes a track marked "de-DE". The second choice
        // inside the brackets, a plain `ba`, keeps the download going when no track has that
        // language. The language acts in the selector and leaves the sort at its container part.
        QTest::newRow("audio language")
            << "MP4 Video"
            << "720p" << with([](auto& c) { c.audio_language = "de"; }) << FormatPick{}
            << sorted("bv*[height<=720]+(ba[language^=de]/ba)/b[height<=720]/best", "ext:mp4:m4a");
        // Without a resolution limit the selector has no height filter and ends at `b`. The
        // language keeps its region as given, so "pt-BR" does not match a track marked only "pt".
        QTest::newRow("all three, best available")
            << "MP4 Video"
            << "Best available" << with([](auto& c) {
                   c.video_codec = "vp9";
                   c.max_frame_rate = 60;
                   c.audio_language = "pt-BR";
               })
            << FormatPick{} << sorted("bv*+(ba[language^=pt-BR]/ba)/b", "vcodec:vp9,fps:60,ext:mp4:m4a");
        // For audio the language needs a selector of its own, as the audio arguments otherwise
        // name no format. It falls back to any audio and then to a single file with both, from
        // which `-x` takes the sound. No sort and no merge format are expected.
        QTest::newRow("audio language, MP3")
            << "MP3 Audio"
            << "720p" << with([](auto& c) { c.audio_language = "de"; }) << FormatPick{}
            << head(DEFAULT_OUT) + mp3 + QStringList{"-f", "ba[language^=de]/ba/b"} + told + tail;
        // Codec and frame rate say nothing about sound, so they add neither a selector nor a sort
        // here. The line reporting the format is still printed because preferences are set.
        QTest::newRow("video preferences, MP3: told, nothing chosen")
            << "MP3 Audio"
            << "720p" << with([](auto& c) {
                   c.video_codec = "av1";
                   c.max_frame_rate = 30;
               })
            << FormatPick{} << head(DEFAULT_OUT) + mp3 + told + tail;
        QTest::newRow("pick") << "MP4 Video"
                              << "720p" << DownloadChoices{} << FormatPick{"137", "140"}
                              << head(DEFAULT_OUT) + QStringList{"-f", "137+140"} + merged + told + tail;
        // The pick alone decides the format: no height limit from 360p, no sort and no language
        // filter are left. Choices that do not select a format, here the metadata, still apply and
        // follow the format arguments.
        QTest::newRow("pick over preferences and resolution")
            << "MP4 Video"
            << "360p" << with([](auto& c) {
                   c.video_codec = "h264";
                   c.max_frame_rate = 30;
                   c.audio_language = "de";
                   c.embed_metadata = true;
               })
            << FormatPick{"dash-3", "dash-6"}
            << head(DEFAULT_OUT) + QStringList{"-f", "dash-3+dash-6"} + merged + told +
                   QStringList{"--embed-metadata"} + tail;
        // Of the pair only the audio id, 140-1, is asked for, so the picked video stream is not
        // downloaded just to be thrown away.
        QTest::newRow("pick, audio format: the picked track converted")
            << "M4A Audio"
            << "720p" << DownloadChoices{} << FormatPick{"137", "140-1"}
            << head(DEFAULT_OUT) +
                   QStringList{"-x", "--audio-format", "m4a", "--audio-quality", "0", "-f", "140-1"} + told +
                   tail;
        // An empty second id means the video format carries its own sound. There is no audio id to
        // ask for then, so format 18 is fetched and the sound extracted from it.
        QTest::newRow("pick of a video with its own sound, audio format")
            << "MP3 Audio"
            << "720p" << DownloadChoices{} << FormatPick{"18", ""}
            << head(DEFAULT_OUT) + mp3 + QStringList{"-f", "18"} + told + tail;
        // Ids a site may give its formats that yt-dlp would read as its own words ("bv": the best
        // video, "wa": the worst audio, "mp4": the best MP4 file) are asked for by id.
        QTest::newRow("picked ids that are selector words")
            << "MP4 Video"
            << "720p" << DownloadChoices{} << FormatPick{"bv", "wa"}
            << head(DEFAULT_OUT) + QStringList{"-f", "b*[format_id='bv']+b*[format_id='wa']"} + merged +
                   told + tail;
        // A bare "mp4" would be taken as a file type and could select another format than the one
        // picked. Each half of the pair is turned into a filter separately.
        QTest::newRow("picked ids that are extensions")
            << "MP4 Video"
            << "Best available" << DownloadChoices{} << FormatPick{"mp4", "m4a"}
            << head(DEFAULT_OUT) + QStringList{"-f", "b*[format_id='mp4']+b*[format_id='m4a']"} + merged +
                   told + tail;
        QTest::newRow("picked audio id that is a selector word, audio format")
            << "MP3 Audio"
            << "720p" << DownloadChoices{} << FormatPick{"137", "ba"}
            << head(DEFAULT_OUT) + mp3 + QStringList{"-f", "b*[format_id='ba']"} + told + tail;
        // Both special cases at once: the audio id is empty, so the video id is used, and that id
        // needs the filter form.
        QTest::newRow("picked video id that is a selector word, its own sound")
            << "Opus Audio"
            << "720p" << DownloadChoices{} << FormatPick{"best", ""}
            << head(DEFAULT_OUT) + QStringList{"-x", "--audio-format",      "opus", "--audio-quality", "0",
                                               "-f", "b*[format_id='best']"} +
                   told + tail;
    }
    void format_arguments() {
        QFETCH(QString, mode);
        QFETCH(QString, resolution);
        QFETCH(DownloadChoices, choices);
        QFETCH(FormatPick, pick);
        QFETCH(QStringList, expected);
        QCOMPARE(command_for(mode, resolution, choices, VideoPart{}, pick), engine_paths(expected));
    }

    // The selector of one picked id takes that format and no other, whatever yt-dlp reads the id
    // as when it stands alone: its own words ("b", "bv", "wa", "b.2", "all", "mergeall" ...) and
    // the extensions it filters by go through a filter on the id; ids that can be no such word
    // stand as they are.
    void id_selector_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("selector");
        // Some of these, such as "hls_720", "1.5" or "x=y", are not words of yt-dlp. They are
        // still expected in the filter form, which selects the same format, so a doubtful id costs
        // nothing but a longer argument.
        for (const char* word :
             {"b",          "w",    "best", "worst", "bv",       "ba",      "wv",  "wa",   "bestvideo",
              "worstaudio", "b.2",  "bv.3", "all",   "mergeall", "mp4",     "m4a", "webm", "mp3",
              "opus",       "flac", "3gp",  "mhtml", "mkv",      "hls_720", "1.5", "sb0",  "x=y"})
            QTest::addRow("%s", word) << QString(word) << QString("b*[format_id='%1']").arg(word);
        // Each id here consists of digits only or contains a hyphen, and is passed unchanged.
        // "mp4-high" and "b-2" show that merely beginning with a selector word does not call for
        // the filter.
        for (const char* id :
             {"137", "18", "0", "140-1", "dash-3", "251-drc", "hls-720p", "mp4-high", "b-2", "all-1", "a=-b"})
            QTest::addRow("%s", id) << QString(id) << QString(id);
    }
    void id_selector() {
        QFETCH(QString, id);
        QFETCH(QString, selector);
        // The id has to count as acceptable in the first place; needing the filter form is no
        // ground for refusing it.
        QVERIFY(FormatPick::fits(id));
        QCOMPARE(FormatPick::id_selector(id), selector);
        // A pick may hold the id in either place, and both give the same selector. The text for
        // people keeps the raw ids: for "bv" it reads "bv+bv" without any filter. The extra
        // parentheses are needed because the macro would split its arguments at the comma inside
        // the braces.
        QCOMPARE((FormatPick{id, ""}.selector()), selector);
        QCOMPARE((FormatPick{"", id}.audio_selector()), selector);
        QCOMPARE((FormatPick{id, id}.ids_text()), id + "+" + id);
    }

    // The preferences live in the options file and each queue item, the pick in the queue item
    // alone; files from before them read and write as they were (the tests above), and values the
    // window does not offer, or a pick that would name more than one format, are left out.
    void preferences_and_pick_in_files() {
        UserOptions chosen;
        chosen.choices = with([](auto& c) {
            c.video_codec = "h265";
            c.max_frame_rate = 60;
            c.audio_language = "de";
        });
        const QByteArray text = options_to_json(chosen);
        // These comparisons fix the key names and the spacing of the saved text, which a plain
        // round trip would not notice: a renamed key would still be written and read consistently,
        // yet lose the settings in existing files.
        QVERIFY(text.contains("\"preferred_video_codec\": \"h265\""));
        QVERIFY(text.contains("\"preferred_frame_rate\": 60"));
        QVERIFY(text.contains("\"preferred_audio_language\": \"de\""));
        QCOMPARE(options_from_json(QJsonDocument::fromJson(text).object()), chosen);
        // Three values outside the accepted set: "H.264" is not the stored form "h264", 45 is not
        // an offered rate, and "de]+9" would close the language filter early and add another
        // format to the selector. Each falls back to its default.
        const QJsonObject odd{{"preferred_video_codec", "H.264"},
                              {"preferred_frame_rate", 45},
                              {"preferred_audio_language", "de]+9"}};
        QCOMPARE(options_from_json(odd).choices, DownloadChoices{});

        QueueItem item;
        item.url = URL;
        item.file_mode = "MP4 Video";
        item.choices = chosen.choices;
        item.pick = FormatPick{"137", "140-1"};
        const QByteArray queue = queue_to_json({item});
        QList<QueueItem> read;
        QVERIFY(read_queue_json(queue, read));
        // A failed comparison leaves the slot at once, so this check also protects the indexing
        // below from an empty list.
        QCOMPARE(read.size(), 1);
        QCOMPARE(read[0].choices, chosen.choices);
        QCOMPARE(read[0].pick, item.pick);
        // The summary names the picked formats only, although a codec, a frame rate and a language
        // are set as well: the pick overrides them.
        QCOMPARE(read[0].choices_text(), QString("MP4 Video, formats 137+140-1"));
        QCOMPARE(queue_to_json(read), queue);
        QByteArray edited = queue;
        // A slash separates alternatives in a selector, so this id would name two formats. The
        // quotes in the search make sure only the whole value is replaced and not a part of some
        // other text.
        edited.replace("\"137\"", "\"137/best\"");
        QVERIFY(read_queue_json(edited, read));
        // The queue still reads successfully, but the pick is dropped as a whole, together with
        // its valid audio id. The list passed in is expected to be replaced by the new contents,
        // not added to.
        QCOMPARE(read[0].pick, FormatPick{});
    }

    // A file from before the choices existed reads as all defaults and writes byte for byte as it
    // was; chosen ones are written and read back; values of the wrong kind are left at their defaults.
    void options_file() {
        UserOptions older;
        // One setting away from its default, so the text compared below holds a real value beside
        // the untouched choices.
        older.downloads_at_once = 3;
        const QByteArray before = options_to_json(older);
        const UserOptions read = options_from_json(QJsonDocument::fromJson(before).object());
        QCOMPARE(read.choices, DownloadChoices{});
        QCOMPARE(read.notify, true);
        QCOMPARE(options_to_json(read), before);

        UserOptions chosen;
        chosen.choices = with([](auto& c) {
            // Every switch is turned on, away from the default. A field missing from either the
            // writer or the reader would come back as false and fail the comparison.
            c.subtitles = c.auto_subtitles = c.embed_subtitles = c.embed_metadata = c.embed_thumbnail =
                c.embed_chapters = c.remove_sponsors = true;
            c.subtitle_languages = "de";
            c.name_template = "%(id)s.%(ext)s";
            c.extra_options = "--no-mtime";
        });
        // Set to false because true is the default: a lost key could not be told from a saved one
        // otherwise.
        chosen.notify = false;
        QCOMPARE(options_from_json(QJsonDocument::fromJson(options_to_json(chosen)).object()), chosen);

        // Wrong in kind or in content: a string for a switch, a blank language list, a template
        // leading above the download folder, a refused option and a number for a switch. The same
        // rules that apply to typed text apply to the file, and the 0 is not taken as "off".
        const QJsonObject wrong{{"subtitles", "yes"},
                                {"subtitle_languages", " "},
                                {"file_name", "../%(title)s.%(ext)s"},
                                {"extra_options", "-o x"},
                                {"notify", 0}};
        const UserOptions fallen = options_from_json(wrong);
        QCOMPARE(fallen.choices, DownloadChoices{});
        QCOMPARE(fallen.notify, true);
    }

    // The queue keeps each item's choices and part; a file from before them reads and writes as it was.
    void queue_file() {
        QueueItem plain;
        plain.url = URL;
        plain.file_mode = "MP4 Video";
        // A copy of the plain item, so the two differ only in what is set below. Keeping the plain
        // one first in the same file shows that the choices of one item do not reach the other.
        QueueItem chosen = plain;
        chosen.choices = with([](auto& c) {
            c.subtitles = true;
            c.extra_options = "--no-mtime";
        });
        chosen.part = VideoPart{2, 5};
        const QByteArray text = queue_to_json({plain, chosen});
        QList<QueueItem> read;
        QVERIFY(read_queue_json(text, read));
        QCOMPARE(read.size(), 2);
        QCOMPARE(read[0].choices, DownloadChoices{});
        QCOMPARE(read[0].part, VideoPart{});
        QCOMPARE(read[1].choices, chosen.choices);
        QCOMPARE(read[1].part, chosen.part);
        QCOMPARE(queue_to_json(read), text);
        // Written by hand, without any key for choices or a part. It must give the same text as
        // the plain item, so reading an old queue adds nothing to it.
        const QByteArray old = "{\"items\": [{\"url\": \"https://youtu.be/abc\", \"format\": \"MP4 Video\", "
                               "\"state\": \"waiting\"}]}";
        QVERIFY(read_queue_json(old, read));
        QCOMPARE(queue_to_json(read), queue_to_json({plain}));
        // An unset part leaves no key at all, instead of a start and an end of zero.
        QVERIFY(!queue_to_json(read).contains("part_"));
    }

    // The expected text is the whole message shown to the user; an empty one means the template
    // can be used. Some rows break several rules, and then the row also fixes which one is
    // reported.
    void name_template_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        QTest::newRow("default") << DEFAULT_NAME_TEMPLATE << "";
        QTest::newRow("fields and text") << "%(uploader)s - %(title)s (%(upload_date)s).%(ext)s"
                                         << "";
        QTest::newRow("empty") << "  "
                               << "The file name is empty.";
        QTest::newRow("extension only") << ".%(ext)s"
                                        << "The file name is empty.";
        // Blanks and dots do not count as a name: once the extension is taken off, nothing remains
        // of " ..".
        QTest::newRow("dots only") << " ..%(ext)s"
                                   << "The file name is empty.";
        QTest::newRow("above") << "../%(title)s.%(ext)s"
                               << "The file name cannot name a folder above the download folder.";
        // Backslashes count as separators on every platform, so a template cannot pass on one
        // system and climb out of the folder on another. The template also names a sub-folder, but
        // the step upwards is what gets reported.
        QTest::newRow("above, Windows form")
            << "x\\..\\..\\%(title)s.%(ext)s"
            << "The file name cannot name a folder above the download folder.";
        QTest::newRow("absolute") << "/tmp/%(title)s.%(ext)s"
                                  << "The file name cannot be an absolute path.";
        // A drive letter is enough, even without a slash after the colon.
        QTest::newRow("drive") << "C:%(title)s.%(ext)s"
                               << "The file name cannot be an absolute path.";
        // The home shorthand is treated like an absolute path, and that message comes before the
        // one about sub-folders although the template has a slash.
        QTest::newRow("home") << "~/%(title)s.%(ext)s"
                              << "The file name cannot be an absolute path.";
        QTest::newRow("sub-folder")
            << "%(uploader)s/%(title)s.%(ext)s"
            << "The file name cannot name a folder: downloads are saved in the download "
               "folder.";
        QTest::newRow("no extension") << "%(title)s"
                                      << "The file name must end with .%(ext)s, the file's type.";
    }
    void name_template() {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(name_template_problem(name), problem);
    }

    void example_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("example");
        QTest::newRow("default") << DEFAULT_NAME_TEMPLATE << "My clip"
                                 << "My clip [abc].mp4";
        QTest::newRow("byte limit keeps whole characters")
            << "%(title).5B.%(ext)s" << QString("ab\u00e9\u00e9") << QString("ab\u00e9.mp4");
        // A field the example has no value for shows as "NA", as in yt-dlp, and a doubled percent
        // sign gives a single one.
        QTest::newRow("unknown field and percent") << "%(uploader)s 100%%.%(ext)s"
                                                   << "x"
                                                   << "NA 100%.mp4";
        // The slash becomes a look-alike character, U+29F8, so a title cannot turn into a folder.
        QTest::newRow("slash in a title") << "%(title)s.%(ext)s"
                                          << "a/b" << QString("a\u29F8b.mp4");
    }
    void example_name() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, example);
        QCOMPARE(example_file_name(name, title, "abc", "mp4"), example);
    }

    void extra_options_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("split");
        QTest::addColumn<QString>("refused"); // the names the message gives; empty: accepted
        QTest::newRow("quotes group words")
            << "--match-filter \"like_count > 10\" --retries 3"
            << QStringList{"--match-filter", "like_count > 10", "--retries", "3"} << "";
        // The text is split into words but never given to a shell: the semicolon, the tilde and
        // `$HOME` stay ordinary characters.
        QTest::newRow("single quotes, no shell")
            << "--user-agent 'a; rm -rf ~' --referer $HOME"
            << QStringList{"--user-agent", "a; rm -rf ~", "--referer", "$HOME"} << "";
        // A backslash protects a following blank or quote, and is kept before other characters, so
        // a Windows path survives: C:\x\y stays as typed. A pair of quotes with nothing inside is
        // still a word, an empty one.
        QTest::newRow("escapes and an empty word")
            << "--output-na-placeholder \"\" --user-agent a\\ b\\\" --referer C:\\x\\y"
            << QStringList{"--output-na-placeholder", "", "--user-agent", "a b\"", "--referer", "C:\\x\\y"}
            << "";
        // Splitting leaves `-fbest` in one piece; taking the value off its letter happens later,
        // when the arguments are made.
        QTest::newRow("format value is not an option")
            << "-fbest -S res" << QStringList{"-fbest", "-S", "res"} << "";
        QTest::newRow("empty") << "   " << QStringList{} << "";
        // Names are listed in the order typed. The values "x" and "y" belong to refused options
        // and are not listed.
        QTest::newRow("what Vexlo reads back")
            << "--print x --progress-template y --quiet --no-progress --simulate"
            << QStringList{"--print",       "x",         "--progress-template", "y", "--quiet",
                           "--no-progress", "--simulate"}
            << "--print, --progress-template, --quiet, --no-progress, --simulate";
        QTest::newRow("where files go")
            << "-o x --output=y -P z --paths w"
            << QStringList{"-o", "x", "--output=y", "-P", "z", "--paths", "w"} << "-o, --output, -P, --paths";
        QTest::newRow("from elsewhere")
            << "--exec x -a f --batch-file f --config-locations c --load-info-json j"
            << QStringList{"--exec",           "x", "-a", "f", "--batch-file", "f", "--config-locations", "c",
                           "--load-info-json", "j"}
            << "--exec, -a, --batch-file, --config-locations, --load-info-json";
        // In a group of letters only the refused one is named: `-xq` reports `-q`. Shortened names
        // appear as the user typed them, so they can be found again in the text.
        QTest::newRow("short forms together and shortened long ones")
            << "-xq --exe=x --outp y -- z" << QStringList{"-xq", "--exe=x", "--outp", "y", "--", "z"}
            << "-q, --exe, --outp, --";
    }
    void extra_options() {
        QFETCH(QString, text);
        QFETCH(QStringList, split);
        QFETCH(QString, refused);
        // The split is compared for refused texts as well, since splitting passes no judgement on
        // the words.
        QCOMPARE(split_extra_options(text), split);
        const QString problem = extra_options_problem(text);
        if (refused.isEmpty())
            QCOMPARE(problem, QString());
        else
            QVERIFY2(problem.startsWith("These options cannot be used here: " + refused + ". "),
                     qPrintable(problem));
    }

    // Only options known to be harmless pass, read the way yt-dlp's option parser reads them:
    // whole long names, unambiguous beginnings (aliases of one option counting as one), "=" forms,
    // one-letter options together, and a value taken whatever it starts with. Any other word
    // starting with "-" is refused and named.
    void extra_option_rules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refused");       // the names the message gives; empty: accepted
        QTest::addColumn<QString>("strays");        // the words named as no option at all
        QTest::addColumn<QStringList>("arguments"); // handed to yt-dlp; none when refused
        // These three helpers fill the columns a kind of row leaves empty. One refused option
        // empties the whole argument list, including options that would have been accepted alone.
        const auto refused = [](const char* name, const QString& text, const QString& names) {
            QTest::newRow(name) << text << names << QString() << QStringList{};
        };
        const auto stray = [](const char* name, const QString& text, const QString& names,
                              const QString& words) {
            QTest::newRow(name) << text << names << words << QStringList{};
        };
        const auto accepted = [](const char* name, const QString& text, const QStringList& arguments) {
            QTest::newRow(name) << text << QString() << QString() << arguments;
        };

        // Writing outside the download folder.
        refused("an alias wrapping an output", "--alias evil \"--output /elsewhere/%(id)s.%(ext)s\" --evil",
                "--alias, --output /elsewhere/%(id)s.%(ext)s, --evil");
        // The quotes make this one word with a blank inside, and it matches no option name. It is
        // refused because it starts with a dash, and the message repeats it in full.
        refused("a space inside a long option", "\"--paths x\"", "--paths x");
        // A leading blank does not hide the dash, and it is kept in the message.
        refused("a space before a short option", "\" -o x\"", " -o x");
        refused("a space after an accepted option", "\"--no-mtime \"", "--no-mtime ");
        // Each name is listed once: the `-o` found again inside `-xo` adds nothing, while
        // `--paths` and `--out` are listed beside the letters because they were typed differently.
        refused("output and paths in every form", "-o x -P y --paths=z --out w -xo v",
                "-o, -P, --paths, --out");
        refused("other files written elsewhere",
                "--print-to-file x /tmp/y --cache-dir /tmp --split-chapters --write-pages",
                "--print-to-file, --cache-dir, --split-chapters, --write-pages");
        // Only a bare file name is accepted for the archive, so that it lands in the download
        // folder. An absolute path, a step upwards and a home path are each refused.
        refused("an archive with a path",
                "--download-archive /tmp/a.txt --download-archive=../a.txt --download-a ~/a.txt",
                "--download-archive, --download-a");
        refused("an archive named by a variable", "--download-archive '$HOME'", "--download-archive");
        // Running a program.
        refused("a downloader and ffmpeg from elsewhere",
                "--downloader /some/folder/curl --external-downloader curl --ffmpeg-location /some/folder",
                "--downloader, --external-downloader, --ffmpeg-location");
        refused("their shortened and other names", "--ffmpeg-l /x --avconv-location /x --downloader-args x",
                "--ffmpeg-l, --avconv-location, --downloader-args");
        refused("post-processor arguments",
                "--postprocessor-args \"Metadata+ffmpeg_o:-map 0 /elsewhere/x.mp4 -y\" --ppa x",
                "--postprocessor-args, --ppa");
        refused("commands and plugins", "--exec x --netrc-cmd x --plugin-dirs x --use-postprocessor x",
                "--exec, --netrc-cmd, --plugin-dirs, --use-postprocessor");
        // A file of the user's rewritten.
        refused(
            "cookies in every form",
            "--cookies=/home/u/cookies.txt --cookies /home/u/c.txt --cook=/x --cookies-from-browser firefox",
            "--cookies, --cook, --cookies-from-browser");
        // What Vexlo reads back.
        refused("a longer name beginning with a refused one", "--print-json", "--print-json");
        // Beginnings are looked up among the refused names too, so shortening a name does not get
        // it past the check.
        refused("a beginning of that longer name", "--print-j", "--print-j");
        refused("printing and dumping", "--print x -O y -j -J --dump-json --dump-pages --get-url",
                "--print, -O, -j, -J, --dump-json, --dump-pages, --get-url");
        refused("output lines",
                "--quiet -q --verbose -v --newline --no-progress --progress-template x --simulate",
                "--quiet, -q, --verbose, -v, --newline, --no-progress, --progress-template, --simulate");
        refused("names, playlists and errors",
                "--no-windows-filenames --yes-playlist -i --compat-options all",
                "--no-windows-filenames, --yes-playlist, -i, --compat-options");
        // Settings and links from elsewhere.
        refused("settings from elsewhere",
                "--config-locations c -a f --load-info-json j --extractor-args x --sponsorblock-api u",
                "--config-locations, -a, --load-info-json, --extractor-args, --sponsorblock-api");
        // Words after `--` are not exempt: the lone dash behind it is still looked at and named.
        refused("the end of the options and a lone dash", "-- -", "--, -");
        // Read as yt-dlp reads them.
        refused("a beginning of several options", "--form best --no-c", "--form, --no-c");
        // A group is read letter by letter. `x`, `k` and `4` take no value, so reading goes on to
        // the refused letter at the end.
        refused("a letter refused after accepted ones", "-xkq -x4v", "-q, -v");
        refused("options yt-dlp does not have", "--evil -Z", "--evil, -Z");
        // Both options are accepted in their plain form. The added value is the reason for
        // refusal, yet the message gives only the name.
        refused("a value given to an option without one", "--no-mtime=1 --embed-subs=x",
                "--no-mtime, --embed-subs");
        // Nothing follows `--format`, so it has no value. Left in place it would take the next
        // argument of the command, the `--` before the URL, as its value.
        refused("an option missing its value", "--no-mtime --format", "--format");
        // `x` takes no value and is passed over; `r` needs one and finds neither further letters
        // nor a next word.
        refused("a letter missing its value", "-xr", "-r");
        // These options are acceptable with ordinary values, several of them in rows below. Here
        // the value decides: each is a path or contains one, such as the blank and slash in '3
        // /x'.
        refused("values that are paths",
                "--audio-format ../../x --merge-output-format=/tmp/x --retries '3 /x' --proxy file:///x "
                "--source-address /x",
                "--audio-format, --merge-output-format, --retries, --proxy, --source-address");

        accepted("whole names", "--format best --no-mtime --max-downloads 1",
                 {"--format", "best", "--no-mtime", "--max-downloads", "1"});
        // The full name is handed on, so the meaning does not depend on which other options a
        // yt-dlp release has that start the same way.
        accepted("beginnings, handed on whole", "--merge mkv --embed-th --no-mt",
                 {"--merge-output-format", "mkv", "--embed-thumbnail", "--no-mtime"});
        // `--write-s` fits both `--write-subs` and `--write-srt`, and `--rate` fits
        // `--rate-limit`, another name of `--limit-rate`. As the names mean one option, the
        // beginning is not ambiguous, and the main name is passed.
        accepted("a beginning of aliases of one option", "--write-s --rate 50K",
                 {"--write-subs", "--limit-rate", "50K"});
        // A value behind "=" becomes an argument of its own. With nothing after the sign the value
        // is an empty string, which must be kept: to yt-dlp an empty proxy means a direct
        // connection.
        accepted("= forms", "--limit-rate=50K --sub-langs=en,de --proxy=",
                 {"--limit-rate", "50K", "--sub-langs", "en,de", "--proxy", ""});
        accepted("letters together", "-xk -4", {"-x", "-k", "-4"});
        accepted("a letter's value in its word", "-xfbest -S+res:720",
                 {"-x", "-f", "best", "-S", "+res:720"});
        // `f` ends its group, so it takes the next word whatever that is. `--exec` is a format
        // value here, not an option, and yt-dlp will read the pair the same way.
        accepted("a letter's value taken from the next word", "-xf --exec", {"-x", "-f", "--exec"});
        accepted("a long option's value taken whatever it starts with",
                 "--format -o --user-agent '--exec x' --match-filter=--cookies",
                 {"--format", "-o", "--user-agent", "--exec x", "--match-filter", "--cookies"});
        // The name is joined to the folder passed to the function. Its blank needs no quoting any
        // more, because the path is one element of the list.
        accepted("an archive in the download folder",
                 "--download-arch archive.txt --download-archive='my list'",
                 {"--download-archive", "/home/u/Videos/archive.txt", "--download-archive",
                  "/home/u/Videos/my list"});
        accepted("network and geo settings",
                 "--proxy socks5://127.0.0.1:9050 --socket-timeout 10 --source-address 192.168.1.2 -6 "
                 "--geo-bypass-country US --geo-bypass-ip-block 10.0.0.0/8",
                 {"--proxy", "socks5://127.0.0.1:9050", "--socket-timeout", "10", "--source-address",
                  "192.168.1.2", "-6", "--geo-bypass-country", "US", "--geo-bypass-ip-block", "10.0.0.0/8"});
        accepted(
            "containers, SponsorBlock and retries",
            "--remux-video 'webm>mkv/mp4' --sponsorblock-mark all,-preview --retry-sleep fragment:exp=1:20 "
            "-R infinite -N 4",
            {"--remux-video", "webm>mkv/mp4", "--sponsorblock-mark", "all,-preview", "--retry-sleep",
             "fragment:exp=1:20", "-R", "infinite", "-N", "4"});

        // A word that is neither an option nor an option's value: yt-dlp would download it as one
        // more link, into this job. Words after a refused option may be its values and are not
        // named again.
        stray("a second link", "--no-mtime https://youtu.be/x", "",
              "https://youtu.be/x is not a yt-dlp option");
        // With no option before it the link cannot be a value, so it is reported even as the first
        // word.
        stray("a link first", "https://example.com/v --max-downloads 1", "",
              "https://example.com/v is not a yt-dlp option");
        // Neither `--embed-metadata` nor `-x` takes a value, so both words are left over. With
        // more than one word the sentence changes to the plural.
        stray("a word after an option without a value", "--embed-metadata yes -x 5", "",
              "yes, 5 are not yt-dlp options");
        stray("a second value", "--retries 3 4", "", "4 is not a yt-dlp option");
        stray("a value after a letter without one", "-x mp3", "", "mp3 is not a yt-dlp option");
        stray("a variable", "--user-agent x $HOME", "", "$HOME is not a yt-dlp option");
        // The first link follows `-o x` and may belong to that refused option, so it is not named.
        // `--no-mtime` is accepted and takes no value, which ends the doubt, and the link after it
        // is reported.
        stray("beside a refused option", "-o x https://youtu.be/y --no-mtime https://youtu.be/z", "-o",
              "https://youtu.be/z is not a yt-dlp option");
    }
    void extra_option_rules() {
        QFETCH(QString, text);
        QFETCH(QString, refused);
        QFETCH(QString, strays);
        QFETCH(QStringList, arguments);
        // The complete message is rebuilt here, up to two sentences joined by a blank. Any change
        // to its wording in the program has to be repeated in these strings.
        QStringList sentences;
        if (!refused.isEmpty())
            sentences << "These options cannot be used here: " + refused +
                             ". They change where files go or what Vexlo reads back from yt-dlp, or "
                             "bring in commands, links or settings from elsewhere.";
        if (!strays.isEmpty())
            sentences << strays + "; put links into the URL box.";
        QCOMPARE(extra_options_problem(text), sentences.join(' '));
        // Run for refused rows too, where the list must be empty: the arguments are withheld by
        // the function itself and do not depend on the caller looking at the message first.
        QCOMPARE(extra_options_arguments(text, engine_path("/home/u/Videos")), engine_paths(arguments, 0));
    }

    // The three notations and their limits. A time that cannot be read gives no value, which the
    // test turns into -1; no valid time is negative, so the two cannot be confused.
    void part_time_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds"); // -1: refused
        QTest::newRow("seconds") << "125" << 125;
        QTest::newRow("m:ss") << "2:05" << 125;
        // The leading number has no upper limit: 75 minutes are 75 * 60 = 4500 seconds.
        QTest::newRow("minutes past an hour") << "75:00" << 4500;
        QTest::newRow("h:mm:ss") << " 1:02:03 " << 3723;
        // Seconds behind a colon must stay below 60, while a bare number such as 125 may be
        // larger.
        QTest::newRow("seconds past 59") << "1:60" << -1;
        QTest::newRow("words") << "two" << -1;
        QTest::newRow("negative") << "-5" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("fraction") << "1.5" << -1;
    }
    void part_time() {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        QCOMPARE(parse_part_time(text).value_or(-1), seconds);
    }

    void part_check_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("length"); // -1: the preview does not know it
        QTest::addColumn<QString>("problem");
        QTest::newRow("inside") << "0:02"
                                << "0:05" << 10 << "";
        // The end may equal the length, since it marks where the part stops.
        QTest::newRow("up to the end") << "5"
                                       << "0:10" << 10 << "";
        // Without a known length there is no upper limit, and only the order of the two times can
        // be checked.
        QTest::newRow("length unknown") << "0:05"
                                        << "999999" << -1 << "";
        // Both times lie beyond the video, and the start is the one reported.
        QTest::newRow("starts after the end")
            << "0:20"
            << "0:30" << 10 << "The video is 0:10 long: the part must start before 0:10.";
        // A start equal to the length is refused, as nothing would be left to download; for the
        // end the same value is fine.
        QTest::newRow("starts at the end")
            << "10"
            << "12" << 10 << "The video is 0:10 long: the part must start before 0:10.";
        QTest::newRow("ends after the end")
            << "0:05"
            << "999999" << 10 << "The video is 0:10 long: the end time can be 0:10 at most.";
        QTest::newRow("end before start") << "9"
                                          << "3" << 10 << "The end time must come after the start time.";
        QTest::newRow("no start") << "soon"
                                  << "3" << 10 << "Start time: write it as h:mm:ss, m:ss or seconds.";
    }
    void part_check() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, length);
        QFETCH(QString, problem);
        const PartCheck check =
            check_video_part(start, end, length < 0 ? std::nullopt : std::optional<int>(length));
        QCOMPARE(check.problem, problem);
        // A part is set exactly when there is no problem, so a caller can rely on either one.
        QCOMPARE(check.part.is_set(), problem.isEmpty());
        // Reading the optional times directly is allowed here because a check without a problem
        // means both could be parsed.
        if (problem.isEmpty())
            QCOMPARE(check.part, (VideoPart{*parse_part_time(start), *parse_part_time(end)}));
    }
};

// Supplies main() with a QCoreApplication, so the tests need no display. The include below is
// needed because the class with Q_OBJECT is declared in a source file: its generated code has to
// be compiled together with it.
QTEST_GUILESS_MAIN(TestDownloadChoices)
#include "test_download_choices.moc"
