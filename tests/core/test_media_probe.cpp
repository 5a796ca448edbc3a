/*
 * Checks how a media file on disk becomes the texts for its resolution, type, duration and size,
 * by calling the controller's probe directly, without a queue or worker. Each case places a file
 * in a temporary folder and sets up an engine folder whose ffprobe is the real one, a shell script
 * or absent. The table in `inspect_data` covers readable files and the fallbacks when ffprobe
 * gives no usable answer. Separate tests cover files that are empty, absent or deleted during the
 * probe. The last test checks the cache behind the generated sample media.
 */
#include "fixtures.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/value_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

class TestMediaProbe : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    // A copy of `source` under `name` in the test's folder, or a file holding `bytes` when there is no
    // source.
    QString place(const QString& name, const QString& source, const QByteArray& bytes = {}) {
        // QFile::copy doesn't overwrite an existing file, so a name can be placed just once per
        // test. Working on a copy also lets a test delete the file without touching the cached
        // sample.
        const QString path = dir_->filePath(name);
        if (source.isEmpty())
            write_all(path, bytes);
        else
            QFile::copy(source, path);
        return path;
    }

    // ffprobe: "real", "missing", or the body of a stand-in script.
    EngineTools tools_with(const QString& ffprobe) {
        // "missing" writes no ffprobe at all, but the path in the result is still filled in, so
        // the probe meets a path with nothing behind it. The folder is created in every case, as
        // no other step would make it for "missing".
        const QString engine = dir_->filePath("engine");
        if (ffprobe == "real")
            link_engine_tools(engine, {"ffprobe"});
        else if (ffprobe != "missing")
            write_script(engine, "ffprobe", ffprobe);
        QDir().mkpath(engine);
        EngineTools tools;
        tools.engine_dir = engine;
        tools.ffprobe = QDir(engine).filePath("ffprobe");
        tools.runtime_temp = dir_->path();
        return tools;
    }

