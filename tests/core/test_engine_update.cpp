// The update of yt-dlp into the per-user engine folder, against a release server of the test's
// own: every failure leaves the copy in use as it was and names its step; a good release is put in
// place with the replaced copy kept as the previous version. On Windows the releases are copies
// of the Windows stand-in and gpgv.exe checks their signatures.
#include "fixtures.h"
#include "http_server.h"
#include "release_server.h"
#ifndef Q_OS_WIN
#include "small_disk.h"
#endif

#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/engine/engine_update.h"
#include "vexlo/core/engine/js_runtime.h"
#include "vexlo/core/engine/workers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#include <unistd.h>
#endif

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Filled by main() before the tests run: empty when the process got its own mount namespace,
// otherwise the reason it did not. The read-only and disk-full rows put that reason in their skip
// message.
QString g_no_mounts;

// The tests tell the copies apart by running them and comparing the answer with these two texts,
// so the two must differ from each other and from the 2023.03.04 given to the application's own
// copy.
const QString NEW_VERSION = QStringLiteral("2026.11.20");
const QString OLD_VERSION = QStringLiteral("2024.01.01");

// The files of `folder`, sorted as sorted() sorts.
QStringList entries(const QString& folder) {
    // Hidden files are listed too, so that a leftover with a leading dot counts as a file that
    // should not be there. Subfolders are not listed.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // QDir sorts without regard to case by default. Sorting again by plain string order makes the
    // result comparable with sorted().
    names.sort();
    return names;
}

// The order of the expected names depends on the platform's file names: "yt-dlp" sorts before
// "yt-dlp-previous", but "yt-dlp.exe" sorts after any name starting with "yt-dlp-", because '-'
// comes before '.'.
QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

// The file names of the copy in use and the previous one ("yt-dlp.exe" … on Windows).
const QString CURRENT = QFileInfo(user_yt_dlp_path(QStringLiteral("e"))).fileName();
// The folder "e" is a placeholder that fileName() drops again. Taking the names from the path
// functions keeps the tests in step with the names the update itself uses.
const QString PREVIOUS = QFileInfo(previous_yt_dlp_path(QStringLiteral("e"))).fileName();

// A program in `folder` that runs and is not the release's: on Linux a script that hands over
// to the system's `name`, on Windows the stand-in.
void place_runnable(const QString& folder, const QString& name) {
#ifdef Q_OS_WIN
    place_engine_tools(folder, {name});
#else
    // The absolute path keeps the script from finding itself through PATH. exec replaces the
    // shell, so output and exit code are the system program's own, and the quoted "$@" passes
    // arguments with spaces unsplit.
    write_script(folder, name, "exec /usr/bin/" + name + " \"$@\"");
#endif
}

// ReadOnly and Full both mount a small tmpfs over the engine folder; ReadOnly is remounted without
// write access once the old copy is in it, Full is left writable but too small for the release.
enum class Disk { Normal, ReadOnly, Full };

// What stands at a name of the engine folder, told apart without following a link.
enum class Entry { None, OldFile, NewFile, DanglingLink, LiveLink, Other };
// Where the engine folder itself comes from.
enum class Folder { Real, LinkElsewhere, OtherUsers };
// Chooses between install_update() and use_previous_version() in the link tests, so that both are
// held to the same rules by one test body.
enum class Operation { Update, UsePrevious };

// Every name in `folder` (links as links) with its bytes and permissions.
QMap<QString, QString> snapshot(const QString& folder) {
    // Keyed by name, so two snapshots compare equal whatever order the folder was listed in. File
    // times are not part of it: only names, link targets, permissions and bytes count.
    QMap<QString, QString> seen;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Links have to be told apart first, because permissions() and reading the path would both
        // follow the link and describe its target instead.
        seen.insert(info.fileName(), info.isSymLink()
                                         ? "link to " + info.symLinkTarget()
                                         : QString::number(int(info.permissions())) + " " +
                                               QString::fromLatin1(read_all(info.filePath()).toHex()));
    }
    return seen;
}

} // namespace

// QTest keeps the data columns as QVariant, which needs these types registered. The macro
// specialises a template, so it stands at global scope, after the anonymous namespace that defines
// the enums.
Q_DECLARE_METATYPE(UpdateStep)
Q_DECLARE_METATYPE(Disk)
Q_DECLARE_METATYPE(ReleaseFiles::Signature)
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Folder)
Q_DECLARE_METATYPE(Operation)

class TestEngineUpdate : public QObject {
    Q_OBJECT

    std::unique_ptr<ReleaseServer> release_;
    // New for each test function and each data row, made by init() and removed by cleanup().
    // release_ is started once and shared, so a test that uses the server publishes its own files
    // first.
    std::unique_ptr<QTemporaryDir> dir_;

