// The JavaScript runtime yt-dlp needs for YouTube: reading runtimes' versions, installing deno from
// a release server of the test's own (every failure leaves the deno in use as it was and nothing
// behind), the --js-runtimes arguments every yt-dlp run gets, and the cookies file that stays the
// user's. On Windows the releases and the stand-in yt-dlp and deno are copies of the Windows
// stand-in.
#include "fixtures.h"
#include "http_server.h"
#include "release_server.h"
#ifndef Q_OS_WIN
#include "small_disk.h"
#endif

#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/deno_install.h"
#include "vexlo/core/engine/js_runtime.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/engine/zip_member.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Stays empty when the private mount namespace was entered, and on Windows, where main() does not
// set it. Otherwise it holds the reason that the full-disk row gives when it skips itself.
QString g_no_mounts;

// The answer of an up-to-date deno. 2.8.0 is above the 2.3.0 minimum, so a row using this line
// that still fails does so for some other cause than the version.
const QString DENO_LINE = QStringLiteral("deno 2.8.0 (stable, release, x86_64-unknown-linux-gnu)");
// The deno in use before an install.
QByteArray old_deno() {
    // 2.4.1 differs from the 2.8.0 in DENO_LINE, so comparing file bytes after an install tells
    // the old deno from the new one.
    return version_script("deno 2.4.1 (stable, release, x86_64-unknown-linux-gnu)");
}

// The files of `folder`, sorted as sorted() sorts.
QStringList entries(const QString& folder) {
    // Hidden and system entries are included so that a leftover temporary file shows up even under
    // a dot name. Subfolders are not listed.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // QDir's own order ignores case, while QStringList::sort() compares case-sensitively. Sorting
    // again gives the same order as the expected lists.
    names.sort();
    return names;
}

// Expected lists go through this because the order depends on the system: "deno" sorts before
// "deno-previous", but "deno-previous.exe" sorts before "deno.exe", since '-' comes before '.'.
QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

// A program's file name on this system ("deno.exe" on Windows).
QString tool(const QString& name) {
    return platform::tool_file_name(name);
}

// A release as the installer expects it: one member at the top level, under deno's file name on
// this system. The third field of a member is its link target, empty for a plain file.
QByteArray deno_zip(const QString& version_line) {
    return make_zip({{tool("deno"), version_script(version_line), {}}});
}

} // namespace

// One release server lives for the whole run, while each test row gets a fresh directory with an
// app engine folder and a user engine folder. An install row must publish its release before it
// starts the installer, since the server is shared between rows.
class TestJsRuntime : public QObject {
    Q_OBJECT

    std::unique_ptr<ReleaseServer> release_;
    // Replaced in init() for every row, so no row sees the files or remembered versions of the one
    // before.
    std::unique_ptr<QTemporaryDir> dir_;