private slots:
    // Qt Test calls this before each test and each data row. The fresh folder matters: several
    // rows use the same file name, and an ffprobe left from an earlier row would defeat the
    // "missing" ones.
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }

    void inspect_data() {
        QTest::addColumn<QString>("ffprobe");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source"); // empty: a small text file
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("file_type");
        QTest::addColumn<QString>("duration");

        // A template for scripts that print a valid ffprobe answer with a 720-line video stream;
        // %1 takes the duration text.
        const QString duration_json = "echo '{\"streams\": [{\"codec_type\": \"video\", \"height\": 720}], "
                                      "\"format\": {\"duration\": \"%1\"}}'";
        QTest::newRow("mp4") << "real"
                             << "clip.mp4" << sample_mp4() << "240p"
                             << "MP4"
                             << "0:02";
        QTest::newRow("1080 high") << "real"
                                   << "tall.mp4" << tall_1080_mp4() << "1080p"
                                   << "MP4"
                                   << "0:01";
        QTest::newRow("mp3") << "real"
                             << "tone.mp3" << tone_mp3(2) << "Audio"
                             << "MP3"
                             << "0:02";
        QTest::newRow("m4a") << "real"
                             << "tone.m4a" << tone_m4a() << "Audio"
                             << "M4A"
                             << "0:02";
        // The cover picture is reported as a video stream, so the file shows the picture's height,
        // 90, instead of "Audio".
        QTest::newRow("mp3 with cover") << "real"
                                        << "cover.mp3" << tone_mp3_with_cover() << "90p"
                                        << "MP3"
                                        << "0:02";
        // The type comes from the file name alone: without an extension it is empty, though the
        // content is MP4. In the same way "duration read" below shows WEBM for MP4 content.
        QTest::newRow("no extension") << "real"
                                      << "clip" << sample_mp4() << "240p"
                                      << ""
                                      << "0:02";
        // ffprobe can't read the text, so resolution and duration are unknown, while the type
        // still comes from the name, in capitals.
        QTest::newRow("not media") << "real"
                                   << "notes.MP4"
                                   << ""
                                   << "Unknown"
                                   << "MP4"
                                   << "Unknown";
        // When ffprobe fails, the extension mp3, in whatever case it is written here, is enough to
        // call the file "Audio".
        QTest::newRow("not media named mp3") << "real"
                                             << "notes.Mp3"
                                             << ""
                                             << "Audio"
                                             << "MP3"
                                             << "Unknown";
        QTest::newRow("no ffprobe, mp3") << "missing"
                                         << "tone.mp3" << tone_mp3(2) << "Audio"
                                         << "MP3"
                                         << "Unknown";
        QTest::newRow("no ffprobe, mp4") << "missing"
                                         << "clip.mp4" << sample_mp4() << "Unknown"
                                         << "MP4"
                                         << "Unknown";
        // The fallback to "Audio" doesn't extend to m4a, although the real ffprobe finds the same
        // file to be audio.
        QTest::newRow("no ffprobe, m4a") << "missing"
                                         << "tone.m4a" << tone_m4a() << "Unknown"
                                         << "M4A"
                                         << "Unknown";
        // A duration that isn't a number spoils the whole answer: the height of 720 in the same
        // JSON is dropped too, and the resolution is "Unknown".
        QTest::newRow("duration N/A") << duration_json.arg("N/A") << "clip.mp4" << sample_mp4() << "Unknown"
                                      << "MP4"
                                      << "Unknown";
        // 3725.9 seconds are cut to 3725, not rounded: 1 hour (3600), 2 minutes (120) and 5
        // seconds.
        QTest::newRow("duration read") << duration_json.arg("3725.9") << "clip.webm" << sample_mp4() << "720p"
                                       << "WEBM"
                                       << "1:02:05";
        // An empty object is still a valid answer. It lists no video stream, so even a file named
        // mp4 is reported as "Audio", unlike the failed probes, which give "Unknown".
        QTest::newRow("no streams, no format") << "echo '{}'"
                                               << "a.mp4" << sample_mp4() << "Audio"
                                               << "MP4"
                                               << "Unknown";
        // The script prints a complete answer and then fails; the exit code decides, and the
        // output is ignored.
        QTest::newRow("non-zero exit") << duration_json.arg("9") + "; exit 1"
                                       << "a.mp4" << sample_mp4() << "Unknown"
                                       << "MP4"
                                       << "Unknown";
        QTest::newRow("not json") << "echo 'no json'"
                                  << "a.mp4" << sample_mp4() << "Unknown"
                                  << "MP4"
                                  << "Unknown";
    }
    void inspect() {
        QFETCH(QString, ffprobe);
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(QString, resolution);
        QFETCH(QString, file_type);
        QFETCH(QString, duration);
        const QString path = place(name, source, "plain text, not media");
        const MediaInfo info = YtDlpController::_probe_media(tools_with(ffprobe), path);
        QCOMPARE(info.resolution, resolution);
        QCOMPARE(info.file_type, file_type);
        QCOMPARE(info.duration_text, duration);
        // The size is measured on the file itself, so it is expected in the rows without a working
        // ffprobe too. The next check keeps the comparison from passing with "Unknown" on both
        // sides.
        QCOMPARE(info.filesize_text, format_bytes(static_cast<double>(QFileInfo(path).size())));
        QVERIFY(info.filesize_text != "Unknown");
    }

    void empty_file_has_unknown_size() {
        const QString path = place("empty.mp4", "", "");
        const MediaInfo info = YtDlpController::_probe_media(tools_with("real"), path);
        // A file of zero bytes exists but has no size worth showing, so its size is "Unknown" as
        // well; just the type is known, from the name.
        QCOMPARE(info, (MediaInfo{"Unknown", "Unknown", "MP4", "Unknown"}));
    }

    void nothing_at_the_path_gives_empty_record_without_ffprobe() {
        const QString marker = dir_->filePath("ffprobe-started");
        const EngineTools tools = tools_with("touch '" + marker + "'");
        QVERIFY(YtDlpController::_probe_media(tools, dir_->filePath("gone.mp4")).is_empty());
        QVERIFY(YtDlpController::_probe_media(tools, QString()).is_empty());
        QVERIFY(!QFileInfo::exists(marker));
    }

    void file_vanishing_during_inspection_fails() {
        const QString path = place("brief.mp4", sample_mp4());
        // The loop leaves the last argument in `last`, so the script counts on the file's path
        // being passed last. It deletes the file and fails. A failing ffprobe alone gives
        // "Unknown" texts, as in the "non-zero exit" row; with the file gone as well, the probe
        // throws.
        const EngineTools tools = tools_with("for last; do :; done; rm -f \"$last\"; exit 1");
        QVERIFY_THROWS_EXCEPTION(EngineError, YtDlpController::_probe_media(tools, path));
    }

    // Generated media are cached per recipe: a second recipe under a file name already made gives
    // a file of its own, and the same recipe gives the cached file again.
    void media_cache_keeps_one_recipe_per_file() {
        const QStringList red = {"-f", "lavfi", "-i", "color=c=red:s=8x8", "-frames:v", "1", "-f", "image2"};
        const QStringList blue = {"-f",        "lavfi", "-i", "color=c=blue:s=8x8",
                                  "-frames:v", "1",     "-f", "image2"};
        const QString first = generated_media("one-name.png", red);
        const QString second = generated_media("one-name.png", blue);
        QVERIFY(first != second);
        // Makes sure the next comparison is between real contents: a first file that was empty or
        // unreadable would differ from the second one too.
        QVERIFY(!read_all(first).isEmpty());
        QVERIFY(read_all(first) != read_all(second));
        // Asked again after the blue file was made, the red recipe still leads to its own path.
        QCOMPARE(generated_media("one-name.png", red), first);
    }
};

QTEST_GUILESS_MAIN(TestMediaProbe)
#include "test_media_probe.moc"