    // Built from dir_ at each call, so it can be used only between init() and cleanup(). Its
    // parent "data" is also where the options and version cache tests keep their files.
    QString user_engine() const { return dir_->filePath("data/engine"); }

private slots:
    // A failure here makes QTest skip all the tests, so none of them runs against a server that
    // did not start.
    void initTestCase() {
        release_ = std::make_unique<ReleaseServer>();
        QVERIFY2(release_->error().isEmpty(), qPrintable(release_->error()));
    }
    // Runs before every data row, not only once per function. The engine folder starts out
    // existing and empty, which the rmdir() in the link test and nothing_to_go_back_to() depend
    // on.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QDir().mkpath(user_engine());
    }
    void cleanup() { dir_.reset(); }

    // Each row spoils one thing and leaves the rest good, so the step and reason it expects can
    // come from that one fault only.
    void failures_leave_the_copy_in_use_data() {
        QTest::addColumn<QByteArray>("asset");
        // The SHA-256 to publish in place of the default one. An empty value leaves the field of
        // ReleaseFiles as it is.
        QTest::addColumn<QByteArray>("listed");
        QTest::addColumn<ReleaseFiles::Signature>("signature");
        QTest::addColumn<bool>("asset_missing");
        QTest::addColumn<bool>("list_missing");
        QTest::addColumn<qint64>("cut_after");
        QTest::addColumn<Disk>("disk");
        QTest::addColumn<UpdateStep>("step");
        // Only a part of the reason is given, because the test looks for it with contains().
        QTest::addColumn<QString>("reason");
        const QByteArray good = version_script(NEW_VERSION);
        const auto sig = ReleaseFiles::Signature::Good;
        // Sixty-four hexadecimal digits are the right length for a SHA-256, so the entry is well
        // formed and it is the comparison that has to fail.
        QTest::newRow("checksum mismatch")
            << good << QByteArray(64, 'b') << sig << false << false << qint64(-1) << Disk::Normal
            << UpdateStep::VerifyChecksum << "SHA-256";
        // The checksum is right here, so the update gets past that test and only the signature can
        // stop it. The same channel accepts an unsigned release in update_and_rollback(): a
        // missing signature is tolerated there, a wrong one is not.
        QTest::newRow("bad signature")
            << good << QByteArray() << ReleaseFiles::Signature::OtherContent << false << false << qint64(-1)
            << Disk::Normal << UpdateStep::VerifySignature << "signature does not match";
        // The padding makes the body longer than 4000 bytes, so the cut after 1000 falls well
        // inside it and the connection ends before the announced size is reached.
        QTest::newRow("truncated body")
            << good + QByteArray(4000, '#') << QByteArray() << sig << false << false << qint64(1000)
            << Disk::Normal << UpdateStep::Download << "ended after 1000 of";
        QTest::newRow("asset 404") << good << QByteArray() << sig << true << false << qint64(-1)
                                   << Disk::Normal << UpdateStep::Download << "HTTP 404";
        QTest::newRow("checksum list 404") << good << QByteArray() << sig << false << true << qint64(-1)
                                           << Disk::Normal << UpdateStep::FetchChecksums << "HTTP 404";
        // Checksum and signature both fit this asset, so nothing but running the program can show
        // that it is broken.
        QTest::newRow("exits non-zero on --version")
            << version_script("Traceback: broken", 3) << QByteArray() << sig << false << false << qint64(-1)
            << Disk::Normal << UpdateStep::TryRun << "exit code 3";
        // The literal is split because 'E' is a hexadecimal digit: written in one piece, "\x7fE"
        // would be read as one longer escape. The length is 1 byte for the escape and 11 for "ELF
        // garbage", 12 in all.
        QTest::newRow("not a program") << QByteArray("\x7f"
                                                     "ELF garbage",
                                                     12)
                                       << QByteArray() << sig << false << false << qint64(-1) << Disk::Normal
                                       << UpdateStep::TryRun << "";
        // A read-only mount refuses writes even to root, which permission bits would not. The
        // expected step is Prepare, so the failure must show before anything is downloaded.
        QTest::newRow("read-only folder") << good << QByteArray() << sig << false << false << qint64(-1)
                                          << Disk::ReadOnly << UpdateStep::Prepare << "Read-only file system";
        // The padding alone is 262144 bytes and the tmpfs holds 65536, so the download must run
        // out of space partway.
        QTest::newRow("disk full") << good + QByteArray(256 * 1024, '#') << QByteArray() << sig << false
                                   << false << qint64(-1) << Disk::Full << UpdateStep::Download
                                   << "No space left on device";
    }
    // The order of the set-up matters: mount the small disk, write the old copy into it, make it
    // read-only if asked, then publish and update. Afterwards the folder must hold the old copy,
    // byte for byte, and nothing more.
    void failures_leave_the_copy_in_use() {
        QFETCH(QByteArray, asset);
        QFETCH(QByteArray, listed);
        QFETCH(ReleaseFiles::Signature, signature);
        QFETCH(bool, asset_missing);
        QFETCH(bool, list_missing);
        QFETCH(qint64, cut_after);
        QFETCH(Disk, disk);
        QFETCH(UpdateStep, step);
        QFETCH(QString, reason);

#ifdef Q_OS_WIN
        if (disk != Disk::Normal)
            QSKIP("A read-only or full disk is a tmpfs mount of the test's own: Linux only");
#else
        // Declared outside the if, so that the mount object lives until the test function returns
        // and the checks at the end still look at the same disk.
        std::unique_ptr<SmallDisk> small;
        if (disk != Disk::Normal) {
            if (!g_no_mounts.isEmpty())
                QSKIP(qPrintable("No private mount namespace here (" + g_no_mounts + ")"));
            // Mounted before the old copy is written: a mount made later would cover that copy and
            // the folder would look empty.
            small = std::make_unique<SmallDisk>(user_engine(), 64 * 1024);
            if (!small->mounted())
                QSKIP(qPrintable("A tmpfs cannot be mounted here (" + small->error() + ")"));
        }
#endif
        write_version_program(user_engine(), "yt-dlp", OLD_VERSION);
        // Kept for the comparison after the failed update. The version alone would not show a copy
        // that was changed but still gives the same answer.
        const QByteArray before = read_all(user_yt_dlp_path(user_engine()));
#ifndef Q_OS_WIN
        // Only now, because the old copy could not have been written to a read-only disk. A
        // remount changes the flags of the existing mount and needs no source or type, hence the
        // null pointers.
        if (disk == Disk::ReadOnly)
            QVERIFY(::mount(nullptr, QFile::encodeName(user_engine()).constData(), nullptr,
                            MS_REMOUNT | MS_RDONLY, nullptr) == 0);
#endif

        ReleaseFiles files;
        files.asset = asset;
        if (!listed.isEmpty())
            files.listed_sha256 = listed;
        files.signature = signature;
        files.asset_missing = asset_missing;
        files.list_missing = list_missing;
        files.cut_after = cut_after;
        release_->publish(files);

        UpdateTask task;
        // Runs in this thread and returns when the update has ended, so the checks can follow
        // without waiting. cancel_during_the_download() uses the asynchronous form instead.
        const UpdateResult result = install_update(release_->channel(), user_engine(), task);
        QVERIFY2(!result.ok, qPrintable(result.message));
        QVERIFY(!result.cancelled);
        // Compared as texts rather than enum values, so a failing test prints the names of the two
        // steps.
        QCOMPARE(update_step_text(result.step), update_step_text(step));
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
        // The message is framed the same way for every failure: the step's text first, the
        // assurance about the copy in use last. The reason in between is checked on its own above.
        QVERIFY(result.message.startsWith(update_step_text(step) + " failed: "));
        QVERIFY(result.message.endsWith("The yt-dlp in use is unchanged."));
        // The copy in use is as it was, and nothing else was left in the folder.
        QCOMPARE(read_all(user_yt_dlp_path(user_engine())), before);
        // One name only: no partial download remains, and no previous version was made, since
        // nothing was replaced.
        QCOMPARE(entries(user_engine()), QStringList{CURRENT});
        // Running the copy also shows that it can still be started, which a comparison of bytes
        // would miss if its permissions had been changed.
        QCOMPARE(program_version_line(user_yt_dlp_path(user_engine()), {"--version"}), OLD_VERSION);
    }

    // A good release goes in, verified by its signature; the replaced copy becomes the previous
    // version, and going back swaps the two (and again).
    void update_and_rollback_data() {
        // Tells whether the per-user folder holds a copy before the update. Without one there is
        // nothing to keep as the previous version, and going back has to lead to the application's
        // copy.
        QTest::addColumn<bool>("had_own_copy");
        QTest::addColumn<ReleaseFiles::Signature>("signature");
        QTest::addColumn<QString>("note");
        QTest::newRow("signed, replacing a per-user copy")
            << true << ReleaseFiles::Signature::Good << "The release's signature was verified.";
        // The server's channel accepts a release without a signature, but the result has to say
        // that none was published.
        QTest::newRow("unsigned, over the application's copy")
            << false << ReleaseFiles::Signature::None << "The mirror publishes no signature";
    }
    void update_and_rollback() {
        QFETCH(bool, had_own_copy);
        QFETCH(ReleaseFiles::Signature, signature);
        QFETCH(QString, note);
        // The application's copy gets a third version, 2023.03.04, so that the old, the new and
        // the application's copy all answer differently.
        const QString app_engine = dir_->filePath("app/engine");
        write_version_program(app_engine, "yt-dlp", "2023.03.04");
        if (had_own_copy)
            write_version_program(user_engine(), "yt-dlp", OLD_VERSION);
        const EngineFolders folders{app_engine, user_engine()};
        // Taken before the update, for comparison after going back: the per-user path in the first
        // row, the application's path in the second.
        const QString first_in_use = engine_tool_path(folders, "yt-dlp");

        ReleaseFiles files;
        files.asset = version_script(NEW_VERSION);
        files.signature = signature;
        release_->publish(files);
        UpdateTask task;
        const UpdateResult result = install_update(release_->channel(), user_engine(), task);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.version, NEW_VERSION);
        QVERIFY2(result.message.contains(note), qPrintable(result.message));
        const QString user_copy = user_yt_dlp_path(user_engine());
        QCOMPARE(read_all(user_copy), files.asset);
        // The release arrives as plain bytes, so the update itself has to see to it that the
        // installed file may be run.
        QVERIFY(QFileInfo(user_copy).isExecutable());
        // The application still has its own yt-dlp; the per-user copy has to win over it.
        QCOMPARE(engine_tool_path(folders, "yt-dlp"), user_copy);
        QCOMPARE(program_version_line(engine_tool_path(folders, "yt-dlp"), {"--version"}), NEW_VERSION);
        QCOMPARE(entries(user_engine()), had_own_copy ? sorted({CURRENT, PREVIOUS}) : QStringList({CURRENT}));

        // Back to the copy in use before, then forward again.
        const QString before_version = had_own_copy ? OLD_VERSION : QStringLiteral("2023.03.04");
        // With an old per-user copy the two files change places. Without one, the new copy is
        // moved aside and nothing takes its name, so the lookup falls back to the application's
        // copy. Both count as success.
        QVERIFY(use_previous_version(user_engine()).ok);
        QCOMPARE(engine_tool_path(folders, "yt-dlp"), first_in_use);
        QCOMPARE(program_version_line(engine_tool_path(folders, "yt-dlp"), {"--version"}), before_version);
        // The second call undoes the first. In the row without an own copy the new version stands
        // under the previous name by now, and this brings it back into use.
        QVERIFY(use_previous_version(user_engine()).ok);
        QCOMPARE(program_version_line(engine_tool_path(folders, "yt-dlp"), {"--version"}), NEW_VERSION);
        QCOMPARE(read_all(user_copy), files.asset);
    }

    // The channel decides whether an update may go without a signature: yt-dlp's own address never
    // does, and on Linux not without gpgv either; a mirror may, and the result says so.
    void signature_rules_data() {
        // The first three columns set up the channel and the last two give the outcome. said is a
        // part of the message, which must explain an unchecked install as well as a refusal.
        QTest::addColumn<bool>("require_signature");
        QTest::addColumn<bool>("require_gpgv");
        QTest::addColumn<bool>("has_gpgv");
        QTest::addColumn<ReleaseFiles::Signature>("signature");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("said");
        const auto good = ReleaseFiles::Signature::Good;
        const auto none = ReleaseFiles::Signature::None;
        QTest::newRow("default address, signed")
            << true << true << true << good << true << "The release's signature was verified.";
        // The expected text stops after the status code, so whatever the message says after it is
        // not tested.
        QTest::newRow("default address, no signature") << true << true << true << none << false
                                                       << "Checking the signature failed: the release's "
                                                          "signature cannot be fetched (the server answered "
                                                          "HTTP 404";
        // The signature is good, but without gpgv nothing can confirm it, and this channel insists
        // on the check.
        QTest::newRow("default address on Linux, no gpgv")
            << true << true << false << good << false
            << "Checking the signature failed: gpgv is not installed.";
        // With the same missing gpgv, the outcome turns on require_gpgv alone: the update goes in
        // and the message says that the signature was not checked.
        QTest::newRow("default address on Windows, no gpgv")
            << true << false << false << good << true
            << "The signature was not checked: gpgv is not installed.";
        QTest::newRow("mirror, no signature")
            << false << false << true << none << true
            << "The mirror publishes no signature: this yt-dlp was checked by its SHA-256 only.";
        // Not requiring a signature does not mean ignoring it: when a mirror does publish one, it
        // is checked and reported.
        QTest::newRow("mirror, signed")
            << false << false << true << good << true << "The release's signature was verified.";
    }
    void signature_rules() {
        QFETCH(bool, require_signature);
        QFETCH(bool, require_gpgv);
        QFETCH(bool, has_gpgv);
        QFETCH(ReleaseFiles::Signature, signature);
        QFETCH(bool, installed);
        QFETCH(QString, said);
        write_version_program(user_engine(), "yt-dlp", OLD_VERSION);
        ReleaseFiles files;
        files.asset = version_script(NEW_VERSION);
        files.signature = signature;
        release_->publish(files);
        // A copy of the server's channel, so the rules changed here last for this row only.
        ReleaseChannel channel = release_->channel();
        channel.require_signature = require_signature;
        channel.require_gpgv = require_gpgv;
        // An empty path stands for a system on which gpgv was not found.
        if (!has_gpgv)
            channel.gpgv.clear();
        UpdateTask task;
        const UpdateResult result = install_update(channel, user_engine(), task);
        QCOMPARE(result.ok, installed);
        QVERIFY2(result.message.contains(said), qPrintable(result.message));
        // Asks the installed program itself, so a result that claims success without replacing the
        // file would be caught.
        QCOMPARE(program_version_line(user_yt_dlp_path(user_engine()), {"--version"}),
                 installed ? NEW_VERSION : OLD_VERSION);
        // An accepted update leaves the old copy as the previous version. A refused one leaves
        // neither that nor the downloaded file.
        QCOMPARE(entries(user_engine()), installed ? sorted({CURRENT, PREVIOUS}) : QStringList({CURRENT}));
    }

    // Links in the engine folder are moved and removed as links and never followed: whatever they
    // point at outside keeps its bytes and nothing new appears there. A folder that is a link, or
    // another user's, is refused.
    void links_are_never_followed_data() {
        // Each row gives what stands at the two names before the operation and what must stand
        // there afterwards. The engine folder's own nature is a separate column.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<Folder>("folder");
        QTest::addColumn<Entry>("current");
        QTest::addColumn<Entry>("previous");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("said");
        QTest::addColumn<Entry>("current_after");
        QTest::addColumn<Entry>("previous_after");
        // Parts of the success messages. Going back has two of them, depending on whether a usable
        // per-user copy results or the application's copy takes over.
        const QString installed = "is installed and in use.";
        const QString previous_in_use = "The previous yt-dlp is in use again.";
        const QString app_in_use = "The application's own yt-dlp is in use again.";
        // The old copy has to take the place of the link. Writing through the dangling link
        // instead would create its target outside the folder.
        QTest::newRow("update, dangling previous")
            << Operation::Update << Folder::Real << Entry::OldFile << Entry::DanglingLink << true << installed
            << Entry::NewFile << Entry::OldFile;
        QTest::newRow("update, live previous")
            << Operation::Update << Folder::Real << Entry::OldFile << Entry::LiveLink << true << installed
            << Entry::NewFile << Entry::OldFile;
        // The link in use is moved to the previous name as it is, although it leads nowhere.
        // Copying its contents would not be possible.
        QTest::newRow("update, dangling copy in use")
            << Operation::Update << Folder::Real << Entry::DanglingLink << Entry::None << true << installed
            << Entry::NewFile << Entry::DanglingLink;
        // The live link takes the previous name and the old file that stood there is gone
        // afterwards. The program the link points at must stay untouched.
        QTest::newRow("update, live copy in use")
            << Operation::Update << Folder::Real << Entry::LiveLink << Entry::OldFile << true << installed
            << Entry::NewFile << Entry::LiveLink;
        // There is no previous version, but something does stand at the current name, so going
        // back succeeds by moving it aside. With both names free it fails, as
        // nothing_to_go_back_to() shows.
        QTest::newRow("go back, dangling copy in use")
            << Operation::UsePrevious << Folder::Real << Entry::DanglingLink << Entry::None << true
            << app_in_use << Entry::None << Entry::DanglingLink;
        // The two entries are swapped even though the previous one leads nowhere. Since a dangling
        // link cannot be run, the message has to name the application's copy as the one in use.
        QTest::newRow("go back, to a dangling previous")
            << Operation::UsePrevious << Folder::Real << Entry::OldFile << Entry::DanglingLink << true
            << app_in_use << Entry::DanglingLink << Entry::OldFile;
        QTest::newRow("go back, dangling copy in use, previous a file")
            << Operation::UsePrevious << Folder::Real << Entry::DanglingLink << Entry::OldFile << true
            << previous_in_use << Entry::OldFile << Entry::DanglingLink;
        // A link to an existing program counts as a usable copy, so here the message speaks of the
        // previous yt-dlp, unlike in the dangling case.
        QTest::newRow("go back, to a live previous")
            << Operation::UsePrevious << Folder::Real << Entry::NewFile << Entry::LiveLink << true
            << previous_in_use << Entry::LiveLink << Entry::NewFile;
        // The None columns are not compared for a linked folder. What these two rows check is the
        // refusal, its reason and the unchanged folder outside.
        QTest::newRow("update, folder is a link")
            << Operation::Update << Folder::LinkElsewhere << Entry::None << Entry::None << false
            << "it is a link, not a folder" << Entry::None << Entry::None;
        QTest::newRow("go back, folder is a link")
            << Operation::UsePrevious << Folder::LinkElsewhere << Entry::None << Entry::None << false
            << "it is a link, not a folder" << Entry::None << Entry::None;
        QTest::newRow("update, another user's folder")
            << Operation::Update << Folder::OtherUsers << Entry::OldFile << Entry::None << false
            << "it belongs to another user" << Entry::OldFile << Entry::None;
    }
    void links_are_never_followed() {
        QFETCH(Operation, operation);
        QFETCH(Folder, folder);
        QFETCH(Entry, current);
        QFETCH(Entry, previous);
        QFETCH(bool, ok);
        QFETCH(QString, said);
        QFETCH(Entry, current_after);
        QFETCH(Entry, previous_after);
#ifdef Q_OS_WIN
        QSKIP("Symbolic links and another user's folder: QFile::link makes shell shortcuts on Windows, "
              "which the file system does not follow, and chown is Linux's");
#else
        // Outside the engine folder: a program a live link points at, and a file of the user's
        // named like an unfinished update's.
        const QString outside = dir_->filePath("outside");
        // The target is a real script that can be run, so a live link to it is a working yt-dlp as
        // far as the engine is concerned.
        write_script(outside, "target", "echo 2020.02.02");
        // When the engine folder is a link to this one, the clean-up of leftovers further down
        // would come across this file if it followed the link. The snapshot would then show it
        // missing.
        write_all(outside + "/.yt-dlp-update-mine", "the user's own");
        // This file is not created, so links to it dangle. If it exists after the operation,
        // something wrote through a link, and the snapshot shows that too.
        const QString dangling_target = outside + "/newfile";
        const QByteArray old_copy = version_script(OLD_VERSION);
        const QByteArray new_copy = version_script(NEW_VERSION);
        // rmdir() removes only an empty folder, so this must come before anything is placed in it.
        // The link then takes the very path the update is given.
        if (folder == Folder::LinkElsewhere) {
            QVERIFY(QDir().rmdir(user_engine()));
            QVERIFY(QFile::link(outside, user_engine()));
        }
        // Puts the wanted kind of entry at a path. It is called for both names before the
        // snapshot, so the set-up itself does not count as a change.
        const auto place = [&](const QString& path, Entry entry) {
            switch (entry) {
            case Entry::OldFile:
            case Entry::NewFile:
                write_all(path, entry == Entry::OldFile ? old_copy : new_copy);
                // The file is written without regard to its mode, so the owner's execute bit is
                // added to those it has. A copy that cannot be run would not count as a yt-dlp.
                QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
                break;
            case Entry::DanglingLink:
                QVERIFY(QFile::link(dangling_target, path));
                break;
            case Entry::LiveLink:
                QVERIFY(QFile::link(outside + "/target", path));
                break;
            // None leaves the name free. Other is used only when looking at the result and is not
            // placed.
            default:
                break;
            }
        };
        const QString current_path = user_yt_dlp_path(user_engine());
        const QString previous_path = previous_yt_dlp_path(user_engine());
        place(current_path, current);
        place(previous_path, previous);
        // Giving a folder away takes privileges, and inside a user namespace an id that is mapped
        // there. Where either is lacking, the row is skipped. It comes last, when the entries are
        // already in the folder.
        if (folder == Folder::OtherUsers &&
            ::chown(QFile::encodeName(user_engine()).constData(), 65534, 65534) != 0)
            QSKIP("The folder cannot be given to another user here");
        // Taken after the whole set-up and directly before the operation, so any difference later
        // is the doing of the update, the swap or the clean-up.
        const QMap<QString, QString> outside_before = snapshot(outside);

        ReleaseFiles files;
        files.asset = new_copy;
        release_->publish(files);
        UpdateTask task;
        const UpdateResult result = operation == Operation::Update
                                        ? install_update(release_->channel(), user_engine(), task)
                                        : use_previous_version(user_engine());
        // Run before the checks and for refused operations as well, so the clean-up is held to the
        // same rule: it must not reach through a linked folder.
        remove_update_leftovers(user_engine());
        QCOMPARE(result.ok, ok);
        // A success is described by the message. For a refusal the text is looked for in the
        // reason, which does not include the framing around it.
        QVERIFY2((ok ? result.message : result.reason).contains(said), qPrintable(result.message));
        if (!ok)
            QVERIFY(result.message.endsWith("The yt-dlp in use is unchanged."));
        QCOMPARE(snapshot(outside), outside_before);

        // Turns what is found at a path back into an Entry, the reverse of place(), so it can be
        // compared with the row's last two columns.
        const auto seen = [&](const QString& path) {
            const QFileInfo info(path);
            // exists() follows links and is false for a dangling one. Asking for the link as well
            // keeps such an entry from being taken for a free name.
            if (!info.isSymLink() && !info.exists())
                return Entry::None;
            // Only two link targets are used in this test, so any link that does not point at the
            // dangling one is counted as live.
            if (info.isSymLink())
                return info.symLinkTarget() == dangling_target ? Entry::DanglingLink : Entry::LiveLink;
            const QByteArray bytes = read_all(path);
            // Other equals no expected value, so a partly written or mixed-up file fails the
            // comparison.
            return bytes == old_copy ? Entry::OldFile : bytes == new_copy ? Entry::NewFile : Entry::Other;
        };
        // With a linked folder both paths lead into the outside folder, which the snapshot has
        // already covered.
        if (folder != Folder::LinkElsewhere) {
            QCOMPARE(seen(current_path), current_after);
            QCOMPARE(seen(previous_path), previous_after);
            // Nothing else is left in the folder.
            QStringList expected;
            if (current_after != Entry::None)
                expected << "yt-dlp";
            if (previous_after != Entry::None)
                expected << "yt-dlp-previous";
            // Unlike entries(), this lists folders and dangling links too. The expected names were
            // added in the order QDir::Name gives: "yt-dlp" is the shorter prefix and comes first.
            QCOMPARE(QDir(user_engine())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                    QDir::Name),
                     expected);
        }
