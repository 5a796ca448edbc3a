/*
 * Checks how AppStorage saves and loads settings, options and history and how it names cached
 * thumbnails, with much of the input damaged on purpose. init makes a new temporary root for each
 * test and data row and sets LOCALAPPDATA before a store is built, because the store places its
 * data folder below that path. The loading tests build a store first, which creates the folder,
 * then write raw bytes to the store's own path and load them back. The history reader is also
 * compared directly with Qt's JSON parser, which serves as the reference for what is accepted and
 * how it is decoded.
 */
#include "fixtures.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using vexlo::test::read_all;
using vexlo::test::write_all;

class TestStorage : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root_;
    // Only a path: init does not create this folder, so the store has to, and one test puts a file
    // there instead.
    QString local_;
    // Exists before each test, unlike local_, and also serves as the default download folder in
    // some tests.
    QString app_;

private slots:
    // If the check in here fails, Qt Test does not run the test function, so no test works with an
    // invalid root.
    void init() {
        root_ = std::make_unique<QTemporaryDir>();
        QVERIFY(root_->isValid());
        local_ = root_->filePath("local");
        app_ = root_->filePath("app");
        QDir().mkpath(app_);
        qputenv("LOCALAPPDATA", local_.toUtf8());
    }

    void creates_folders_and_defaults() {
        AppStorage store("Vexlo Video downloader", app_);
        QCOMPARE(store.data_root, QDir(local_).filePath("Vexlo Video downloader"));
        QVERIFY(QFileInfo(store.thumbnail_cache_dir).isDir());
        QCOMPARE(store.settings_path, QDir(store.data_root).filePath("settings.json"));
        // The default download folder is an argument of load_settings, so it is the one field set
        // by hand. The others must equal those of a newly built AppSettings.
        AppSettings expected;
        expected.download_path = app_;
        QCOMPARE(store.load_settings(app_), expected);
        QVERIFY(store.load_history().isEmpty());
        QVERIFY(!QFileInfo::exists(store.settings_path)); // nothing written until the first save
    }

    void data_folder_that_cannot_be_made_names_it() {
        // A file in place of the parent folder makes the creation fail whatever rights the user
        // running the test has.
        write_all(local_, "a file where the folder should be");
        try {
            AppStorage store("Vexlo Video downloader", app_);
            QFAIL("expected a failure");
        } catch (const StorageError& e) {
            // The error has to name the folder, so that a user can tell which one could not be
            // made.
            QVERIFY2(QString(e.what()).contains("Vexlo Video downloader"), e.what());
        }
    }

    // An empty expected list means that the whole file counts for nothing and each field, the
    // download folder included, has its default.
    void settings_loading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected"); // field=value for the fields that differ from defaults
        QTest::newRow("not json") << QByteArray("{nope") << QStringList{};
        // The JSON after the byte-order mark is valid, yet the theme is not taken: the mark alone
        // makes the file unreadable.
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{\"theme_profile\": \"gamer\"}") << QStringList{};
        // One bad byte discards the file as a whole; the text is not repaired.
        QTest::newRow("invalid utf-8") << QByteArray("{\"theme_profile\": \"g\xFF\"}") << QStringList{};
        QTest::newRow("array top") << QByteArray("[1, 2]") << QStringList{};
        QTest::newRow("number top") << QByteArray("42") << QStringList{};
        QTest::newRow("text top") << QByteArray("\"x\"") << QStringList{};
        QTest::newRow("empty file") << QByteArray("") << QStringList{};
        // 100,000 open brackets would exhaust the stack of a reader that recurses without a depth
        // limit. This has to end as an ordinary unreadable file.
        QTest::newRow("deep nesting") << QByteArray(100000, '[') << QStringList{};
        QTest::newRow("only theme") << QByteArray("{\"theme_profile\": \"gamer\", \"extra\": 1}")
                                    << QStringList{"theme_profile=gamer"};
        // An empty download path falls back to the default, while an empty format is a value of
        // its own and is kept.
        QTest::newRow("empty download path")
            << QByteArray("{\"download_path\": \"\", \"preferred_format\": \"\"}")
            << QStringList{"preferred_format="};
        QTest::newRow("null download path") << QByteArray("{\"download_path\": null}") << QStringList{};
        QTest::newRow("stored download path")
            << QByteArray("{\"download_path\": \"/media/v\"}") << QStringList{"download_path=/media/v"};
        // The loop switch accepts values that are not booleans: 0, an empty list and null turn it
        // off, whereas the text "no" leaves it at its default.
        QTest::newRow("loop 0") << QByteArray("{\"background_audio_loop\": 0}")
                                << QStringList{"background_audio_loop=false"};
        QTest::newRow("loop text no") << QByteArray("{\"background_audio_loop\": \"no\"}") << QStringList{};
        QTest::newRow("loop empty list")
            << QByteArray("{\"background_audio_loop\": []}") << QStringList{"background_audio_loop=false"};
        QTest::newRow("loop null") << QByteArray("{\"background_audio_loop\": null}")
                                   << QStringList{"background_audio_loop=false"};
        // Wrong types: numbers and booleans become their text, null/lists/objects count as missing.
        QTest::newRow("wrong types") << QByteArray("{\"speed_label\": 10, \"theme_profile\": null, "
                                                   "\"last_used_url\": [\"x\"], \"preferred_format\": true, "
                                                   "\"preferred_resolution\": 1.5, \"download_path\": {}}")
                                     << QStringList{"speed_label=10", "preferred_format=true",
                                                    "preferred_resolution=1.5"};
    }
    void settings_loading() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        AppStorage store("Vexlo Video downloader", app_);
        write_all(store.settings_path, content);
        AppSettings want;
        want.download_path = "/default";
        // Each pair is split at the first "=" only, so a value may contain that sign, and
        // "preferred_format=" gives an empty value.
        for (const QString& pair : expected) {
            const QString key = pair.section('=', 0, 0);
            const QString value = pair.section('=', 1);
            // Each field named in a data row needs a branch here. A name without one would be
            // passed over, and the comparison would run against the default.
            if (key == "background_audio_loop")
                want.background_audio_loop = value == "true";
            else if (key == "download_path")
                want.download_path = value;
            else if (key == "preferred_format")
                want.preferred_format = value;
            else if (key == "preferred_resolution")
                want.preferred_resolution = value;
            else if (key == "speed_label")
                want.speed_label = value;
            else if (key == "theme_profile")
                want.theme_profile = value;
        }
        const AppSettings got = store.load_settings("/default");
        // Comparing the dictionaries covers all the stored fields at once, including those that a
        // row does not mention and that must have stayed at their defaults.
        QCOMPARE(got.to_dict(), want.to_dict());
    }

    // Loading ignores the unknown key and saving writes only the known ones, so one load and save
    // removes it from the file.
    void unknown_keys_are_dropped_by_the_next_save() {
        AppStorage store("Vexlo Video downloader", app_);
        write_all(store.settings_path, "{\"theme_profile\": \"gamer\", \"extra\": 1}");
        AppSettings settings = store.load_settings(app_);
        store.save_settings(settings);
        const QByteArray text = read_all(store.settings_path);
        QVERIFY(!text.contains("extra"));
        // This also fixes the written form, with one space after the colon.
        QVERIFY(text.contains("\"theme_profile\": \"gamer\""));
        QCOMPARE(store.load_settings(app_), settings);
    }

    // Cookie choices go to "options.json"; the settings file keeps its keys.
    void options_round_trip_data() {
        // No row sets both columns, because a file and a browser together would not come back
        // unchanged: the file wins on loading.
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("file");
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("firefox") << "firefox"
                                 << "";
        QTest::newRow("vivaldi") << "vivaldi"
                                 << "";
        QTest::newRow("file with non-ASCII name")
            << "" << QString::fromUtf8("/home/ana/Biscoitos ç/cookies.txt");
    }
    void options_round_trip() {
        QFETCH(QString, browser);
        QFETCH(QString, file);
        AppStorage store("Vexlo Video downloader", app_);
        QCOMPARE(store.options_path, QDir(store.data_root).filePath("options.json"));
        QVERIFY(store.load_options() == UserOptions{}); // no file yet: no cookies
        UserOptions options;
        options.cookies = CookieSource{browser, file};
        store.save_options(options);
        // Saved as well so that the checks at the end can show that no cookie key has slipped into
        // the settings file.
        store.save_settings(AppSettings{});
        const QByteArray text = read_all(store.options_path);
        // In UTF-8 the letter "ç" is the two bytes C3 A7. A file without C3 therefore holds it as
        // an escape.
        QVERIFY2(!text.contains(char(0xC3)), text.constData()); // ASCII only, like the settings file
        // A second store has to get the values from the disk and cannot return something the first
        // one still holds.
        AppStorage again("Vexlo Video downloader", app_);
        const UserOptions loaded = again.load_options();
        QCOMPARE(loaded.cookies.browser, browser);
        QCOMPARE(loaded.cookies.file, file);
        const QJsonObject settings = QJsonDocument::fromJson(read_all(store.settings_path)).object();
        // With the same number of keys as to_dict() gives, the settings file has gained none.
        QCOMPARE(settings.keys().size(), AppSettings{}.to_dict().size());
        QVERIFY(!settings.contains("cookies_from_browser") && !settings.contains("cookies_file"));
    }

    void options_loading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("file");
        QTest::newRow("browser") << QByteArray(R"({"cookies_from_browser": "brave", "cookies_file": ""})")
                                 << "brave"
                                 << "";
        // A browser outside the offered ones is dropped and leaves no cookie source, instead of
        // being passed on.
        QTest::newRow("a browser the menu does not offer")
            << QByteArray(R"({"cookies_from_browser": "netscape"})") << ""
            << "";
        // Names are matched exactly: "firefox" survives the round trip above, but "Firefox" is
        // dropped.
        QTest::newRow("the label, not yt-dlp's name")
            << QByteArray(R"({"cookies_from_browser": "Firefox"})") << ""
            << "";
        // With both keys present only the file is kept and the browser is emptied, so a loaded
        // choice has one source.
        QTest::newRow("file wins over browser")
            << QByteArray(R"({"cookies_from_browser": "edge", "cookies_file": "/c.txt"})") << ""
            << "/c.txt";
        QTest::newRow("wrong types") << QByteArray(R"({"cookies_from_browser": 1, "cookies_file": []})") << ""
                                     << "";
        QTest::newRow("not json") << QByteArray("{nope") << ""
                                  << "";
    }
    void options_loading() {
        QFETCH(QByteArray, content);
        QFETCH(QString, browser);
        QFETCH(QString, file);
        AppStorage store("Vexlo Video downloader", app_);
        write_all(store.options_path, content);
        const UserOptions loaded = store.load_options();
        QCOMPARE(loaded.cookies.browser, browser);
        QCOMPARE(loaded.cookies.file, file);
    }

    // A wrong top level or broken JSON gives an empty history, while a bad element inside a valid
    // array costs only that element.
    void history_loading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        QTest::newRow("object top") << QByteArray("{\"title\": \"A\"}") << 0;
        QTest::newRow("not json") << QByteArray("[{") << 0;
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF[{\"title\": \"A\"}]") << 0;
        // Of the five elements only the object becomes a record. The number, text, null and inner
        // array are skipped.
        QTest::newRow("malformed elements dropped")
            << QByteArray("[1, {\"title\": \"A\"}, \"x\", null, []]") << 1;
    }
    void history_loading() {
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        AppStorage store("Vexlo Video downloader", app_);
        write_all(store.history_path, content);
        const QList<DownloadRecord> history = store.load_history();
        QCOMPARE(history.size(), count);
        if (count == 1) {
            // A record loaded with nothing but a title must equal one built from its first four
            // texts, so fields missing from the JSON get the same defaults as in the program.
            DownloadRecord want{"A", "", "", ""};
            QCOMPARE(history.first(), want);
            QCOMPARE(history.first().duration_text, QString("Unknown"));
            QCOMPARE(history.first().status, QString("Completed"));
        }
    }

    // The history reader takes every input exactly as the generic JSON reader plus the loading
    // rules would.
    void reader_agrees_with_the_json_tree_data() {
        QTest::addColumn<QByteArray>("text");
        // The list holds inputs only, since the expected result is worked out from Qt's parser; a
        // new case needs just its text. Some literals are split in two because a hex escape would
        // swallow a following letter such as "c" or "A" as another digit. The text with zero bytes
        // is given its length, 31, as it would otherwise end at the first zero. The bracket runs
        // test the nesting limit: 1024 and 1025 levels bare, and 1023 and 1024 when the outer
        // array and object are added to 1021 and 1022.
        const QList<QByteArray> cases = {
            "[]",
            " [ ] ",
            "[{}]",
            "[{\"title\": \"A\"}, 1, \"x\", null, [], {\"url\": \"u\"}]",
            "[{\"title\": \"\\u00e9\\ud83d\\ude00 \\\" \\\\ \\/ \\b\\f\\n\\r\\t\"}]",
            "[{\"title\": \"Caf\xC3\xA9\", \"status\": \"File lost\"}]",
            "[{\"title\": 5, \"url\": -0.5, \"filepath\": 1e3, \"status\": true, \"video_id\": false}]",
            "[{\"title\": null, \"url\": [1, {\"a\": [2]}], \"filepath\": {\"x\": null}}]",
            "[{\"title\": \"first\", \"title\": \"second\"}]",
            "[{\"title\": \"first\", \"title\": null}]",
            "[{\"unknown\": {\"deep\": [[[]]]}, \"title\": \"T\"}]",
            "[{\"title\": \"\\ud800 lone\"}]",
            "[{\"title\": 123456789012345678901234567890}]",
            "[{\"title\": 0.1e-2}]",
            // Not a history or not JSON at all.
            "{\"title\": \"A\"}",
            "\"text\"",
            "42",
            "",
            "  ",
            "[",
            "[1,]",
            "[{\"title\": \"A\",}]",
            "[{\"title\" \"A\"}]",
            "[{\"title\": \"A\"}] x",
            "[01]",
            "[1.]",
            "[.5]",
            "[-]",
            "[1e]",
            "[\"\\x\"]",
            "[\"\\u12G4\"]",
            "[\"unterminated]",
            "[tru]",
            "[nul]",
            "[{\"a\": 1 \"b\": 2}]",
            "[\"a\tb\"]",
            "[\"a\nb\"]",
            QByteArray(600, '[') + QByteArray(600, ']'),
            // Where Qt's reader is more lenient than the JSON grammar, the history follows it.
            "[{\"title\": \"A\"}, .5, -.5e, 1.]",
            "[{\"title\": \"\\x41\\q\", \"url\": .25}]",
            "[{\"title\": \"tab\tand\x01"
            "control\"}]",
            "[{\"title\": \"A\"}, 1e400]",
            "[{\"title\": \"A\"}, \"\\\xC3\xA9\"]",
            "[{\"title\": -}]",
            // Byte-order marks inside strings: Qt drops one at the start of a string without
            // escapes and keeps every one in a string with escapes.
            "[{\"title\": \"\xEF\xBB\xBF\xEF\xBB\xBF"
            "A\", \"status\": \"C\\\\\xEF\xBB\xBFompleted\"}]",
            "[{\"title\": \"\xEF\xBB\xBF\xEF\xBB\xBF\\n\"}]",
            "[{\"\xEF\xBB\xBFvideo_id\": \"marked\", \"video_id\": \"plain\", \"vid\\u0065o_id\": "
            "\"escaped\"}]",
            "[{\"video_id\": \"plain\", \"\xEF\xBB\xBFvideo_id\": \"marked\", \"\xEF\xBB\xBFvideo_id\": "
            "null}]",
            QByteArray("[{\"title\": \")\0\x0f\0\", \"url\": \"x\"}]", 31),
            QByteArray(1024, '[') + QByteArray(1024, ']'),
            QByteArray(1025, '[') + QByteArray(1025, ']'),
            "[{\"title\": \"deep\", \"x\": " + QByteArray(1021, '[') + QByteArray(1021, ']') + "}]",
            "[{\"title\": \"deep\", \"x\": " + QByteArray(1022, '[') + QByteArray(1022, ']') + "}]",
        };
        // The number keeps the row names distinct, as some cases share their first 40 bytes, such
        // as the long runs of brackets.
        for (qsizetype i = 0; i < cases.size(); ++i)
            QTest::addRow("%d: %s", int(i), cases[i].left(40).constData()) << cases[i];
    }
    void reader_agrees_with_the_json_tree() {
        QFETCH(QByteArray, text);
        QList<DownloadRecord> expected;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        // For text that Qt refuses, or whose top level is not an array, the expected list stays
        // empty.
        if (error.error == QJsonParseError::NoError && doc.isArray()) {
            for (const QJsonValue& element : doc.array()) {
                // Elements that are not objects are left out, which is the loading rule the reader
                // has to follow by itself.
                if (element.isObject())
                    expected.append(record_from_json(element.toObject()));
            }
        }
        QList<DownloadRecord> got;
        // The reader must return true for exactly those texts that Qt parses as an array, so being
        // stricter than Qt fails here just as being more lenient does.
        QCOMPARE(read_history_json(text, got), error.error == QJsonParseError::NoError && doc.isArray());
        // For refused text this demands an empty list, so records read before the error must not
        // be left in it. It also ensures that expected[i] exists in the loop below.
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QCOMPARE(got[i].to_dict(), expected[i].to_dict());
    }

    // 250 records must come back in the same order and number, which rules out a cap on loading or
    // saving at this size.
    void history_round_trip_keeps_all_entries() {
        AppStorage store("Vexlo Video downloader", app_);
        QList<DownloadRecord> history;
        for (int i = 0; i < 250; ++i) {
            DownloadRecord r{QString::fromUtf8("T\xC3\xA9 %1").arg(i), "https://youtu.be/x", "/v/f.mp4",
                             "2026-01-01 00:00:00"};
            // The remainder gives only seven different ids, "id0" to "id6", so merging records by
            // id would shrink the list.
            r.video_id = QString("id%1").arg(i % 7); // duplicates stay
            history << r;
        }
        store.save_history(history);
        QCOMPARE(store.load_history(), history);
        // Saving an empty list replaces the 250 records with exactly "[]" and does not skip the
        // write.
        store.save_history({});
        QCOMPARE(read_all(store.history_path), QByteArray("[]"));
    }

    void failed_save_reports_and_keeps_old_file() {
        AppStorage store("Vexlo Video downloader", app_);
        QDir().mkpath(store.history_path); // a folder stands where the file should go
        QVERIFY_THROWS_EXCEPTION(StorageError, store.save_history({DownloadRecord{"A", "", "", ""}}));
        // The failed save must leave what stands at the path untouched and not clear it away to
        // make room.
        QVERIFY(QFileInfo(store.history_path).isDir());
        // Loading from a path that cannot be read as a file gives an empty history and does not
        // throw.
        QVERIFY(store.load_history().isEmpty());
    }

    // Ids that are plain file names keep their text, so their pictures can be recognised in the
    // folder. Ids that could act as a path get a name starting with "id-" instead.
    void thumbnail_paths_stay_in_the_cache_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name"); // empty: a hashed name is expected
        QTest::newRow("ordinary") << "dQw4w9WgXcQ"
                                  << "dQw4w9WgXcQ.jpg";
        QTest::newRow("dash underscore") << "a-b_c"
                                         << "a-b_c.jpg";
        QTest::newRow("empty") << ""
                               << "unknown.jpg";
        // A dot inside a name is allowed; only forms such as ".." in the next row are replaced.
        QTest::newRow("dotted") << "clip.v2"
                                << "clip.v2.jpg";
        QTest::newRow("parent") << ".."
                                << "";
        QTest::newRow("traversal") << "../../etc/passwd"
                                   << "";
        // Backslashes and drive letters have a meaning only in Windows paths, but they are
        // replaced on each platform, so the rows expect the same everywhere.
        QTest::newRow("backslash") << "..\\..\\x"
                                   << "";
        QTest::newRow("drive") << "C:evil"
                               << "";
        QTest::newRow("absolute") << "/tmp/x"
                                  << "";
        // A line feed stands for control characters, which Windows does not allow in file names.
        QTest::newRow("control") << QString("a") + QChar(0x0a) + "b"
                                 << "";
    }
    void thumbnail_paths_stay_in_the_cache() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        AppStorage store("Vexlo Video downloader", app_);
        const QString path = store.cached_thumbnail_path(id);
        const QFileInfo info(path);
        // A separator or ".." let through from the id would change the parent folder, so this
        // comparison is what shows that the path stays in the cache.
        QCOMPARE(info.absolutePath(), QDir(store.thumbnail_cache_dir).absolutePath());
        QVERIFY(path.endsWith(".jpg"));
        if (!name.isEmpty())
            QCOMPARE(info.fileName(), name);
        else
            QVERIFY(info.fileName().startsWith("id-"));
        // The same id has to give the same path each time, or a picture stored earlier would not
        // be found again.
        QCOMPARE(store.cached_thumbnail_path(id), path); // stable
    }
};

// Qt Test pairs each slot with the one of the same name ending in "_data" and runs it once per
// row, so a renamed test needs its data slot renamed too.
QTEST_GUILESS_MAIN(TestStorage)
#include "test_storage.moc"
