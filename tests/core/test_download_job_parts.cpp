/*
 * Feeds fixed text and file names to the static helpers of YtDlpController and to the OutputClaims
 * registry, and compares what comes back. The data follows one download: the yt-dlp command is
 * built, its progress lines are read, a reported path is checked against the download folder, and
 * a search of that folder finds the saved file by id or extension. Tests that touch the disk build
 * a fresh temporary folder for each run, so their rows don't depend on each other. The claims test
 * works on one shared instance, so it has to release each id it claims.
 */
#include "fixtures.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/output_claims.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// In a yt-dlp selector, "/" separates alternatives that are tried from left to right. Here they
// are an mp4 video with m4a audio up to 720 lines, then such a pair in any container, then a
// single file up to 720, and last "best" with no height limit, so a link without a small enough
// format still downloads.
const QString SELECTOR_720 = "bv*[height<=720][ext=mp4]+ba[ext=m4a]/bv*[height<=720]+ba/b[height<=720]/best";
// "download:" tells yt-dlp which template this is and isn't printed. The j fields come out as
// JSON, so the quotes and bars of a file name stay inside a quoted string, while the s fields are
// plain text. The lines in progress_line_data() hold just the five s fields after the marker,
// without the token and the two names.
const QString PROGRESS_TEMPLATE =
    "download:QVS_PROGRESS|5eed|%(progress.tmpfilename)j|%(progress.filename)j|%(progress._percent_str)s|"
    "%(progress._downloaded_bytes_str)s|"
    "%(progress._total_bytes_str)s|%(progress._eta_str)s|%(progress._speed_str)s";

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data", and QFETCH reads
// the columns by name. A failed QCOMPARE or QVERIFY leaves the function at once, so later checks
// for that row don't run.
class TestDownloadJobParts : public QObject {
    Q_OBJECT

private slots:
    // The tail is compared as an ordered list: rate limit first, then the format or audio options,
    // then "--" and the link. The output value has its own column because it changes with the
    // folder.
    void command_data() {
        QTest::addColumn<QString>("file_mode");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("speed_limit");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("tail"); // everything after "-o" and its value
        QTest::addColumn<QString>("output");

        const QString url = "https://youtu.be/abc";
        // ".180B" cuts the title to 180 bytes, not characters, which leaves room for the id and
        // the extension within the usual limit of 255 bytes for a file name. The id in square
        // brackets is the form that saved_file_search() looks for.
        const QString out = "/home/u/Videos/%(title).180B [%(id)s].%(ext)s";
        QTest::newRow("360p") << "MP4 Video"
                              << "360p"
                              << ""
                              << "/home/u/Videos" << url
                              << QStringList{"-f",
                                             "bv*[height<=360][ext=mp4]+ba[ext=m4a]/bv*[height<=360]+ba/"
                                             "b[height<=360]/best",
                                             "--", url}
                              << out;
        QTest::newRow("720p") << "MP4 Video"
                              << "720p"
                              << ""
                              << "/home/u/Videos" << url << QStringList{"-f", SELECTOR_720, "--", url} << out;
        // The limit is passed on as written, ahead of the format. In the rows with an empty limit,
        // "--limit-rate" is left out altogether rather than given an empty value.
        QTest::newRow("1080p capped")
            << "MP4 Video"
            << "1080p"
            << "250K"
            << "/home/u/Videos" << url
            << QStringList{"--limit-rate",
                           "250K",
                           "-f",
                           "bv*[height<=1080][ext=mp4]+ba[ext=m4a]/bv*[height<=1080]+ba/"
                           "b[height<=1080]/best",
                           "--",
                           url}
            << out;
        // With no height to filter on, the selector loses its [height<=N] parts and ends in "b",
        // the best single file.
        QTest::newRow("best") << "MP4 Video"
                              << "Best available"
                              << ""
                              << "/home/u/Videos" << url
                              << QStringList{"-f", "bv*[ext=mp4]+ba[ext=m4a]/bv*+ba/b", "--", url} << out;
        QTest::newRow("best capped") << "MP4 Video"
                                     << "Best available"
                                     << "6250K"
                                     << "/home/u/Videos" << url
                                     << QStringList{"--limit-rate", "6250K",
                                                    "-f",           "bv*[ext=mp4]+ba[ext=m4a]/bv*+ba/b",
                                                    "--",           url}
                                     << out;
        // Audio mode passes no "-f" at all, so 720p leaves no trace in the command. For yt-dlp,
        // audio quality 0 is the best and 10 the worst.
        QTest::newRow("mp3 ignores resolution")
            << "MP3 Audio"
            << "720p"
            << ""
            << "/home/u/Videos" << url
            << QStringList{"-x", "--audio-format", "mp3", "--audio-quality", "0", "--", url} << out;
        QTest::newRow("mp3 capped")
            << "MP3 Audio"
            << "Best available"
            << "500K"
            << "/home/u/Videos" << url
            << QStringList{"--limit-rate", "500K", "-x", "--audio-format", "mp3", "--audio-quality", "0",
                           "--",           url}
            << out;
        // yt-dlp reads whatever follows "--" as a link. Without it, this text would be taken as
        // the --exec option and its command would run, so "--" must stay directly before the link.
        QTest::newRow("link that looks like an option stays behind --")
            << "MP4 Video"
            << "720p"
            << ""
            << "/home/u/Videos"
            << "--exec=touch x" << QStringList{"-f", SELECTOR_720, "--", "--exec=touch x"} << out;
        // A "%" starts a field in an output template, so one in the folder has to be doubled:
        // "100%(id)s" becomes "100%%(id)s", which yt-dlp turns back into a folder named
        // "100%(id)s". Left single, it would be replaced by the video's id. The fields of the file
        // name after the folder must keep their single "%".
        QTest::newRow("percent in folder name is literal")
            << "MP4 Video"
            << "720p"
            << ""
            << "/tmp/100%(id)s" << url << QStringList{"-f", SELECTOR_720, "--", url}
            << "/tmp/100%%(id)s/%(title).180B [%(id)s].%(ext)s";
    }
    void command() {
        QFETCH(QString, file_mode);
        QFETCH(QString, resolution);
        QFETCH(QString, speed_limit);
        QFETCH(QString, destination);
        QFETCH(QString, url);
        QFETCH(QStringList, tail);
        QFETCH(QString, output);
        EngineTools tools;
        tools.engine_dir = engine_path("/opt/engine");
        tools.yt_dlp = "/opt/engine/yt-dlp";
        // The values are matched by position. The first five are all QStrings, so swapping two of
        // them would still compile and show up only as a wrong command.
        const DownloadRequest request{url,   destination, file_mode, resolution, speed_limit,
                                      "abc", {},          {},        {}};
        // --ignore-config keeps a user's own yt-dlp settings from changing the run. --print makes
        // yt-dlp quiet, so --progress is needed to get progress lines at all, and --newline puts
        // each on a line of its own instead of overwriting the last. Each --print names its stage
        // before the colon: "video" and "before_dl" report before the download starts,
        // "after_move" once the file has its final path.
        const QStringList expected =
            QStringList{
                "/opt/engine/yt-dlp",
                "--ignore-config",
                "--no-playlist",
                "--windows-filenames",
                "--newline",
                "--progress",
                "--ffmpeg-location",
                "/opt/engine",
                "--progress-template",
                PROGRESS_TEMPLATE,
                "--print",
                "after_move:QVS_FILE|5eed|%(filepath)j",
                "--print",
                "video:QVS_NAME|5eed|[%(filename)j,%(format_id)j,%(requested_formats.:.ext)j,%(requested_"
                "subtitles)j]",
                "--print",
                "before_dl:QVS_WROTE|5eed|[%(requested_subtitles.:.filepath)j,%(thumbnails.:.filepath)j]",
                "-o",
                output} +
            tail;
        // Every marker line carries the run's token.
        QCOMPARE(YtDlpController::_build_download_command(tools, request, "5eed"), engine_paths(expected));
    }