#endif
    }

    // init() leaves the folder empty, so both names are free. That is the case in which going back
    // has neither a copy to restore nor one to move aside.
    void nothing_to_go_back_to() {
        const UpdateResult result = use_previous_version(user_engine());
        QVERIFY(!result.ok);
        QCOMPARE(result.reason, QString("there is no previous version"));
    }

    // The check compares the copy in use with the release's list by SHA-256 and downloads nothing.
    void check_compares_without_downloading_data() {
        QTest::addColumn<bool>("same");
        QTest::newRow("the release is the copy in use") << true;
        QTest::newRow("the release differs") << false;
    }
    void check_compares_without_downloading() {
        QFETCH(bool, same);
        ReleaseFiles files;
        files.asset = version_script(NEW_VERSION);
        release_->publish(files);
        // In the second row the copy merely answers with another version. That makes its bytes,
        // and so its SHA-256, differ from the release's.
        write_version_program(user_engine(), "yt-dlp", same ? NEW_VERSION : QStringLiteral("other"));
        // Checks the premise of the first row: the program written here must be identical to the
        // published asset, or the checksums could not agree.
        if (same)
            QCOMPARE(read_all(user_yt_dlp_path(user_engine())), files.asset);
        // The server is shared by the tests and its counter may already be above zero, so only the
        // difference across the check counts.
        const int hits_before = release_->asset_hits();
        UpdateTask task;
        const UpdateResult result =
            check_for_update(release_->channel(), user_yt_dlp_path(user_engine()), task);
        QVERIFY2(result.ok, qPrintable(result.message));
        // A release that merely differs is reported as available. The check itself succeeds in
        // both rows.
        QCOMPARE(result.update_available, !same);
        QCOMPARE(release_->asset_hits(), hits_before);
        QVERIFY(result.message.startsWith(same ? "The yt-dlp in use is the current release."
                                               : "A different yt-dlp is available"));
    }

    // A cancel during the download ends it at once and leaves no new file.
    void cancel_during_the_download() {
        // The server stalls partway, so the download is certain to be under way when it is
        // cancelled. The old copy has to be left as the only file.
        write_version_program(user_engine(), "yt-dlp", OLD_VERSION);
        ReleaseFiles files;
        // The padding makes the asset longer than 200000 bytes, so the stall after 50000 leaves
        // most of it unsent and the download cannot finish before the cancel.
        files.asset = version_script(NEW_VERSION) + QByteArray(200000, '#');
        files.stall_after = 50000;
        release_->publish(files);
        const auto task = install_update_async(release_->channel(), user_engine());
        // Waits for the first bytes, so that the cancel meets a running transfer and not one that
        // has yet to begin.
        QTRY_VERIFY_WITH_TIMEOUT(task->snapshot().received > 0, 20000);
        QCOMPARE(task->snapshot().step, UpdateStep::Download);
        QCOMPARE(task->snapshot().total, qint64(files.asset.size()));
        task->cancel();
        // The server sends nothing more, so a cancel that took effect only with the next data
        // would run into this limit.
        QTRY_VERIFY_WITH_TIMEOUT(task->snapshot().result.has_value(), 5000);
        QVERIFY(task->snapshot().result->cancelled);
        // The result is visible before the worker thread has necessarily ended. The folder is
        // looked at only once no worker is left that could still be changing it.
        QTRY_COMPARE_WITH_TIMEOUT(running_workers(), 0, 5000);
        QCOMPARE(entries(user_engine()), QStringList{CURRENT});
        QCOMPARE(program_version_line(user_yt_dlp_path(user_engine()), {"--version"}), OLD_VERSION);
    }

    // A release server and key of one's own come only from the environment, the key only together
    // with the server.
    void channel_from_the_environment_data() {
        // The first two columns are the values of the two variables, the other three what the
        // channel must make of them.
        QTest::addColumn<QString>("releases");
        QTest::addColumn<QString>("keyring");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("signature_needed");
        QTest::newRow("neither") << ""
                                 << "" << DEFAULT_RELEASE_BASE << "/opt/vexlo/keys/yt-dlp-release.asc"
                                 << true;
        // The key variable is set but the server is not, so both the default address and the
        // shipped key stay in force, and the signature stays required.
        QTest::newRow("a key alone is ignored")
            << ""
            << "/tmp/own.asc" << DEFAULT_RELEASE_BASE << "/opt/vexlo/keys/yt-dlp-release.asc" << true;
        // A missing slash at the end of the address is added, and the shipped key is still the one
        // used. With a server of one's own a signature is no longer required.
        QTest::newRow("a server alone") << "http://127.0.0.1:9/rel"
                                        << ""
                                        << "http://127.0.0.1:9/rel/"
                                        << "/opt/vexlo/keys/yt-dlp-release.asc" << false;
        // The address already ends in a slash and must not get a second one.
        QTest::newRow("both") << "http://127.0.0.1:9/rel/"
                              << "/tmp/own.asc"
                              << "http://127.0.0.1:9/rel/"
                              << "/tmp/own.asc" << false;
    }
    void channel_from_the_environment() {
        QFETCH(QString, releases);
        QFETCH(QString, keyring);
        QFETCH(QString, base);
        QFETCH(QString, key);
        QFETCH(bool, signature_needed);
        qputenv(RELEASES_VARIABLE, releases.toUtf8());
        qputenv(KEYRING_VARIABLE, keyring.toUtf8());
        // The variables are read during this call and removed straight after it, before the first
        // comparison: a failing QCOMPARE returns at once and would otherwise leave them set for
        // the tests that follow.
        const ReleaseChannel channel = release_channel("/opt/vexlo");
        qunsetenv(RELEASES_VARIABLE);
        qunsetenv(KEYRING_VARIABLE);
        QCOMPARE(channel.base_url, base);
        QCOMPARE(channel.keyring, key);
        // The default address needs a signature, and on this system gpgv to check it.
        QCOMPARE(channel.require_signature, signature_needed);
        QCOMPARE(channel.require_gpgv, signature_needed);
#ifdef Q_OS_WIN
        QCOMPARE(channel.asset, QString("yt-dlp.exe"));
#else
        QCOMPARE(channel.asset, QString("yt-dlp_linux")); // this machine: Linux x86-64
#endif
    }

    // The key shipped with the program is yt-dlp's release key and reads as one.
    void shipped_key_is_an_openpgp_key() {
        const QByteArray armoured = read_all(QStringLiteral(VEXLO_SOURCE_DIR "/keys/yt-dlp-release.asc"));
        const QByteArray key = dearmor(armoured);
        // Besides ruling out a stub, this guards the next step: at(0) needs at least one byte, and
        // a failed QVERIFY returns before it is reached.
        QVERIFY(key.size() > 500);
        // The first packet is a public key (tag 6), in the old or the new packet format.
        const quint8 head = quint8(key.at(0));
        // The top bit is set in the first byte of any OpenPGP packet.
        QVERIFY(head & 0x80);
        // Bit 6 tells the formats apart: if set, the tag is in the low six bits, otherwise in bits
        // 2 to 5. For example 0xC6 gives 0xC6 & 0x3F = 6, and 0x99 gives (0x99 >> 2) & 0x0F = 6.
        QCOMPARE((head & 0x40) ? (head & 0x3F) : ((head >> 2) & 0x0F), 6);
        // The user ID is stored as plain text in its packet, so it can be found in the decoded
        // bytes without parsing them.
        QVERIFY(key.contains("yt-dlp signing key"));
    }

    // The ages are counted up to the fixed day in version_dates(), 17 December 2026. An age of -1
    // stands for a version that gives no date.
    void version_dates_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("notice");
        QTest::newRow("Debian's") << "2023.03.04" << 1384 << true;
        // Only the first three fields make the date. From 17 September that is 13 + 31 + 30 + 17 =
        // 91 days, the first age that brings the notice.
        QTest::newRow("a fix release") << "2026.09.17.1" << 91 << true;
        // The limit itself: at exactly 90 days there is no notice yet.
        QTest::newRow("ninety days") << "2026.09.18" << 90 << false;
        // The fourth field, longer here, is ignored in the same way, leaving 1 December and 16
        // days.
        QTest::newRow("nightly") << "2026.12.01.232310" << 16 << false;
        QTest::newRow("not a date") << "unknown" << -1 << false;
        // The form is right but the day does not exist, so the version has to count as undated and
        // must not roll over into March.
        QTest::newRow("no such day") << "2026.02.30" << -1 << false;
    }
    void version_dates() {
        QFETCH(QString, version);
        QFETCH(int, age);
        QFETCH(bool, notice);
        // A fixed day, so that the expected ages do not depend on when the test is run.
        const QDate today(2026, 12, 17);
        // No date is expressed as an empty optional, which value_or() turns into the -1 of the
        // data rows.
        QCOMPARE(engine_age_days(version, today).value_or(-1), age);
        const QString text = engine_age_notice(version, today);
        QCOMPARE(!text.isEmpty(), notice);
        if (notice)
            QCOMPARE(text, QString("yt-dlp %1 is %2 days old; video sites change often. Tools > \"Update "
                                   "yt-dlp...\" gets the current one.")
                               .arg(version)
                               .arg(age));
    }

    // The controller takes yt-dlp (and ffmpeg, when there) from the per-user folder when it holds
    // one that runs, and the console puts that folder first on PATH.
    void per_user_tools_come_first() {
        // The per-user folder is filled step by step, and after each step the controller is told
        // of it again, so that it chooses its tools anew.
        const QString app_engine = dir_->filePath("app/engine");
        place_engine_tools(app_engine);
        const auto tool = [](const QString& folder, const QString& name) {
            return QDir(folder).filePath(platform::tool_file_name(name));
        };
        YtDlpController controller(dir_->filePath("app"), app_engine, std::make_shared<EventQueue>());
        controller.use_user_engine(user_engine());
        QCOMPARE(controller.yt_dlp, tool(app_engine, "yt-dlp"));
        // A per-user folder that holds no tool is left out of the PATH folders altogether.
        QCOMPARE(engine_path_folders({app_engine, user_engine()}), QStringList{app_engine});
#ifndef Q_OS_WIN
        // Windows has no mode bits: a file named like a program is one.
        write_all(user_engine() + "/yt-dlp", "not executable");
        // The file has the right name but may not be run, so the application's copy must stay in
        // use.
        controller.use_user_engine(user_engine());
        QCOMPARE(controller.yt_dlp, app_engine + "/yt-dlp");
#endif
        place_runnable(user_engine(), "yt-dlp");
        // Only ffmpeg is added and not ffprobe, to show below that each tool is chosen by itself:
        // ffprobe still comes from the application's folder.
        place_engine_tools(user_engine(), {"ffmpeg"});
        controller.use_user_engine(user_engine());
        QCOMPARE(controller.yt_dlp, tool(user_engine(), "yt-dlp"));
        QCOMPARE(controller.ffmpeg, tool(user_engine(), "ffmpeg"));
        QCOMPARE(controller.ffprobe, tool(app_engine, "ffprobe"));
        QCOMPARE(engine_path_folders({app_engine, user_engine()}), (QStringList{user_engine(), app_engine}));
        const QStringList command = YtDlpController::_build_download_command(
            controller,
            DownloadRequest{"https://youtu.be/x", dir_->path(), "MP4 Video", "720p", "", "x", {}, {}, {}});
        // The choice has to reach the command line as well: the program started is the per-user
        // copy.
        QCOMPARE(command.first(), tool(user_engine(), "yt-dlp"));
        // The option names the folder of the chosen ffmpeg. If it were missing, indexOf() would
        // give -1 and at(0) the program's own path, so the comparison would fail.
        QCOMPARE(command.at(command.indexOf("--ffmpeg-location") + 1),
                 QDir::toNativeSeparators(user_engine()));
    }

    // A preview really runs the per-user copy: the system's yt-dlp wrapped by a script that
    // leaves a mark, against a media file on the test's own server.
    void a_preview_runs_the_per_user_copy() {
#ifdef Q_OS_WIN
        // The Windows stand-in in both folders: its log names the copy that ran.
        const QString app_engine = dir_->filePath("app/engine");
        place_engine_tools(app_engine);
        place_engine_tools(user_engine(), {"yt-dlp"});
        const QString log = dir_->filePath("standin.log");
        // A child process inherits the environment at its start, so the variable has to be set
        // before the fetch. It is removed right after, so that later tests do not write to this
        // log.
        qputenv("VEXLO_STANDIN_LOG", QDir::toNativeSeparators(log).toUtf8());
        auto queue = std::make_shared<EventQueue>();
        YtDlpController controller(dir_->filePath("app"), app_engine, queue);
        controller.use_user_engine(user_engine());
        const QString url = QStringLiteral("https://www.youtube.com/watch?v=StandIn0001");
        YtDlpController::_fetch_metadata(controller, url);
        qunsetenv("VEXLO_STANDIN_LOG");
        const auto event = queue->try_take();
        QVERIFY(event.has_value());
        QVERIFY2(event->type() == "metadata", qPrintable(event->message()));
        QCOMPARE(event->payload().title, QString("Stand-in clip"));
        const QString ran = QString::fromLocal8Bit(read_all(log));
        const QString user_copy = QDir::toNativeSeparators(user_engine() + "/yt-dlp.exe");
        // The log line ends with the path of the program that ran and a closing bracket. Case is
        // ignored because Windows paths do not depend on it.
        QVERIFY2(ran.contains(" " + user_copy + "]\n", Qt::CaseInsensitive), qPrintable(ran));
        QVERIFY2(!ran.contains(QDir::toNativeSeparators(app_engine), Qt::CaseInsensitive), qPrintable(ran));
        QVERIFY(ran.contains("--dump-single-json"));
        QVERIFY(ran.trimmed().endsWith(url));
#else
        HttpServer server;
        server.add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
        const QString app_engine = dir_->filePath("app/engine");
        link_engine_tools(app_engine);
        const QString mark = dir_->filePath("ran-per-user");
        // The script writes its arguments to the mark and then becomes the system's yt-dlp. The
        // mark thus shows both that this copy ran and what it was asked.
        write_script(user_engine(), "yt-dlp", "echo \"$@\" > '" + mark + "'\nexec /usr/bin/yt-dlp \"$@\"");
        auto queue = std::make_shared<EventQueue>();
        YtDlpController controller(dir_->filePath("app"), app_engine, queue);
        controller.use_user_engine(user_engine());
        const QString url = server.url("/media/sample.mp4");
        // Called directly and not through a worker, so the event is already in the queue when the
        // call returns and try_take() need not wait.
        YtDlpController::_fetch_metadata(controller, url);
        const auto event = queue->try_take();
        QVERIFY(event.has_value());
        QCOMPARE(event->type(), QString("metadata"));
        QCOMPARE(event->payload().title, QString("sample"));
        QVERIFY(read_all(mark).contains("--dump-single-json"));
        QVERIFY(read_all(mark).trimmed().endsWith(url.toUtf8()));
#endif
    }

    // A JavaScript runtime in an engine folder is found before one on PATH, the per-user folder's
    // first; only deno is looked for there (yt-dlp is told about it), the others come from PATH.
    void js_runtime_in_the_engine_folders() {
        const QString app_engine = dir_->filePath("app/engine");
        QDir().mkpath(app_engine);
        const EngineFolders folders{app_engine, user_engine()};
        // Searches again at every call, so each check sees the programs added since the last one.
        const auto first = [&] {
            const QList<JsRuntimeFacts> found = js_runtime_candidates(folders);
            return found.isEmpty() ? QString() : found.first().path;
        };
        // The machine running the test may or may not have a runtime on PATH. Both are accepted,
        // as long as nothing is reported from the test's still empty folders.
        QVERIFY(first().isEmpty() || !first().startsWith(dir_->path()));
        write_version_program(app_engine, "bun", "1.2.0");
        // A bun in the engine folder must not be picked up: there only deno is looked for.
        QVERIFY(!first().startsWith(dir_->path()));
        write_version_program(app_engine, "deno", "deno 2.8.0");
        QCOMPARE(first(), QDir(app_engine).filePath(platform::tool_file_name("deno")));
        // The application's deno stays where it is, so this shows the order of the two folders and
        // not just that the file is found.
        write_version_program(user_engine(), "deno", "deno 2.8.0");
        QCOMPARE(first(), user_deno_path(user_engine()));
        QVERIFY(js_runtime_candidates(folders).first().in_engine_folder);
    }

    void engine_options_file() {
        const QString data = dir_->filePath("data");
        // No file has been written yet, so this is the default: no check at start-up.
        QCOMPARE(load_engine_options(data).check_at_startup, false);
        save_engine_options(data, EngineOptions{true});
        QCOMPARE(load_engine_options(data).check_at_startup, true);
        QVERIFY(QFileInfo::exists(data + "/engine.json"));
        // A damaged file is read as if there were none. The option falls back to false although
        // true had been saved before.
        write_all(data + "/engine.json", "{broken");
        QCOMPARE(load_engine_options(data).check_at_startup, false);
    }

    // The start-up's version of yt-dlp: asked once, then remembered until the program changes;
    // a silent program is asked again, and a broken memory is ignored.
    void known_version_is_asked_once() {
        const QString cache = engine_version_cache_path(dir_->filePath("data"));
        QDir().mkpath(QFileInfo(cache).path());
        // The programs below leave a trace here each time they are started, which is how the test
        // sees whether an answer came from the cache.
        const QString runs = dir_->filePath("runs");
        const auto version = [&] {
            return known_version_line(cache, user_yt_dlp_path(user_engine()), {"--version"});
        };
#ifdef Q_OS_WIN
        // The stand-in logs each start as a line "[yt-dlp <id> <path>]"; a copy of another size is
        // a new copy.
        qputenv("VEXLO_STANDIN_LOG", QDir::toNativeSeparators(runs).toUtf8());
        const auto run_count = [&] {
            int count = 0;
            for (const QByteArray& line : read_all(runs).split('\n'))
                count += line.startsWith("[yt-dlp ") ? 1 : 0;
            return count;
        };
        // The extra bytes change the size of the file. Both version texts have the same length, so
        // without them the new copy would be as large as the old one.
        const auto write_copy = [&](const QString& answer, int exit_code, const QByteArray& more) {
            write_all(user_engine() + "/yt-dlp.exe", version_script(answer, exit_code) + more);
        };
        write_copy("2024.01.01", 0, {});
        QCOMPARE(version(), QString("2024.01.01"));
        QCOMPARE(version(), QString("2024.01.01"));
        QCOMPARE(run_count(), 1);
        write_copy("2025.06.30", 0, "# a new copy\n");
        QCOMPARE(version(), QString("2025.06.30"));
        QCOMPARE(run_count(), 2);
        write_all(cache, "{broken");
        QCOMPARE(version(), QString("2025.06.30"));
        QCOMPARE(run_count(), 3);
        write_copy("", 1, {});
        QCOMPARE(version(), QString());
        QCOMPARE(version(), QString());
        // The broken cache brought the count to 3, and each of the two silent answers adds another
        // start: an empty answer is not remembered.
        QCOMPARE(run_count(), 5);
        qunsetenv("VEXLO_STANDIN_LOG");
#else
        // Each start appends a single character, so the size of the file is the number of starts.
        const auto run_count = [&] { return read_all(runs).size(); };
        write_script(user_engine(), "yt-dlp", "printf x >> '" + runs + "'\necho 2024.01.01");
        QCOMPARE(version(), QString("2024.01.01"));
        // The second answer must come from the cache, which is why the count below is still 1.
        QCOMPARE(version(), QString("2024.01.01"));
        QCOMPARE(run_count(), 1);
        // The trailing shell comment does not alter the output but makes the script longer. The
        // two dates are equally long, so the size would otherwise stay the same.
        write_script(user_engine(), "yt-dlp", "printf x >> '" + runs + "'\necho 2025.06.30 # a new copy");
        QCOMPARE(version(), QString("2025.06.30"));
        QCOMPARE(run_count(), 2);
        // An unreadable cache costs one more start, bringing the count to 3, but neither an error
        // nor a wrong answer.
        write_all(cache, "{broken");
        QCOMPARE(version(), QString("2025.06.30"));
        QCOMPARE(run_count(), 3);
        // Prints nothing and fails. Both calls that follow have to start it, so the count goes
        // from 3 to 5.
        write_script(user_engine(), "yt-dlp", "printf x >> '" + runs + "'\nexit 1");
        QCOMPARE(version(), QString());
        QCOMPARE(version(), QString());
        QCOMPARE(run_count(), 5);
#endif
    }
};

// Written out in place of the QTEST_GUILESS_MAIN macro, because the mount namespace has to be
// entered before the application object exists.
int main(int argc, char** argv) {
#ifndef Q_OS_WIN
    // Before anything starts a thread: a user namespace can only be entered by a single thread.
    g_no_mounts = enter_private_mounts();
#endif
    QCoreApplication app(argc, argv);
    TestEngineUpdate test;
    // Records the folder of this source file, which QTest uses when it looks for test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_engine_update.moc"
