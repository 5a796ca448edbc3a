// An imported library is outside input: its entries may name any file. "Delete file", "Open
// file" and "Play" (the entry actions that the library window's and the dashboard's cards run) act
// only on a full path that names a video or audio file; anything else gets a warning that names
// the full path, and nothing happens to the file.
#include "library_fixture.h"
#include "vexlo/core/platform/media_files.h"
#include "vexlo/ui/library_window/entry_actions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

const QString TITLE = QStringLiteral("Funny cats compilation");

} // namespace

class TestHostileImport : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    QString saved_cwd_;

    QString home() const { return fx_->path("home"); }
    QString key() const { return fx_->path("home/.ssh/id_ed25519"); }

    // Imports one entry naming `path` into an empty library, the way File > Import downloads
    // does, and returns the entry actions over it (no main window).
    std::unique_ptr<EntryActionsRig> import_entry(const QString& path) {
        auto app = std::make_unique<EntryActionsRig>(*fx_, QList<DownloadRecord>{});
        QJsonObject entry{{"title", TITLE},
                          {"url", "https://youtu.be/cats"},
                          {"filepath", path},
                          {"downloaded_at", "2026-12-16 10:00:00"},
                          {"status", "Completed"}};
        const QString source = fx_->path("import.json");
        write_all(source, QJsonDocument(QJsonArray{entry}).toJson());
        fx_->dialogs->path_answers = {source};
        app->actions.import_downloads();
        fx_->dialogs->calls.clear();
        return app;
    }