    // The fields of a line are percent, downloaded, total, eta and speed, in that order. In rows
    // where is_progress is false, the last two columns are placeholders, because progress_line()
    // returns before reading them.
    void progress_line_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("is_progress");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QStringList>("texts"); // downloaded, total, eta, speed

        QTest::newRow("padded fields")
            << "QVS_PROGRESS|  45.3%|  12.00MiB|  100.00MiB|  00:35|  1.20MiB/s" << true << 45.3
            << QStringList{"12.00MiB", "100.00MiB", "00:35", "1.20MiB/s"};
        // The bars of an empty field still count, so "||" gives a total of "--" and the eta stays
        // 00:09 instead of moving one place to the left.
        QTest::newRow("empty total") << "QVS_PROGRESS|10.0%|1.00MiB||00:09|1.00MiB/s" << true << 10.0
                                     << QStringList{"1.00MiB", "--", "00:09", "1.00MiB/s"};
        QTest::newRow("blank total") << "QVS_PROGRESS|10.0%|1.00MiB|     |00:09|1.00MiB/s" << true << 10.0
                                     << QStringList{"1.00MiB", "--", "00:09", "1.00MiB/s"};
        QTest::newRow("over 100") << "QVS_PROGRESS|150%|1.00KiB|2.00KiB|00:03|4.00KiB/s" << true << 100.0
                                  << QStringList{"1.00KiB", "2.00KiB", "00:03", "4.00KiB/s"};
        // A percent without a number doesn't make the line invalid: it counts as 0.0 and the other
        // four fields are still used.
        QTest::newRow("percent N/A") << "QVS_PROGRESS|N/A|1.00KiB|2.00KiB|00:03|4.00KiB/s" << true << 0.0
                                     << QStringList{"1.00KiB", "2.00KiB", "00:03", "4.00KiB/s"};
        // What Debian's yt-dlp 2023.03.04 prints: a line before size and speed are known, a stream without
        // Content-Length, and the closing line with NA fields.
        QTest::newRow("nothing known yet")
            << "QVS_PROGRESS|  N/A%|   1.00KiB|       N/A|Unknown| Unknown B/s" << true << 0.0
            << QStringList{"1.00KiB", "N/A", "Unknown", "Unknown B/s"};
        QTest::newRow("no content length")
            << "QVS_PROGRESS| 50.0%|   809.00B|       N/A|00:00| 149.44KiB/s" << true << 50.0
            << QStringList{"809.00B", "N/A", "00:00", "149.44KiB/s"};
        QTest::newRow("closing NA line") << "QVS_PROGRESS|100.0%|NA| 146.48KiB|NA|49.90KiB/s" << true << 100.0
                                         << QStringList{"NA", "146.48KiB", "NA", "49.90KiB/s"};
        // Extra bars neither reject the line nor shift the first four fields. What is left for the
        // speed, "1|2 |3", doesn't have the shape of a speed, so it shows as "--".
        QTest::newRow("speed holding bars") << "QVS_PROGRESS| 5.0%|1KiB|2KiB|00:01|1|2 |3" << true << 5.0
                                            << QStringList{"1KiB", "2KiB", "00:01", "--"};
        QTest::newRow("empty speed") << "QVS_PROGRESS|5%|1B|2B|00:01|" << true << 5.0
                                     << QStringList{"1B", "2B", "00:01", "--"};
        // Fields in none of yt-dlp's shapes show as "--"; control and reordering characters go.
        QTest::newRow("words in every field")
            << "QVS_PROGRESS|5%|a|b|c|d" << true << 5.0 << QStringList{"--", "--", "--", "--"};
        QTest::newRow("negative percent and size") << "QVS_PROGRESS|-50%|-5 B|-1.00KiB|00:01|-2.00KiB/s"
                                                   << true << 0.0 << QStringList{"--", "--", "00:01", "--"};
        QTest::newRow("not a number") << "QVS_PROGRESS|NaN%|NaN|nan KiB|NaN|NaN/s" << true << 0.0
                                      << QStringList{"--", "--", "--", "--"};
        // A clock has at most three groups, and this one has four. The next two rows set the other
        // bounds: 75 is too large for a last group, while hours may run past two digits, as in
        // 123:45:06.
        QTest::newRow("clock past its hours")
            << "QVS_PROGRESS|5%|1.00KiB|2.00KiB|99:99:99:99|1.00KiB/s" << true << 5.0
            << QStringList{"1.00KiB", "2.00KiB", "--", "1.00KiB/s"};
        QTest::newRow("minutes past 59") << "QVS_PROGRESS|5%|1.00KiB|2.00KiB|00:75|1.00KiB/s" << true << 5.0
                                         << QStringList{"1.00KiB", "2.00KiB", "--", "1.00KiB/s"};
        QTest::newRow("long hours") << "QVS_PROGRESS|5%|1.00KiB|2.00KiB|123:45:06|1.00KiB/s" << true << 5.0
                                    << QStringList{"1.00KiB", "2.00KiB", "123:45:06", "1.00KiB/s"};
        QTest::newRow("unknown clock") << "QVS_PROGRESS|5%|1.00KiB|N/A|--:--:--|1.00KiB/s" << true << 5.0
                                       << QStringList{"1.00KiB", "N/A", "--", "1.00KiB/s"};
        // The unwanted characters are taken out before the shape is checked, so "1.00", U+202E,
        // "KiB" passes as 1.00KiB. In these literals a hex escape takes in each hex digit that
        // follows it, so \x1b and \x07 must be followed by something else, here a bar.
        QTest::newRow("controls and overrides")
            << QString("QVS_PROGRESS|5%|1.00") + QChar(0x202e) + "KiB|2.00KiB\x1b|00:01\x07|1.00KiB/s" +
                   QChar(0x2066)
            << true << 5.0 << QStringList{"1.00KiB", "2.00KiB", "00:01", "1.00KiB/s"};
        // Only the escape character itself is removed. That leaves "1.00[31mKiB", which is no
        // size, so the field becomes "--" and the other fields are kept.
        QTest::newRow("escape in a size") << "QVS_PROGRESS|5%|1.00\x1b[31mKiB|2.00KiB|00:01|1.00KiB/s" << true
                                          << 5.0 << QStringList{"--", "2.00KiB", "00:01", "1.00KiB/s"};
        // Four bars give four fields, one short of the five needed. The "empty speed" row above
        // has its fifth bar and is accepted, so it is the bar that counts and not the text after
        // it.
        QTest::newRow("four bars is no progress")
            << "QVS_PROGRESS|50%|1|2|3" << false << 0.0 << QStringList{};
        QTest::newRow("marker only") << "QVS_PROGRESS|" << false << 0.0 << QStringList{};
        // The marker counts only at the very start of a line, even when the right number of fields
        // follows it.
        QTest::newRow("marker inside a line")
            << "[info] QVS_PROGRESS|1|2|3|4|5" << false << 0.0 << QStringList{};
        QTest::newRow("file marker") << "QVS_FILE|/a|b|c|d|e" << false << 0.0 << QStringList{};
    }
    void progress_line() {
        QFETCH(QString, line);
        QFETCH(bool, is_progress);
        QFETCH(double, percent);
        QFETCH(QStringList, texts);
        const auto parsed = YtDlpController::_parse_progress_line(line);
        QCOMPARE(parsed.has_value(), is_progress);
        // Rows that expect no progress end here, since an empty optional must not be dereferenced.
        if (!parsed)
            return;
        // QCOMPARE allows doubles a small relative error, but next to 0.0 that leaves no room at
        // all, so the rows expecting 0.0 need an exact zero.
        QCOMPARE(parsed->progress, percent);
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into separate macro arguments.
        QCOMPARE((QStringList{parsed->downloaded, parsed->total, parsed->eta, parsed->speed}), texts);
    }

    // The result is the first number in the text, held between 0 and 100. Text without a number
    // gives 0.0, so a caller gets a usable value in each of these cases.
    void percent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("plain") << "45.3%" << 45.3;
        QTest::newRow("padded") << "   7%" << 7.0;
        QTest::newRow("whole hundred") << "100.0%" << 100.0;
        QTest::newRow("above range") << "150%" << 100.0;
        // The minus sign must count. If it were skipped, "-5.5%" would read as 5.5, and "-100%" in
        // the next row as a finished download.
        QTest::newRow("negative is no percent") << "-5.5%" << 0.0;
        QTest::newRow("negative hundred") << "-100%" << 0.0;
        // NaN compares false with both ends of a range, so limiting the value to 0 to 100 by
        // comparisons alone could let it through.
        QTest::newRow("NaN") << "NaN%" << 0.0;
        QTest::newRow("minus NaN") << "-nan%" << 0.0;
        QTest::newRow("N/A") << "N/A" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("null") << QString() << 0.0;
        // Reading stops at the second dot, so "12.5.6" gives 12.5. In the next row a dot without
        // digits after it is dropped, and "3.%" gives 3.
        QTest::newRow("first number only") << "12.5.6" << 12.5;
        QTest::newRow("dot without digits") << "3.%" << 3.0;
        QTest::newRow("text around") << "about 3.25 percent, 90" << 3.25;
    }
    void percent() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(YtDlpController::sanitize_percent(text), expected);
    }

    // The search has two steps. A name holding the id in square brackets wins whatever its
    // extension, the newest one if there are several. Otherwise the newest file with the extension
    // of the chosen mode is taken, in upper or lower case. If neither step finds a file, the
    // result is empty.
    void saved_file_search_data() {
        QTest::addColumn<QStringList>("files"); // oldest first, one minute apart
        QTest::addColumn<QString>("file_mode");
        QTest::addColumn<QString>("video_id");
        QTest::addColumn<QString>("expected");

        QTest::newRow("id before extension") << QStringList{"My song [abc].webm", "Other.mp4"} << "MP4 Video"
                                             << "abc"
                                             << "My song [abc].webm";
        QTest::newRow("id in any case, newest")
            << QStringList{"a [ABC].mp4", "b [abc].mkv", "c.mp4"} << "MP4 Video"
            << "abc"
            << "b [abc].mkv";
        // Read as a pattern, "a.c" would also match "[abc]", and the newer "Song [abc].mp4" would
        // win. The older file is expected, which shows that the dot is matched literally.
        QTest::newRow("id as plain text")
            << QStringList{"Live [x] [a.c].mp4", "Song [abc].mp4", "z.mp4"} << "MP4 Video"
            << "a.c"
            << "Live [x] [a.c].mp4";
        // Neither "abc.mp4" nor "[abcd]" contains "[abc]", so the id finds nothing and the only
        // .mp3 file is taken for the audio mode.
        QTest::newRow("id needs its brackets")
            << QStringList{"abc.mp4", "x [abcd].mp4", "older.mp3"} << "MP3 Audio"
            << "abc"
            << "older.mp3";
        QTest::newRow("unmatched id falls back") << QStringList{"a.mp4", "b.MP4"} << "MP4 Video"
                                                 << "zzz"
                                                 << "b.MP4";
        QTest::newRow("newest mp4") << QStringList{"a.mp4", "b.MP4", "c.mp3"} << "MP4 Video"
                                    << ""
                                    << "b.MP4";
        QTest::newRow("newest mp3") << QStringList{"song.mp3", "clip.mp4"} << "MP3 Audio"
                                    << ""
                                    << "song.mp3";
        // "a.mp4.part" is an unfinished download and "b.mp4x" merely starts its extension alike,
        // so the text ".mp4" inside a name isn't enough.
        QTest::newRow("extension at the end only") << QStringList{"a.mp4.part", "b.mp4x"} << "MP4 Video"
                                                   << ""
                                                   << "";
        QTest::newRow("nothing fits") << QStringList{"notes.txt"} << "MP4 Video"
                                      << "abc"
                                      << "";
    }
    void saved_file_search() {
        QFETCH(QStringList, files);
        QFETCH(QString, file_mode);
        QFETCH(QString, video_id);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Written newest first, so that the listing order cannot stand in for the age.
        const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
        // The index sets the age, whatever the order of writing: files[0] is dated one hour ago,
        // files[1] one minute later, and so on. Whole minutes keep the times distinct on file
        // systems that store them coarsely.
        for (qsizetype i = files.size() - 1; i >= 0; --i) {
            const QString path = dir.filePath(files[i]);
            write_all(path, "x");
            QFile file(path);
            // setFileTime() works only on an open file, so the file is opened again after
            // write_all().
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(base.addSecs(60 * i), QFileDevice::FileModificationTime));
        }
        const QString found = YtDlpController::_guess_download_path(dir.path(), file_mode, video_id);
        // A null and an empty QString compare equal, so this can't tell which of the two came back
        // for "nothing found".
        QCOMPARE(found, expected.isEmpty() ? QString() : QDir::toNativeSeparators(dir.filePath(expected)));
    }

    // A file marker counts only for a file inside the download folder, with "..", links and
    // relative names worked out first; anywhere else it names nothing.
    void marker_paths_data() {
        // Rows that need a link must have "link" in their name, because marker_paths() skips rows
        // on Windows by that word.
        QTest::addColumn<QString>("folder"); // relative to the test's folder
        QTest::addColumn<QString>("marker"); // "{t}" stands for the test's folder
        QTest::addColumn<QString>("taken");  // relative to the test's folder; empty: ignored
        QTest::newRow("inside") << "dl"
                                << "{t}/dl/a.mp4"
                                << "dl/a.mp4";
        // The file doesn't exist, so the check can't depend on resolving the whole path on disk: a
        // name that is still to be written inside the folder has to be accepted.
        QTest::newRow("inside, not there yet") << "dl"
                                               << "{t}/dl/new.mp4"
                                               << "dl/new.mp4";
        QTest::newRow("in a subfolder") << "dl"
                                        << "{t}/dl/sub/b.mp4"
                                        << "dl/sub/b.mp4";
        QTest::newRow("relative") << "dl"
                                  << "a.mp4"
                                  << "dl/a.mp4";
        QTest::newRow("dot-dot staying inside") << "dl"
                                                << "{t}/dl/sub/../a.mp4"
                                                << "dl/a.mp4";
        // As plain text this path starts with the download folder, so comparing beginnings is not
        // enough until ".." has been worked out.
        QTest::newRow("dot-dot out") << "dl"
                                     << "{t}/dl/../elsewhere/x.mp4"
                                     << "";
        QTest::newRow("relative dot-dot out") << "dl"
                                              << "../elsewhere/x.mp4"
                                              << "";
        QTest::newRow("through a linked folder out") << "dl"
                                                     << "{t}/dl/out/x.mp4"
                                                     << "";
        QTest::newRow("a linked file out") << "dl"
                                           << "{t}/dl/linked.mp4"
                                           << "";
        QTest::newRow("absolute elsewhere") << "dl"
                                            << "{t}/elsewhere/.bashrc"
                                            << "";
        // "dl-other" starts with "dl", so the comparison has to end at a folder separator and not
        // in the middle of a name.
        QTest::newRow("a folder named alike") << "dl"
                                              << "{t}/dl-other/a.mp4"
                                              << "";
        QTest::newRow("the folder itself") << "dl"
                                           << "{t}/dl"
                                           << "";
        // The link has to be followed before the "..": dl/out leads to elsewhere, its parent is
        // the test's folder, and the path ends at elsewhere/x.mp4, outside. Dropping "out/.." from
        // the text first would give dl/elsewhere/x.mp4, which looks as if it were inside.
        QTest::newRow("dot-dot after a linked folder") << "dl"
                                                       << "{t}/dl/out/../elsewhere/x.mp4"
                                                       << "";
        // Linux needs each folder before a ".." to exist; Windows drops the pair from the name first.
        QTest::newRow("dot-dot after a missing folder") << "dl"
                                                        << "{t}/dl/missing/../a.mp4"
#ifdef Q_OS_WIN
                                                        << "dl/a.mp4";
#else
                                                        << "";
#endif
        // Folder and marker reach the same place by different names. The result is written with
        // the folder as the caller gave it, dl-link, and not with the resolved dl.
        QTest::newRow("folder reached through a link") << "dl-link"
                                                       << "{t}/dl/a.mp4"
                                                       << "dl-link/a.mp4";
    }
    void marker_paths() {
        QFETCH(QString, folder);
        QFETCH(QString, marker);
        QFETCH(QString, taken);
        QTemporaryDir dir;
        const QString t = dir.path();
        for (const QString path :
             {"dl/a.mp4", "dl/sub/b.mp4", "elsewhere/x.mp4", "elsewhere/.bashrc", "dl-other/a.mp4"}) {
            // mkpath() creates missing parents too, so dl, dl/sub, elsewhere and dl-other all
            // exist before the links below are made. dl/new.mp4 is left out on purpose of its row.
            QDir().mkpath(QFileInfo(dir.filePath(path)).path());
            write_all(dir.filePath(path), "x");
        }
#ifdef Q_OS_WIN
        // QFile::link makes shell shortcuts (.lnk files) there, which the file system does not follow.
        if (QString(QTest::currentDataTag()).contains("link"))
            QSKIP("Windows links are shortcut files");
#else
        // QFile::link() takes the target first and the name of the new link second. The first two
        // links lie inside dl but lead out of it, and the third is a second name for dl itself.
        QVERIFY(QFile::link(t + "/elsewhere", t + "/dl/out"));
        QVERIFY(QFile::link(t + "/elsewhere/x.mp4", t + "/dl/linked.mp4"));
        QVERIFY(QFile::link(t + "/dl", t + "/dl-link"));
#endif
        const QString found =
            YtDlpController::_marker_path_in_folder(QString(marker).replace("{t}", t), dir.filePath(folder));
        QCOMPARE(found, taken.isEmpty() ? QString() : QDir::toNativeSeparators(dir.filePath(taken)));
    }

    // Which job may remove which file: the one whose claimed name is the longest beginning of the
    // file's name, unless a job saved the file. A name claimed by a running job is refused.
    void output_claims() {
        OutputClaims& claims = OutputClaims::instance();
        // The paths are only names here: the test creates neither the folder nor a file in it.
        const QString folder = QDir::cleanPath(QDir::tempPath()) + "/claims";
        QVERIFY(claims.claim(901, folder + "/clip.mp4"));
        QVERIFY(claims.claim(901, folder + "/clip.mp4"));   // its own claim again
        QVERIFY(!claims.claim(902, folder + "/clip.webm")); // the same stem: the same files
        // "clip.remix" begins with the claimed "clip" but is a different stem, so both jobs can
        // hold their names side by side.
        QVERIFY(claims.claim(902, folder + "/clip.remix.mp4"));
        QVERIFY(claims.claim(903, folder + "/other/clip.mp4")); // another folder
        QVERIFY(claims.owns(901, folder + "/clip.f137.mp4.part"));
        QVERIFY(!claims.owns(902, folder + "/clip.f137.mp4.part"));
        // "clip.remix.mp4.part" begins with both "clip" and "clip.remix". The longer one decides,
        // so it belongs to 902 and, in the next check, not to 901.
        QVERIFY(claims.owns(902, folder + "/clip.remix.mp4.part"));
        QVERIFY(!claims.owns(901, folder + "/clip.remix.mp4.part"));
        // A claimed stem must be followed by a dot: "clipper.mp4" begins with "clip" but goes on
        // with a letter.
        QVERIFY(!claims.owns(901, folder + "/clipper.mp4"));
        // Once 902 lets go, "clip" is the only claimed beginning left for clip.remix.mp4. The note
        // that the file was saved is then all that keeps 901 from owning it, while the subtitle
        // file without such a note falls to 901.
        claims.note_saved(folder + "/clip.remix.mp4");
        claims.release(902);
        QVERIFY(!claims.owns(901, folder + "/clip.remix.mp4"));   // saved by 902
        QVERIFY(claims.owns(901, folder + "/clip.remix.en.srt")); // 902 let go of its name
        claims.release(901);
        claims.release(903);
        // Ownership ends with the claim: 901 owned this same file further up and no longer does
        // after its release.
        QVERIFY(!claims.owns(901, folder + "/clip.f137.mp4.part"));
        // 902 was refused this name while 901 held the stem "clip". With that claim released,
        // another job can take it.
        QVERIFY(claims.claim(904, folder + "/clip.webm"));
        claims.release(904);
    }

    // The folder "gone" is never created. Searching it gives the same empty result as a folder in
    // which nothing fits, so a caller needs no separate check for a missing folder.
    void saved_file_search_in_missing_folder() {
        QTemporaryDir dir;
        QCOMPARE(YtDlpController::_guess_download_path(dir.filePath("gone"), "MP4 Video", "abc"), QString());
    }
};

// This main() creates a QCoreApplication, so the tests run without a display. The .moc file has to
// be included after the class because Q_OBJECT is used in a .cpp file and the generated code needs
// the full class definition.
QTEST_GUILESS_MAIN(TestDownloadJobParts)
#include "test_download_job_parts.moc"
