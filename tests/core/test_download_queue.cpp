// The download queue's model and file: state texts, the user's edits, the file's round trip, a
// torn file kept aside, the thread that writes it, and the videos a playlist's flat listing names.
#include "fixtures.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/download_manager.h"
#include "vexlo/core/store/background_writer.h"
#include "vexlo/core/store/download_queue.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Every item gets the same choices, which the tests compare literally ("MP4 Video, 720p,
// Unlimited"), so a change here changes those expected texts too. The state is set directly, so a
// test can have a Downloading item with no job behind it.
QueueItem item(const QString& url, QueueState state = QueueState::Waiting) {
    QueueItem made;
    made.url = url;
    made.file_mode = "MP4 Video";
    made.resolution = "720p";
    made.speed_label = "Unlimited";
    made.destination = "/tmp/downloads";
    made.state = state;
    return made;
}

// Reduces the queue to its links in list order, so one comparison checks both which items are left
// and where they stand.
QStringList urls(const DownloadQueue& queue) {
    QStringList out;
    for (const QueueItem& one : queue.items())
        out << one.url;
    return out;
}

} // namespace

// Qt Test calls each slot ending in _data first and then runs the slot of the same name once per
// row. No members are shared: each test that needs files makes its own temporary folder, so the
// tests do not depend on their order.
class TestDownloadQueue : public QObject {
    Q_OBJECT

private slots:
    void state_texts_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("waiting") << int(QueueState::Waiting) << 0.0 << ""
                                 << "Waiting";
        QTest::newRow("downloading") << int(QueueState::Downloading) << 42.0 << ""
                                     << "Downloading 42.0 %";
        // The percentage is rounded to one decimal, so 99.96 already reads 100.0 while the item is
        // still Downloading. The text alone is therefore no proof that a download has ended.
        QTest::newRow("rounded") << int(QueueState::Downloading) << 99.96 << ""
                                 << "Downloading 100.0 %";
        QTest::newRow("done") << int(QueueState::Done) << 100.0 << ""
                              << "Done";
        // Only the text before the first line feed is shown, and the 3.0 percent reached before
        // the failure is left out.
        QTest::newRow("failed, first line")
            << int(QueueState::Failed) << 3.0 << "ERROR: HTTP Error 404: Not Found\nsecond line"
            << "Failed: ERROR: HTTP Error 404: Not Found";
        QTest::newRow("cancelled") << int(QueueState::Cancelled) << 12.0 << ""
                                   << "Cancelled";
    }
    void state_texts() {
        QFETCH(int, state);
        QFETCH(double, percent);
        QFETCH(QString, error);
        QFETCH(QString, text);
        QueueItem one = item("https://example.invalid/a", static_cast<QueueState>(state));
        one.percent = percent;
        one.error = error;
        QCOMPARE(one.state_text(), text);
        // The checks from here on do not depend on the row: choices and name stay the same
        // whatever the state, percentage or error.
        QCOMPARE(one.choices_text(), QString("MP4 Video, 720p, Unlimited"));
        // With no title yet the link stands in as the name. A title replaces it, and a chosen part
        // is added behind the title as start and end times: seconds 2 and 5 give 0:02–0:05.
        QCOMPARE(one.display_name(), QString("https://example.invalid/a"));
        one.title = "A title";
        QCOMPARE(one.display_name(), QString("A title"));
        one.part = VideoPart{2, 5};
        QCOMPARE(one.display_name(), QString("A title (0:02–0:05)"));
    }

    // Items are addressed by id throughout, because their positions change with each move and
    // removal while the ids stay theirs. In the order added, ids[0] to ids[3] are a, b, c and d.
    void edits() {
        QTemporaryDir dir;
        DownloadQueue queue(dir.filePath("queue.json"));
        const QList<quint64> ids = queue.add({item("a"), item("b", QueueState::Downloading),
                                              item("c", QueueState::Failed), item("d", QueueState::Done)});
        QCOMPARE(ids.size(), 4);
        // This is a position in the list, not an id: "a" stands first and is the only waiting
        // item.
        QCOMPARE(queue.next_waiting(), 0);
        QCOMPARE(queue.downloading()->url, QString("b"));
        // Moving keeps within the list.
        QVERIFY(!queue.move(ids[0], -1));
        // The second argument is an offset. "a" goes from position 0 to 1 and "b" moves up into
        // its place.
        QVERIFY(queue.move(ids[0], +1));
        QCOMPARE(urls(queue), (QStringList{"b", "a", "c", "d"}));
        QVERIFY(!queue.move(ids[3], +1));
        // Offsets larger than one are allowed as long as the target lies in the list: "d" goes
        // from 3 to 0 and the other three each slide down by one, keeping their order.
        QVERIFY(queue.move(ids[3], -3));
        QCOMPARE(urls(queue), (QStringList{"d", "b", "a", "c"}));
        // A running item stays; only failed or cancelled ones are retried.
        QVERIFY(!queue.remove(ids[1]));
        QVERIFY(!queue.retry(ids[0]));
        // find() gives access to the stored item itself, so this text lands in the queue. It is
        // there to show that retry() clears the old reason as well as setting the state back to
        // Waiting.
        queue.find(ids[2])->error = "broken";
        QVERIFY(queue.retry(ids[2]));
        QCOMPARE(queue.find(ids[2])->state, QueueState::Waiting);
        QVERIFY(queue.find(ids[2])->error.isEmpty());
        // Clearing the finished takes the done item only now.
        QCOMPARE(queue.clear_finished(), 1);
        QCOMPARE(urls(queue), (QStringList{"b", "a", "c"}));
        QVERIFY(queue.remove(ids[0]));
        QCOMPARE(urls(queue), (QStringList{"b", "c"}));
        // An id that is gone gives -1 from index_of() and a null pointer from find(), so callers
        // holding an old id have to check before they use the result.
        QCOMPARE(queue.index_of(ids[0]), -1);
        QCOMPARE(queue.find(ids[0]), nullptr);
    }

    // Every field comes back; an item that was downloading waits again.
    void file_round_trip() {
        QTemporaryDir dir;
        const QString path = dir.filePath("queue.json");
        DownloadQueue queue(path);
        // Quotes, an ampersand and a non-ASCII letter in the link show that the file's escaping
        // and encoding give back exactly what went in.
        QueueItem first = item("https://example.invalid/ü?x=1&y=\"2\"");
        first.title = "Ünïcode title";
        first.known_video_id = "abc";
        QueueItem failed = item("b", QueueState::Failed);
        failed.error = "ERROR: one\ntwo";
        failed.file_mode = "MP3 Audio";
        failed.speed_label = "2 Mbps";
        // A title that reorders or rings is read back cleaned (the file may come from elsewhere).
        QueueItem odd = item("e");
        // U+202E reverses the direction of the text after it, \x1b starts a terminal sequence and
        // \x07 is the bell.
        odd.title = QString("Fi") + QChar(0x202e) + "ve\x1b[2J\x07";
        queue.add(
            {first, item("running", QueueState::Downloading), failed, item("d", QueueState::Cancelled), odd});
        queue.save();

        DownloadQueue again(path);
        bool kept = false;
        // Set before load(), since load() is what reports a file it could not read.
        again.on_kept_aside = [&](const QString&) { kept = true; };
        again.load();
        QVERIFY(!kept);
        QCOMPARE(again.size(), 5);
        const QList<QueueItem>& read = again.items();
        QCOMPARE(read[0].url, first.url);
        QCOMPARE(read[0].title, first.title);
        QCOMPARE(read[0].known_video_id, QString("abc"));
        QCOMPARE(read[0].destination, QString("/tmp/downloads"));
        QCOMPARE(read[0].choices_text(), QString("MP4 Video, 720p, Unlimited"));
        // It was saved as Downloading, but a queue read from a file has no job running for it; as
        // a waiting item it can be started again.
        QCOMPARE(read[1].state, QueueState::Waiting);
        QCOMPARE(read[2].state, QueueState::Failed);
        QCOMPARE(read[2].error, QString("ERROR: one\ntwo"));
        QCOMPARE(read[2].choices_text(), QString("MP3 Audio, 720p, 2 Mbps"));
        QCOMPARE(read[3].state, QueueState::Cancelled);
        // Only the three special characters are dropped. The "[2J" that followed the escape
        // character is ordinary text and stays.
        QCOMPARE(read[4].title, QString("Five[2J"));
        // The file is the whole queue and nothing else lies beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"queue.json"});
    }

    // Values edited into the file by hand reach yt-dlp only as the window could have chosen them:
    // a resolution that is no label of the list is the default one, a pick or a language with
    // anything after it (a line feed too) is left out, and a picked id that yt-dlp would read as a
    // word of its own is asked for as that very format.
    void hand_edited_values_data() {
        QTest::addColumn<QJsonObject>("edit");
        QTest::addColumn<QString>("selector"); // what "-f" asks yt-dlp for
        QTest::addColumn<QString>("text");     // the item's "Choices" column
        QTest::addColumn<QString>("extra");    // the extra options kept

        // arg() replaces every %1 at once, so one height fills all three limits. yt-dlp tries the
        // alternatives between slashes from left to right: an mp4 and m4a pair, any pair, a single
        // file, and last "best" with no height limit.
        const auto up_to = [](int height) {
            return QString("bv*[height<=%1][ext=mp4]+ba[ext=m4a]/bv*[height<=%1]+ba/b[height<=%1]/best")
                .arg(height);
        };
        const QString as_made = "MP4 Video, 720p, Unlimited";
        // The unedited item asks for 720, not the default 1080, so a later row that expects
        // up_to(1080) proves that its edited value was replaced.
        QTest::newRow("as made") << QJsonObject{} << up_to(720) << as_made << "";
        QTest::newRow("another label")
            << QJsonObject{{"resolution", "360p"}} << up_to(360) << "MP4 Video, 360p, Unlimited"
            << "";
        // Placed inside [height<=...] as it stands, this value would close the bracket and add
        // alternatives of its own. It equals no label, so the default 1080p takes its place in the
        // selector and in the text alike.
        QTest::newRow("a resolution holding a selector")
            << QJsonObject{{"resolution", "720]+ba/w,b[height<=9"}} << up_to(1080)
            << "MP4 Video, 1080p, Unlimited"
            << "";
        QTest::newRow("a resolution the list lacks")
            << QJsonObject{{"resolution", "1440p"}} << up_to(1080) << "MP4 Video, 1080p, Unlimited"
            << "";
        // No resolution at all (the file keeps it so): the download still asks for the default one.
        QTest::newRow("no resolution")
            << QJsonObject{{"resolution", ""}} << up_to(1080) << "MP4 Video, Unlimited"
            << "";
        // The label has to match whole, without trimming. A pattern ending in $ also matches
        // before a final line feed, so a check written that way would accept this row.
        QTest::newRow("a label and a line feed")
            << QJsonObject{{"resolution", "360p\n"}} << up_to(1080) << "MP4 Video, 1080p, Unlimited"
            << "";
        // To yt-dlp a bare "bv" means the best video and "wa" the worst audio. The format_id
        // filter makes them plain ids, and the picks take the place of the height limit
        // altogether.
        QTest::newRow("picked ids that are selector words")
            << QJsonObject{{"pick_video", "bv"}, {"pick_audio", "wa"}}
            << "b*[format_id='bv']+b*[format_id='wa']" << as_made + ", formats bv+wa"
            << "";
        // A bare "mp4" or "m4a" would select by file extension, so these ids need the same filter.
        QTest::newRow("picked ids that are extensions")
            << QJsonObject{{"pick_video", "mp4"}, {"pick_audio", "m4a"}}
            << "b*[format_id='mp4']+b*[format_id='m4a']" << as_made + ", formats mp4+m4a"
            << "";
        // One bad pick drops the pair: "140" is a valid id, yet neither the selector nor the text
        // mentions it, and the item's 720p applies again.
        QTest::newRow("a picked id and a line feed")
            << QJsonObject{{"pick_video", "137\n"}, {"pick_audio", "140"}} << up_to(720) << as_made << "";
        // ^= compares the start, so "de" also matches "de-AT". The "/ba" inside the parentheses
        // falls back to any audio when no track has that language. The language does not show in
        // the choices text.
        QTest::newRow("a language") << QJsonObject{{"preferred_audio_language", "de"}}
                                    << "bv*[height<=720]+(ba[language^=de]/ba)/b[height<=720]/best" << as_made
                                    << "";
        QTest::newRow("a language and a line feed")
            << QJsonObject{{"preferred_audio_language", "de\n"}} << up_to(720) << as_made << "";
        QTest::newRow("an option's value") << QJsonObject{{"extra_options", "--limit-rate 50K"}} << up_to(720)
                                           << as_made << "--limit-rate 50K";
        // The quotes make the line feed part of the option's value. The whole text of extra
        // options is dropped then, not just the line feed.
        QTest::newRow("an option's value and a line feed")
            << QJsonObject{{"extra_options", "--limit-rate '50K\n'"}} << up_to(720) << as_made << "";
    }
    void hand_edited_values() {
        QFETCH(QJsonObject, edit);
        QFETCH(QString, selector);
        QFETCH(QString, text);
        QFETCH(QString, extra);
        // Starting from what the queue itself writes keeps every other field valid, so the edit
        // alone accounts for a different result.
        QJsonObject root = QJsonDocument::fromJson(queue_to_json({item("https://youtu.be/abc")})).object();
        QJsonArray items = root.value("items").toArray();
        QJsonObject edited = items.at(0).toObject();
        for (auto it = edit.begin(); it != edit.end(); ++it)
            edited.insert(it.key(), it.value());
        // Qt's JSON arrays and objects are values, and toObject() and toArray() gave copies. The
        // edited item must go back into the array and the array into the root, or the edit would
        // be lost.
        items.replace(0, edited);
        root.insert("items", items);
        QList<QueueItem> read;
        QVERIFY(read_queue_json(QJsonDocument(root).toJson(), read));
        // A value that is refused does not cost the item its place: it is still read, with that
        // value replaced or left out.
        QCOMPARE(read.size(), 1);
        QCOMPARE(read[0].choices_text(), text);
        QCOMPARE(read[0].choices.extra_options, extra);
        // The command is only built here and never run, so the tools need not exist at these
        // paths.
        EngineTools tools;
        tools.engine_dir = engine_path("/opt/engine");
        tools.yt_dlp = "/opt/engine/yt-dlp";
        const QStringList command =
            YtDlpController::_build_download_command(tools, DownloadManager::request_for(read[0]));
        // indexOf() below finds the first "-f". Exactly one means that no later one can override
        // the selector being checked.
        QCOMPARE(command.count("-f"), 1);
        QCOMPARE(command.value(command.indexOf("-f") + 1), selector);
        // The item's speed is Unlimited and adds no cap of its own, so this option can only come
        // from the extra options.
        QCOMPARE(command.contains("--limit-rate"), !extra.isEmpty());
        // "--" ends the options, so whatever follows it is read as a link even if it starts with a
        // dash. It has to stay right before the link, at the very end.
        QCOMPARE(command.mid(command.size() - 2), (QStringList{"--", "https://youtu.be/abc"}));
    }

    // A missing file is an empty queue; a torn or foreign one is kept aside and the queue starts empty.
    void unreadable_files_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("torn") << QByteArray("{\n  \"items\": [\n    {\n      \"url\": \"a");
        // This is valid JSON, but the root has to be an object.
        QTest::newRow("a list") << QByteArray("[]");
        QTest::newRow("no items") << QByteArray("{\"things\": []}");
        // The byte 0xFF never occurs in UTF-8. The structure around it is complete, so the
        // encoding alone makes this file unreadable.
        QTest::newRow("not UTF-8") << QByteArray("{\"items\": [{\"url\": \"\xff\"}]}");
    }
    void unreadable_files() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("queue.json");
        DownloadQueue missing(path);
        missing.load();
        QCOMPARE(missing.size(), 0);

        write_all(path, bytes);
        DownloadQueue queue(path);
        QString kept;
        queue.on_kept_aside = [&](const QString& where) { kept = where; };
        queue.load();
        QCOMPARE(queue.size(), 0);
        // The file was moved, not copied: nothing is left under the queue's own name for a later
        // save to overwrite.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY2(QFileInfo(kept).fileName().startsWith("queue.unreadable-"), qPrintable(kept));
        QVERIFY(kept.endsWith(".json"));
        QCOMPARE(read_all(kept), bytes);
        // The next save writes a fresh file and leaves the kept one alone.
        queue.add(item("a"));
        queue.save();
        DownloadQueue again(path);
        again.load();
        QCOMPARE(urls(again), QStringList{"a"});
        QCOMPARE(read_all(kept), bytes);
    }

    // The queue's writer thread: while a write is held up the caller goes on, and of the bytes
    // handed over meanwhile only the newest are written; a failure is told with its reason and
    // the writer goes on; bytes still waiting when the writer goes are written.
    void background_writer() {
        QTemporaryDir dir;
        const QString path = dir.filePath("queue.json");
        const QString unwritable = dir.filePath("no-such-folder/queue.json");
        // The mutex guards told and released, which both the writer's thread and this one use. All
        // of these are declared outside the writer's block because its callback refers to them
        // until the writer is gone.
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        QStringList told;
        const auto told_now = [&] {
            std::lock_guard lock(mutex);
            return told;
        };
        {
            // Runs on the writer's thread. wait() gives the mutex up while it blocks, so
            // told_now() can still read the first report. Once released is true, later reports
            // pass without stopping.
            BackgroundWriter writer([&](const QString& written, const QString& failure) {
                std::unique_lock lock(mutex);
                told << QDir(dir.path()).relativeFilePath(written) + ": " +
                            (failure.isEmpty() ? "ok" : failure);
                changed.wait(lock, [&] { return released; });
            });
            writer.write(path, "first");
            // Without this wait the numbers below could replace "first" before it was written, and
            // the count of reports would no longer be certain.
            QVERIFY(QTest::qWaitFor([&] { return told_now().size() == 1; }));
            // The first write's report is held: the writer thread is busy, the caller is not.
            for (int i = 2; i <= 50; ++i)
                writer.write(path, QByteArray::number(i));
            // Waiting bytes are replaced per path: this write to another file does not push out
            // the "50" still waiting for the first one.
            writer.write(unwritable, "never");
            QCOMPARE(read_all(path), QByteArray("first"));
            {
                // The callback must be let go before flush(), which waits for the pending writes:
                // the writer's thread could not get to them while its first report is held.
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
            writer.flush();
            QCOMPARE(read_all(path), QByteArray("50"));
            const QStringList reports = told_now();
            // 51 writes were handed over and three reported: "first", then "50", then the one that
            // fails. The values 2 to 49 were each replaced while they waited.
            QCOMPARE(reports.size(), 3);
            QCOMPARE(reports[0], QString("queue.json: ok"));
            QCOMPARE(reports[1], QString("queue.json: ok"));
            QVERIFY2(reports[2].startsWith("no-such-folder/queue.json: Could not write ") &&
                         reports[2].contains(QDir::toNativeSeparators(unwritable)),
                     qPrintable(reports[2]));
            // There is no flush() after this one, so the end of the block, where the writer is
            // destroyed, has to get it written.
            writer.write(path, "last");
        }
        QCOMPARE(read_all(path), QByteArray("last"));
        QCOMPARE(told_now().size(), 4);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"queue.json"});
    }

    void playlist_entries_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("titles");
        // An entry without a link, or one that is no object, is skipped, and webpage_url serves
        // when url is missing. The second video has no title and keeps an empty one; its id is not
        // put in its place.
        QTest::newRow("flat playlist")
            << QByteArray("{\"_type\": \"playlist\", \"title\": \"P\", \"entries\": ["
                          "{\"_type\": \"url\", \"url\": \"https://v.invalid/1\", \"title\": \"One\", "
                          "\"id\": \"1\"},"
                          "{\"_type\": \"url\", \"url\": \"https://v.invalid/2\", \"id\": \"2\"},"
                          "{\"_type\": \"url\", \"title\": \"no link\"},"
                          "\"junk\","
                          "{\"webpage_url\": \"https://v.invalid/3\", \"title\": \"Three\"}]}")
            << QStringList{"https://v.invalid/1", "https://v.invalid/2", "https://v.invalid/3"}
            << QStringList{"One", "", "Three"};
        // Only web pages are queued: an option-like link, a local file or another scheme is
        // dropped (or replaced by the entry's web page when it names one); titles are cleaned.
        QTest::newRow("links that are no web pages")
            << QByteArray("{\"_type\": \"playlist\", \"entries\": ["
                          "{\"url\": \"-o/tmp/x\", \"title\": \"option\"},"
                          "{\"url\": \"--exec=touch /tmp/x\", \"title\": \"long option\"},"
                          "{\"url\": \"file:///home/someone/.bashrc\", \"title\": \"local\"},"
                          "{\"url\": \"FILE:///etc/passwd\", \"title\": \"local, upper case\"},"
                          "{\"url\": \"javascript:alert(1)\", \"title\": \"script\"},"
                          "{\"url\": \"ftp://v.invalid/1\", \"title\": \"ftp\"},"
                          "{\"url\": \"dQw4w9WgXcQ\", \"title\": \"a bare id\"},"
                          "{\"url\": \"http://\", \"title\": \"no host\"},"
                          "{\"url\": \"file:///x\", \"webpage_url\": \"https://v.invalid/4\", "
                          "\"title\": \"Four\"},"
                          "{\"url\": \"HTTPS://v.invalid/5\", \"title\": \"Fi\\u202eve\\u001b[2J\"}]}")
            << QStringList{"https://v.invalid/4", "HTTPS://v.invalid/5"} << QStringList{"Four", "Five[2J"};
        // An empty playlist gives no entries at all, not the playlist's own page as if it were a
        // video.
        QTest::newRow("empty playlist")
            << QByteArray("{\"_type\": \"playlist\", \"entries\": []}") << QStringList{} << QStringList{};
        // An answer that is no playlist becomes one entry. It names no link of its own here, so
        // the page address given to the call is used.
        QTest::newRow("single video")
            << QByteArray("{\"_type\": \"video\", \"title\": \"Alone\", \"id\": \"x\"}")
            << QStringList{"https://page.invalid/"} << QStringList{"Alone"};
    }
    void playlist_entries() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, links);
        QFETCH(QStringList, titles);
        const QList<PlaylistEntry> entries = YtDlpController::_playlist_entries_from_json(
            QJsonDocument::fromJson(json).object(), "https://page.invalid/");
        QStringList got_links;
        QStringList got_titles;
        for (const PlaylistEntry& entry : entries) {
            got_links << entry.url;
            got_titles << entry.title;
        }
        QCOMPARE(got_links, links);
        QCOMPARE(got_titles, titles);
    }

    // The preview record says how many videos a playlist answer lists; a video's says none.
    void preview_counts_playlists() {
        const auto meta = [](const char* json) {
            return YtDlpController::_metadata_from_json(QJsonDocument::fromJson(json).object(), "u");
        };
        // With no playlist_count in the answer the entries are counted, even empty ones, which the
        // list of entries above would skip for want of a link.
        const PreviewMetadata list = meta("{\"_type\": \"playlist\", \"title\": \"Three clips\","
                                          "\"entries\": [{}, {}, {}]}");
        QVERIFY(list.is_playlist());
        QCOMPARE(list.playlist_count, 3);
        QCOMPARE(list.title, QString("Three clips"));
        // A stated playlist_count wins over the number of entries: 200 here, although none are
        // listed.
        QCOMPARE(meta("{\"_type\": \"playlist\", \"playlist_count\": 200, \"entries\": []}").playlist_count,
                 200);
        QVERIFY(!meta("{\"_type\": \"video\", \"title\": \"v\"}").is_playlist());
        // An answer without a _type counts as a single video.
        QVERIFY(!meta("{\"title\": \"v\"}").is_playlist());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included below because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestDownloadQueue)
#include "test_download_queue.moc"