private slots:
    void init() {
        fx_ = std::make_unique<LibraryFixture>();
        QDir().mkpath(home() + "/.ssh");
        QDir().mkpath(fx_->path("Downloads"));
        write_all(key(), "-----BEGIN OPENSSH PRIVATE KEY-----");
        write_all(home() + "/.ssh/id_rsa", "-----BEGIN RSA PRIVATE KEY-----");
        write_all(fx_->path("Downloads/cats.desktop"), "[Desktop Entry]\nExec=sh -c 'echo owned'\n");
        QVERIFY(QFile::link(key(), fx_->path("Downloads/cats.mp4")));
        QVERIFY(QFile::link(fx_->path("Downloads/cats.desktop"), fx_->path("Downloads/launcher.webm")));
        // A relative path is read against the folder the program runs in: here the home folder.
        saved_cwd_ = QDir::currentPath();
        QDir::setCurrent(home());
    }

    void cleanup() {
        QDir::setCurrent(saved_cwd_);
        fx_.reset();
    }

    void refused_paths_data() {
        QTest::addColumn<QString>("path"); // @ stands for the fixture folder
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reason");
        const QString not_full = "The path is not a full path, so which file it names depends on the folder "
                                 "Vexlo runs in.";
        const QString not_media = "The file does not have the extension of a video or audio file.";
        const QString link_key =
            "The path is a link to a file that is not a video or audio file: @/home/.ssh/id_ed25519";
        const QString link_desktop =
            "The path is a link to a file that is not a video or audio file: @/Downloads/cats.desktop";
        for (const QString action : {"delete", "open", "play"}) {
            QTest::addRow("absolute key, %s", qPrintable(action))
                << "@/home/.ssh/id_ed25519" << action << not_media;
            QTest::addRow("relative key, %s", qPrintable(action)) << ".ssh/id_rsa" << action << not_full;
            QTest::addRow("relative media name, %s", qPrintable(action))
                << ".ssh/id_rsa.mp4" << action << not_full;
            QTest::addRow("desktop launcher, %s", qPrintable(action))
                << "@/Downloads/cats.desktop" << action << not_media;
            if (QString(action) != "delete") {
                QTest::addRow("media-named link to the key, %s", qPrintable(action))
                    << "@/Downloads/cats.mp4" << action << link_key;
                QTest::addRow("media-named link to a launcher, %s", qPrintable(action))
                    << "@/Downloads/launcher.webm" << action << link_desktop;
            }
        }
    }
    void refused_paths() {
        QFETCH(QString, path);
        QFETCH(QString, action);
        QFETCH(QString, reason);
        path.replace("@", fx_->dir.path());
        reason.replace("@", fx_->dir.path());
        if (path == ".ssh/id_rsa.mp4")
            write_all(home() + "/" + path, "not a video");
        const QByteArray bytes = read_all(path);
        auto app = import_entry(path);
        QVERIFY(app);
        QCOMPARE(app->parts.library.entries().size(), 1);
        const DownloadRecord entry = app->parts.library.entries().first();
        QCOMPARE(entry.filepath, path);

        if (action == "delete")
            app->actions.delete_record_file(app->parts.library.id_of(entry), &app->window);
        else if (action == "open")
            app->actions.open_record_file(entry.filepath, &app->window);
        else
            app->actions.open_player_window(app->parts.library.id_of(entry));

        const QString verb = action == "delete" ? "delete" : "open or play";
        QCOMPARE(
            fx_->dialogs->texts("warning"),
            QStringList{"Vexlo did not " + verb + " this library item's file:\n\n" + path + "\n\n" + reason});
        QCOMPARE(fx_->dialogs->calls.size(), 1); // no question, no other box
        QCOMPARE(fx_->handoffs.size(), 0);
        QCOMPARE(fx_->dialogs->calls[0].parent, &app->window);
        QVERIFY(!app->parts.controller.player_running());
        QVERIFY(!app->actions.player_window());
        QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        QCOMPARE(read_all(path), bytes);
        QCOMPARE(read_all(key()), QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----"));
        QCOMPARE(app->parts.library.entries().first(), entry);
    }

    // A file over 64 MiB is refused before it is read; nothing changes.
    void an_oversized_import_file_is_refused() {
        auto app = std::make_unique<EntryActionsRig>(
            *fx_,
            QList<DownloadRecord>{library_entry("Kept", "https://youtu.be/k", fx_->make_file("k.mp4"))});
        const QByteArray stored = read_all(fx_->history_file());
        const QString source = fx_->path("huge.json");
        QFile huge(source);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(64LL * 1024 * 1024 + 1)); // sparse: no disk space taken
        huge.close();
        fx_->dialogs->path_answers = {source};
        app->actions.import_downloads();
        QCOMPARE(
            fx_->dialogs->texts("error"),
            QStringList{
                "Could not import that downloads file.\n\nThe file is too large to be a downloads list."});
        QCOMPARE(app->parts.library.entries().size(), 1);
        QCOMPARE(read_all(fx_->history_file()), stored);
    }

    // An entry with a text longer than 8 KiB (in UTF-8) is invalid; 8 KiB exactly is fine.
    void entries_with_overlong_texts_are_invalid() {
        auto app = std::make_unique<EntryActionsRig>(*fx_, QList<DownloadRecord>{});
        const auto entry = [](const QString& field, const QString& text, const QString& saved_at) {
            QJsonObject object{{"title", "t"}, {"downloaded_at", saved_at}};
            object[field] = text;
            return object;
        };
        const QJsonArray items{entry("title", QString(8192, 'a'), "2026-12-16 10:00:01"),
                               entry("title", QString(8193, 'a'), "2026-12-16 10:00:02"),
                               entry("filepath", QString(4096, QChar(0xe9)), "2026-12-16 10:00:03"),
                               entry("filepath", QString(4097, QChar(0xe9)), "2026-12-16 10:00:04"),
                               entry("status", "/" + QString(9000, 'x'), "2026-12-16 10:00:05")};
        const QString source = fx_->path("long.json");
        write_all(source, QJsonDocument(items).toJson());
        fx_->dialogs->path_answers = {source};
        app->actions.import_downloads();
        QCOMPARE(fx_->dialogs->texts("information"),
                 QStringList{"Imported 2 downloads.\nSkipped 0 duplicates.\nSkipped 3 invalid items."});
        QCOMPARE(app->parts.library.entries().size(), 2);
        // What was saved loads back whole.
        QCOMPARE(app->parts.storage.load_history(), app->parts.library.entries());
    }

    // A link with a media name is removed itself on "Delete file"; what it leads to stays. The
    // question names the full path.
    void deleting_a_link_removes_the_link_only() {
        const QString link = fx_->path("Downloads/cats.mp4");
        auto app = import_entry(link);
        QVERIFY(app);
        fx_->dialogs->yes_no_answers = {true};
        app->actions.delete_record_file(app->parts.library.id_of(app->parts.library.entries().first()),
                                        &app->window);
        QCOMPARE(fx_->dialogs->texts("yes_no"),
                 QStringList{"Delete this file from disk?\n\n" + link +
                             "\n\nThe library item will stay in the list so you can redownload it later."});
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link));
        QCOMPARE(read_all(key()), QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----"));
        QCOMPARE(app->parts.library.entries().first().status, QString("File lost"));
    }

    // A real video file at a full path still opens and plays.
    void a_media_file_still_opens_and_plays() {
        const QString video = fx_->path("Downloads/cats video.mp4");
        QVERIFY(QFile::copy(sample_mp4(), video));
        auto app = import_entry(video);
        QVERIFY(app);
        app->actions.open_record_file(video, &app->window);
        QCOMPARE(fx_->handoffs.size(), 1);
        QCOMPARE(fx_->handoffs[0].open_path, video);
        app->actions.open_player_window(app->parts.library.id_at(0));
        QVERIFY(app->actions.player_window());
        QVERIFY(fx_->dialogs->calls.isEmpty());
        app->parts.controller.stop_player();
    }

    void the_rule_table_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("delete_ok");
        QTest::addColumn<bool>("open_ok");
        QTest::newRow("empty: left to the missing-file handling") << "" << true << true;
        QTest::newRow("full media path, missing") << "/nowhere/clip.MKV" << true << true;
        QTest::newRow("audio") << "/nowhere/a.opus" << true << true;
        QTest::newRow("no extension") << "/nowhere/clip" << false << false;
        QTest::newRow("hidden name only") << "/nowhere/.mp4" << false << false;
        QTest::newRow("script") << "/nowhere/clip.mp4.sh" << false << false;
        QTest::newRow("tilde path") << "~/Videos/a.mp4" << false << false;
        QTest::newRow("folder with a media name") << "@/Downloads/folder.mp4" << false << false;
    }
    void the_rule_table() {
        QFETCH(QString, path);
        QFETCH(bool, delete_ok);
        QFETCH(bool, open_ok);
        QDir().mkpath(fx_->path("Downloads/folder.mp4"));
        path.replace("@", fx_->dir.path());
        QCOMPARE(media_file_refusal(path, MediaFileUse::Delete).isEmpty(), delete_ok);
        QCOMPARE(media_file_refusal(path, MediaFileUse::OpenOrPlay).isEmpty(), open_ok);
    }
};

QTEST_MAIN(TestHostileImport)
#include "test_hostile_import.moc"