    QString app_engine() const { return dir_->filePath("app/engine"); }
    // Installs go here. Its parent, "data", is where the remembered version answers are looked for
    // at the end of runtime_arguments().
    QString user_engine() const { return dir_->filePath("data/engine"); }

private slots:
    void initTestCase() {
        release_ = std::make_unique<ReleaseServer>();
        QVERIFY2(release_->error().isEmpty(), qPrintable(release_->error()));
        QVERIFY(!platform::deno_release_asset().isEmpty());
    }
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // The folder has to exist before a row writes its old deno there or mounts a small disk
        // over it.
        QDir().mkpath(user_engine());
        QDir().mkpath(app_engine());
    }
    void cleanup() {
        // A worker may still be using the directory, so deletion waits for the count to reach
        // zero, for up to 30 seconds. If the wait fails, the function returns here and the
        // directory lives on until the next init() replaces it or the test object goes.
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        dir_.reset();
    }

    // Each runtime's answer as it prints it, read leniently, against yt-dlp's minimums.
    void versions_and_minimums_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        // Empty means that no number can be read from the line. The quickjs rows leave it empty
        // too, but there it is not compared.
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("deno 2.8") << "deno" << DENO_LINE << "2.8.0" << true;
        // The build suffix after '+' is dropped from the number and does not stand in the way of
        // acceptance.
        QTest::newRow("deno with a build") << "deno"
                                           << "deno 2.7.0+fb4db33"
                                           << "2.7.0" << true;
        QTest::newRow("deno at the minimum") << "deno"
                                             << "deno 2.3.0"
                                             << "2.3.0" << true;
        // The minor number decides before the patch number: 2.2.15 is below 2.3.0 although 15 is
        // greater than 0.
        QTest::newRow("deno too old") << "deno"
                                      << "deno 2.2.15 (stable, release)"
                                      << "2.2.15" << false;
        // The major number decides first: 46 is greater than 3, yet 1.46.3 is below 2.3.0.
        QTest::newRow("deno 1") << "deno"
                                << "deno 1.46.3 (stable, release, x86_64)"
                                << "1.46.3" << false;
        QTest::newRow("no number") << "deno"
                                   << "deno"
                                   << "" << false;
        QTest::newRow("node 22") << "node"
                                 << "v22.1.0"
                                 << "22.1.0" << true;
        QTest::newRow("node 18 (Debian 12)") << "node"
                                             << "v18.19.0"
                                             << "18.19.0" << false;
        // Bun is accepted within a closed range. 1.2.11 and 1.3.14 are its two ends, and the rows
        // 1.2.10 and 1.3.15 lie one patch number outside.
        QTest::newRow("bun lowest") << "bun"
                                    << "1.2.11"
                                    << "1.2.11" << true;
        QTest::newRow("bun highest") << "bun"
                                     << "1.3.14"
                                     << "1.3.14" << true;
        QTest::newRow("bun too old") << "bun"
                                     << "1.2.10"
                                     << "1.2.10" << false;
        QTest::newRow("bun past the range") << "bun"
                                            << "1.3.15"
                                            << "1.3.15" << false;
        // QuickJS is dated rather than numbered, so acceptance rests on the date in the line:
        // 2023-12-09 passes and 2021-03-27 does not.
        QTest::newRow("quickjs") << "quickjs"
                                 << "QuickJS version 2023-12-09"
                                 << "" << true;
        QTest::newRow("quickjs too old") << "quickjs"
                                         << "QuickJS version 2021-03-27"
                                         << "" << false;
    }
    void versions_and_minimums() {
        QFETCH(QString, name);
        QFETCH(QString, line);
        QFETCH(QString, number);
        QFETCH(bool, accepted);
        // A QuickJS line carries a date, so its number column is no expected value and is left out
        // of the comparison.
        if (name != "quickjs")
            QCOMPARE(runtime_version_number(line).toString(), number);
        QCOMPARE(js_runtime_accepted(name, line), accepted);
    }

    // The start-up's one line: age, YouTube support before 2025.11.12, and a missing runtime.
    void start_up_notice_data() {
        QTest::addColumn<QString>("version");
        // Whether a JavaScript runtime that yt-dlp accepts was found. It decides the runtime part
        // of the notice and the offer to install deno.
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("notice");
        const QString update = "Tools > \"Update yt-dlp...\"";
        QTest::newRow("Debian's, no runtime")
            << "2023.03.04" << false
            << "yt-dlp 2023.03.04 is 1384 days old: video sites change often, and YouTube support is "
               "incomplete "
               "before 2025.11.12 and without a JavaScript runtime. " +
                   update + " gets the current one and \"Install deno\" there adds deno.";
        // One day before the 2025.11.12 boundary, so the notice calls YouTube support incomplete
        // even though a runtime was found. The missing-runtime words and the deno offer drop out.
        QTest::newRow("older than the runtime, with deno")
            << "2025.11.11" << true
            << "yt-dlp 2025.11.11 is 401 days old: video sites change often, and YouTube support is "
               "incomplete "
               "before 2025.11.12. " +
                   update + " gets the current one.";
        // Past the boundary only the missing runtime makes YouTube support incomplete. The age is
        // followed by a semicolon here, not by the colon of the rows before the boundary.
        QTest::newRow("old, no runtime")
            << "2026.06.09" << false
            << "yt-dlp 2026.06.09 is 191 days old; video sites change often, and YouTube support is "
               "incomplete "
               "without a JavaScript runtime. " +
                   update + " gets the current one and \"Install deno\" there adds deno.";
        QTest::newRow("old, with deno") << "2026.06.09" << true
                                        << "yt-dlp 2026.06.09 is 191 days old; video sites change often. " +
                                               update + " gets the current one.";
        // 2026.12.01 is 16 days old on the test's date, too recent for a word about age, so the
        // notice is about the runtime alone.
        QTest::newRow("recent, no runtime") << "2026.12.01" << false
                                            << "YouTube support is incomplete: yt-dlp finds no JavaScript "
                                               "runtime it accepts. \"Install deno\" in " +
                                                   update + " adds deno.";
        QTest::newRow("recent, with deno") << "2026.12.01" << true << "";
        // With no version from yt-dlp there is no notice at all, not even about the runtime that
        // was not found.
        QTest::newRow("no answer") << "" << false << "";
    }
    void start_up_notice() {
        QFETCH(QString, version);
        QFETCH(bool, found);
        QFETCH(QString, notice);
        // The date is fixed so that the ages in the rows hold on any day: from 2026.06.09 to
        // 2026-12-17 is 191 days, and from 2025.11.11 it is 401.
        QCOMPARE(engine_startup_notice(version, QDate(2026, 12, 17), found), notice);
    }

    // The checksum file's one 64-hex-digit word, in either published form.
    void checksum_forms_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("sha");
        // toHex() gives 64 lower-case digits. The PowerShell row feeds them in upper case and
        // expects this lower-case form back.
        const QByteArray sha = QCryptographicHash::hash("x", QCryptographicHash::Sha256).toHex();
        QTest::newRow("sha256sum line") << sha + "  deno-x86_64-unknown-linux-gnu.zip\n" << sha;
        QTest::newRow("PowerShell list")
            << "\r\nAlgorithm : SHA256\r\nHash      : " + sha.toUpper() +
                   "\r\nPath      : D:\\a\\deno\\deno-x86_64-pc-windows-msvc.zip\r\n"
            << sha;
        // "SHA256" is the algorithm's name, not a digest, so the result is empty. The explicit
        // QByteArray matters: QTestData stores a bare string literal as a QString, which would not
        // match the column's type.
        QTest::newRow("Algorithm alone") << QByteArray("Algorithm : SHA256\r\n") << QByteArray();
        // Two different digests leave open which one belongs to the zip, so the answer is empty
        // rather than the first one.
        QTest::newRow("two different") << sha + "  a.zip\n" + QByteArray(64, 'c') + "  b.zip\n"
                                       << QByteArray();
        // 63 digits are one short of a SHA-256 and must not be taken for one.
        QTest::newRow("too short") << sha.left(63) + "  deno.zip\n" << QByteArray();
    }
    void checksum_forms() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, sha);
        QCOMPARE(deno_checksum_from(text), sha);
    }

    // The install, step by step: each failure names its step, keeps the deno in use and leaves no
    // file behind; the rows that end well put the new deno in place and keep the old one.
    void install_outcomes_data() {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QByteArray>("checksum_file"); // empty: the right sha256sum line
        QTest::addColumn<bool>("full_disk");
        QTest::addColumn<bool>("ok");
        // For a failing row this is the step that must report the failure. A successful install
        // reports Install, its last step.
        QTest::addColumn<UpdateStep>("step");
        // A part of the expected reason, not the whole text. It is not looked at in rows that
        // succeed.
        QTest::addColumn<QString>("reason");
        const QByteArray good = deno_zip(DENO_LINE);
        // Rows using this are served the right checksum, so their failures come from a step after
        // the checksum check.
        const QByteArray none;
        const auto sha = [](const QByteArray& zip) {
            return QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex();
        };
        // Sixty-four hex digits are a well-formed digest, so reading the checksum file succeeds
        // and the failure comes from comparing it with the zip. The Algorithm-only row fails one
        // stage earlier, at FetchChecksums.
        QTest::newRow("checksum mismatch") << good << QByteArray(64, 'b') + "  deno.zip\n"
                                           << false << false << UpdateStep::VerifyChecksum << "SHA-256";
        QTest::newRow("Windows checksum form")
            << good
            << "Algorithm : SHA256\r\nHash      : " + sha(good).toUpper() + "\r\nPath      : x.zip\r\n"
            << false << true << UpdateStep::Install << "";
        QTest::newRow("Algorithm-only checksum")
            << good << QByteArray("Algorithm : SHA256\r\n") << false << false << UpdateStep::FetchChecksums
            << "no single SHA-256";
        // The archive is refused even though deno is in it under the right name: a second member
        // is enough.
        QTest::newRow("two members") << make_zip({{tool("deno"), version_script(DENO_LINE), {}},
                                                  {"README", "hi", {}}})
                                     << none << false << false << UpdateStep::Unpack << "more than one file";
        QTest::newRow("member in a folder")
            << make_zip({{"bin/" + tool("deno"), version_script(DENO_LINE), {}}}) << none << false << false
            << UpdateStep::Unpack << "folder";
        QTest::newRow("member with ..")
            << make_zip({{"../" + tool("deno"), version_script(DENO_LINE), {}}}) << none << false << false
            << UpdateStep::Unpack << "out of its folder";
        // The member has no content, only a link target. Accepting it would put a link to another
        // program where deno belongs.
        QTest::newRow("link member") << make_zip({{tool("deno"), {}, "/bin/sh"}}) << none << false << false
                                     << UpdateStep::Unpack << "link";
        // The member's name has to match as a whole. "denort" merely begins with "deno" and is
        // refused, although its content would answer like a good deno.
        QTest::newRow("another program") << make_zip({{tool("denort"), version_script(DENO_LINE), {}}})
                                         << none << false << false << UpdateStep::Unpack << "not deno";
        // The text starts with the two letters a zip file starts with, so the refusal has to come
        // from reading the archive's structure.
        QTest::newRow("not a zip") << QByteArray("PK but not really") << none << false << false
                                   << UpdateStep::Unpack << "archive";
        // Checksum and unpacking succeed here. The version is known only once the new program has
        // been run, which happens before it replaces the deno in use.
        QTest::newRow("below 2.3.0") << deno_zip("deno 2.2.0 (stable)") << none << false << false
                                     << UpdateStep::TryRun << "needs deno 2.3.0 or newer";
        QTest::newRow("2.7.0+fb4db33 accepted")
            << deno_zip("deno 2.7.0+fb4db33") << none << false << true << UpdateStep::Install << "";
        // The literal is split because a hex escape takes in every hex digit that follows: without
        // the split, the E of ELF would become part of the escape. The length of 11 is that one
        // byte plus the ten characters of "ELF broken".
        QTest::newRow("does not run") << make_zip({{tool("deno"),
                                                    QByteArray("\x7f"
                                                               "ELF broken",
                                                               11),
                                                    {}}})
                                      << none << false << false << UpdateStep::TryRun << "does not start";
        // 512 KiB of padding cannot fit on the 64 KiB disk the test mounts. The expected step is
        // Unpack, so the download and the checksum check have succeeded by the time the space runs
        // out.
        QTest::newRow("full disk")
            << make_zip({{tool("deno"), version_script(DENO_LINE) + QByteArray(512 * 1024, '#'), {}}}) << none
            << true << false << UpdateStep::Unpack << "No space left on device";
    }
    void install_outcomes() {
        QFETCH(QByteArray, zip);
        QFETCH(QByteArray, checksum_file);
        QFETCH(bool, full_disk);
        QFETCH(bool, ok);
        QFETCH(UpdateStep, step);
        QFETCH(QString, reason);
        // An empty archive would make the refusal rows fail for the wrong cause, so a row stops
        // here if its zip was not built.
        QVERIFY(!zip.isEmpty());
#ifdef Q_OS_WIN
        if (full_disk)
            QSKIP("A full disk is a tmpfs mount of the test's own: Linux only");
#else
        // Declared in the test body so that the disk object is gone when the function returns,
        // before cleanup() deletes the directory underneath it.
        std::unique_ptr<SmallDisk> small;
        if (full_disk) {
            if (!g_no_mounts.isEmpty())
                QSKIP(qPrintable("No private mount namespace here (" + g_no_mounts + ")"));
            // Mounted over the engine folder itself, so what the install writes there has to fit
            // into 64 KiB.
            small = std::make_unique<SmallDisk>(user_engine(), 64 * 1024);
            if (!small->mounted())
                QSKIP(qPrintable("A tmpfs cannot be mounted here (" + small->error() + ")"));
        }
#endif
        // Written after the mount: a file put there earlier would be hidden beneath the new disk,
        // and the check for an unchanged deno would find nothing.
        write_all(user_deno_path(user_engine()), old_deno());
        QFile::setPermissions(user_deno_path(user_engine()),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        DenoRelease release;
        release.zip = zip;
        // An empty column leaves the release's own default in place. Assigning it regardless would
        // publish an empty checksum file instead of the right one.
        if (!checksum_file.isEmpty())
            release.checksum_file = checksum_file;
        release_->publish_deno(release);

        UpdateTask task;
        // This form runs to its end on the test's own thread and hands back the result, so the
        // files can be checked at once.
        const UpdateResult result = install_deno(release_->deno_channel(), user_engine(), task);
        QCOMPARE(result.ok, ok);
        // A failure must not be reported as a cancellation, which has a message of its own.
        QVERIFY(!result.cancelled);
        QCOMPARE(result.step, step);
        if (!ok) {
            QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
            // The message is rebuilt from the step and the actual reason, which pins its whole
            // wording, including the promise that the deno in use is unchanged.
            QCOMPARE(result.message, update_step_text(step, "deno") + " failed: " + result.reason +
                                         ". The deno in use is unchanged.");
            QCOMPARE(read_all(user_deno_path(user_engine())), old_deno());
            // The old deno must be the sole file: no download, no half-unpacked program and no
            // "deno-previous", since nothing was replaced.
            QCOMPARE(entries(user_engine()), QStringList{tool("deno")});
            return;
        }
        // In place and answering; the replaced copy is kept for going back.
        QCOMPARE(entries(user_engine()), sorted({tool("deno"), tool("deno-previous")}));
        QCOMPARE(read_all(previous_deno_path(user_engine())), old_deno());
        QVERIFY(runnable_file(user_deno_path(user_engine())));
        // The installed file is really started and asked for its version. Being in place and
        // marked executable would not prove that it answers.
        QVERIFY(
            js_runtime_accepted("deno", program_version_line(user_deno_path(user_engine()), {"--version"})));
        QVERIFY2(result.message.contains("is installed and in use") && result.message.contains("not signed"),
                 qPrintable(result.message));
    }

    // More than the cap unpacked is refused while it unpacks (a zip bomb never reaches the disk).
    void unpacked_size_is_capped() {
        // The content is 4096 bytes long, so the caps of 4095 and 4096 used below lie just under
        // it and exactly on it.
        const QByteArray zip = make_zip({{"deno", QByteArray(4096, '\0'), {}}});
        QBuffer buffer;
        buffer.setData(zip);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        qint64 taken = 0;
        // Counts what is handed on and stores nothing. The empty string it returns reports no
        // error, so unpacking goes on.
        const auto sink = [&](const QByteArray& piece) {
            taken += piece.size();
            return QString();
        };
        UnpackOutcome outcome = unpack_single_member(buffer, "deno", 4095, sink);
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.reason.contains("larger than 4095 bytes unpacked"), qPrintable(outcome.reason));
        // Refusing is not enough: the bytes already passed to the sink must not exceed the cap
        // either, because a real sink would have written them to disk.
        QVERIFY(taken <= 4095);
        // The sink adds to this variable by reference, so the second run needs it back at zero.
        // The buffer is not rewound, which leaves finding the archive's start to
        // unpack_single_member().
        taken = 0;
        // The cap is inclusive: 4096 bytes pass under a cap of 4096.
        outcome = unpack_single_member(buffer, "deno", 4096, sink);
        QVERIFY2(outcome.ok, qPrintable(outcome.reason));
        QCOMPARE(taken, qint64(4096));
    }

    // Cancelled while the zip downloads: the deno in use stays, nothing is left behind.
    void cancel_during_the_download() {
        write_all(user_deno_path(user_engine()), old_deno());
        Route stalled;
        // Random-like padding keeps the zip near 256 KiB. Padding that compresses well could
        // shrink the archive to the point where little is left after the first 1000 bytes.
        stalled.body =
            make_zip({{tool("deno"), version_script(DENO_LINE) + incompressible_bytes(256 * 1024, 7), {}}});
        stalled.stall = true;
        // The server sends 1000 bytes and then stalls, which holds the download open until the
        // test cancels it.
        stalled.send_bytes = 1000;
        DenoRelease release;
        release.zip = stalled.body;
        release_->publish_deno(release);
        // The release is published first, then its zip route is replaced with the stalling one. In
        // the opposite order, publishing would put the ordinary route back.
        release_->server.add("/deno/" + platform::deno_release_asset(), stalled);
        // The install runs on a worker here, because the test has to cancel it from outside while
        // it waits for more bytes.
        const std::shared_ptr<UpdateTask> task = install_deno_async(release_->deno_channel(), user_engine());
        const std::optional<UpdateResult> cancelled = cancel_while_downloading(*task);
        QVERIFY(cancelled.has_value());
        const UpdateResult result = *cancelled;
        QVERIFY(result.cancelled);
        QCOMPARE(result.message, QString("Installing deno was cancelled. The deno in use is unchanged."));
        QCOMPARE(read_all(user_deno_path(user_engine())), old_deno());
        QCOMPARE(entries(user_engine()), QStringList{tool("deno")});
    }

    // yt-dlp's version × the engine folders' deno: every yt-dlp run (the preview's and the
    // playlist's questions, the download) gets --js-runtimes only from 2025.11.12 on and only with
    // a deno it accepts. A stand-in yt-dlp records what it was given.
    void runtime_arguments_data() {
        QTest::addColumn<QString>("yt_dlp");
        QTest::addColumn<QString>("deno"); // its version line; empty: none
        QTest::addColumn<bool>("passed");
        QTest::newRow("2026 with deno") << "2026.11.20" << DENO_LINE << true;
        // Both versions sit exactly on their minimums, so the row fails if either comparison
        // excludes its boundary.
        QTest::newRow("first release that takes it") << "2025.11.12"
                                                     << "deno 2.3.0" << true;
        QTest::newRow("build suffix") << "2026.06.09"
                                      << "deno 2.7.0+fb4db33" << true;
        QTest::newRow("2026 without deno") << "2026.11.20"
                                           << "" << false;
        // A deno is present but below 2.3.0. It has to be left out just as if there were none.
        QTest::newRow("2026 with an old deno") << "2026.11.20"
                                               << "deno 2.2.0" << false;
        QTest::newRow("older yt-dlp with deno") << "2025.11.11" << DENO_LINE << false;
        QTest::newRow("Debian's yt-dlp with deno") << "2023.03.04" << DENO_LINE << false;
    }
    void runtime_arguments() {
        QFETCH(QString, yt_dlp);
        QFETCH(QString, deno);
        QFETCH(bool, passed);
        // yt-dlp is left out of this list. The one that runs is the recording program written to
        // the user engine folder below.
        place_engine_tools(app_engine(), {"ffmpeg", "ffprobe", "ffplay"});
        const QString record = dir_->filePath("arguments");
#ifdef Q_OS_WIN
        // The stand-in answers --version with the row's version and logs each start's arguments.
        write_version_program(user_engine(), "yt-dlp", yt_dlp);
        qputenv("VEXLO_STANDIN_LOG", QDir::toNativeSeparators(record).toUtf8());
#else
        // The version question is answered before the line that records arguments, so it leaves no
        // trace in the record. Any other run appends one line and then prints just enough JSON to
        // pass for a video.
        write_script(user_engine(), "yt-dlp",
                     "if [ \"$1\" = --version ]; then echo " + yt_dlp +
                         "; exit 0; fi\n"
                         "echo \"$@\" >> '" +
                         record +
                         "'\n"
                         "echo '{\"title\": \"t\", \"id\": \"x\", \"_type\": \"video\"}'\n");
#endif
        if (!deno.isEmpty())
            write_version_program(user_engine(), "deno", deno);
        auto queue = std::make_shared<EventQueue>();
        YtDlpController controller(dir_->filePath("app"), app_engine(), queue);
        controller.use_user_engine(user_engine());
        // The option's value is the runtime's name, a colon and the path of the deno in the user
        // engine folder, as one argument after "--js-runtimes".
        const QStringList expected =
            passed ? QStringList{"--js-runtimes", "deno:" + engine_path(user_deno_path(user_engine()))}
                   : QStringList{};

        // Both worker bodies are called directly on this thread, so the record is complete when it
        // is read below.
        YtDlpController::_fetch_metadata(controller, "https://youtu.be/x");
        YtDlpController::_list_playlist(controller, "https://youtube.com/playlist?list=x");
#ifdef Q_OS_WIN
        qunsetenv("VEXLO_STANDIN_LOG");
        // The log's starts, one line of arguments each; the version questions left out.
        QList<QByteArray> runs;
        // A line starting with "[" opens a new start, and the lines after it are its arguments.
        // They are joined with spaces, so "--js-runtimes" and "deno:X" become "--js-runtimes
        // deno:X", the form the shell script's echo writes.
        for (const QByteArray& line : read_all(record).split('\n')) {
            if (line.startsWith("["))
                runs << QByteArray();
            else if (!runs.isEmpty() && !line.isEmpty())
                runs.last() += (runs.last().isEmpty() ? "" : " ") + line;
        }
        // Starts whose whole argument list is "--version" are dropped, because the Linux script
        // does not record them either.
        runs.removeAll("--version");
        runs << QByteArray(); // as the Linux record's last line end
#else
        // Two recorded lines split into three pieces, the last one empty, because the text ends
        // with a line break.
        const QList<QByteArray> runs = read_all(record).split('\n');
#endif
        QCOMPARE(runs.size(), 3); // two runs and the last line's end
        for (int i = 0; i < 2; ++i)
            QCOMPARE(
                runs[i].contains("--js-runtimes deno:" + engine_path(user_deno_path(user_engine())).toUtf8()),
                passed);
        // The download command is only built, not run, so its arguments can be inspected one by
        // one.
        const QStringList command = YtDlpController::_build_download_command(
            controller,
            DownloadRequest{"https://youtu.be/x", dir_->path(), "MP4 Video", "720p", "", "x", {}, {}, {}});
        const qsizetype at = command.indexOf("--js-runtimes");
        // indexOf() gives -1 when the option is absent, which becomes an empty list. Otherwise the
        // option and the argument right after it are compared as a pair.
        QCOMPARE(at >= 0 ? command.mid(at, 2) : QStringList{}, expected);
        // An option placed after "--" would be read as a URL. When the option is absent its index
        // is -1, and the check then just confirms that "--" is in the command.
        QVERIFY(command.indexOf("--js-runtimes") < command.indexOf("--"));
        // Without a deno nothing was asked; else the versions were asked once and remembered in
        // the data folder (deno's only when that yt-dlp takes the option).
        QCOMPARE(QFileInfo::exists(dir_->filePath("data/engine_version.json")), !deno.isEmpty());
        // Release dates are zero-padded, so comparing them as text gives their order in time. The
        // row with deno 2.2.0 expects this file although the option is not passed: the deno had to
        // be asked before it could be refused.
        QCOMPARE(QFileInfo::exists(dir_->filePath("data/js_runtime_version.json")),
                 !deno.isEmpty() && yt_dlp >= "2025.11.12");
    }

    // Debian's real yt-dlp predates the option: with a deno in the engine folder it is still not
    // told about it, and the preview works.
    void real_yt_dlp_gets_no_runtime_option() {
#ifdef Q_OS_WIN
        QSKIP("Debian's yt-dlp: under Wine a Windows program gets no output from a Linux one");
#endif
        HttpServer server;
        server.add_file("/media/sample.mp4", sample_mp4(), "video/mp4");
        link_engine_tools(app_engine());
        const QString record = dir_->filePath("arguments");
        // The arguments are noted first, then exec replaces the shell with the real program, whose
        // output and exit code reach the caller unchanged.
        write_script(user_engine(), "yt-dlp", "echo \"$@\" >> '" + record + "'\nexec /usr/bin/yt-dlp \"$@\"");
        // This deno would be accepted, so yt-dlp's age is what has to keep the option away.
        write_script(user_engine(), "deno", "echo '" + DENO_LINE + "'");
        auto queue = std::make_shared<EventQueue>();
        YtDlpController controller(dir_->filePath("app"), app_engine(), queue);
        controller.use_user_engine(user_engine());
        YtDlpController::_fetch_metadata(controller, server.url("/media/sample.mp4"));
        const auto event = queue->try_take();
        QVERIFY(event.has_value());
        QCOMPARE(event->type(), QString("metadata"));
        const QByteArray given = read_all(record);
        // Shows that the metadata run was recorded. Without this, an empty record would pass the
        // next check as well.
        QVERIFY(given.contains("--dump-single-json"));
        QVERIFY(!given.contains("--js-runtimes"));
    }

    // yt-dlp writes its cookie jar back into the file --cookies names; a preview and a download
    // from a server that sets cookies leave the user's file byte for byte as it was, and the
    // private copies are gone after each run.
    void cookies_file_stays_the_users() {
#ifdef Q_OS_WIN
        QSKIP("Debian's yt-dlp writes the cookie jar: under Wine a Windows program gets no output from a "
              "Linux one");
#endif
        HttpServer server;
        Route media;
        QFile sample(sample_mp4());
        QVERIFY(sample.open(QIODevice::ReadOnly));
        media.body = sample.readAll();
        media.content_type = "video/mp4";
        // The server hands out a cookie the user's file does not have, so a jar written back to
        // that file would change its bytes. Max-Age makes it a lasting cookie of one day rather
        // than one that ends with the session.
        media.headers = "Set-Cookie: visit=fresh; Path=/; Max-Age=86400\r\n";
        server.add("/media/sample.mp4", media);
        link_engine_tools(app_engine());
        // The file has Windows line ends and one cookie for the test server with a far-off expiry.
        // Even a rewrite with the same cookie but other line ends would show in the byte
        // comparison.
        const QByteArray original =
            "# Netscape HTTP Cookie File\r\n127.0.0.1\tFALSE\t/\tFALSE\t2147483647\tsession\tmine\r\n";
        // The space in the name makes sure that the path travels as a single argument.
        const QString cookies = dir_->filePath("my cookies.txt");
        write_all(cookies, original);
        auto queue = std::make_shared<EventQueue>();
        YtDlpController controller(dir_->filePath("app"), app_engine(), queue);
        controller.cookies.file = cookies;
        const QString url = server.url("/media/sample.mp4");

        YtDlpController::_fetch_metadata(controller, url);
        auto event = queue->try_take();
        QVERIFY(event.has_value());
        QCOMPARE(event->type(), QString("metadata"));
        // Checked after the preview on its own, so damage done by the preview is not put down to
        // the download that follows.
        QCOMPARE(read_all(cookies), original);

        const QString downloads = dir_->filePath("downloads");
        YtDlpController::_start_download(
            controller, controller._process,
            DownloadRequest{url, downloads, "MP4 Video", "720p", "", "", {}, {}, {}});
        QString last;
        // A download can report several events. The loop empties the queue and keeps the last
        // type, which has to be "complete".
        while ((event = queue->try_take()))
            last = event->type();
        QCOMPARE(last, QString("complete"));
        QCOMPARE(read_all(cookies), original);
        // yt-dlp did write its jar: into the copy, which is gone.
        QCOMPARE(QDir(controller.runtime_temp).entryList({"cookies-*"}, QDir::Files | QDir::Hidden),
                 QStringList{});
    }
};

int main(int argc, char** argv) {
#ifndef Q_OS_WIN
    // Before anything starts a thread: a user namespace can only be entered by a single thread.
    g_no_mounts = enter_private_mounts();
#endif
    // Created after the namespace has been entered, since Qt may start threads from here on.
    QCoreApplication app(argc, argv);
    TestJsRuntime test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_js_runtime.moc"
