// Installing yt-dlp's FFmpeg build into the per-user engine folder from a release server of the
// test's own, its archive packed here like the real one (a top folder named like the file, the
// programs in bin/, the licence, documentation) around copies of Debian's ffmpeg, ffprobe and
// ffplay: every failure leaves the programs in use as they were and nothing behind; a good release
// replaces all three together, the controller runs them, and going back swaps the whole set. On
// Windows the release is the real asset's zip around copies of the Windows stand-in that answer
// -version as FFmpeg's programs do.
#include "fixtures.h"
#include "http_server.h"
#include "release_server.h"

#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/engine/ffmpeg_install.h"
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

const QString OLD_LINE = QStringLiteral("version 4.4-old Copyright (c) the stand-in");

// Every name in `folder`, links and hidden files included.
QStringList entries(const QString& folder) {
    // Hidden and System make a forgotten dot file or a broken link show up as well. The result is
    // sorted by name, so it can be compared with a sorted list directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Every name in `folder` with its bytes.
QMap<QString, QByteArray> contents(const QString& folder) {
    // Two of these maps are equal only if the same names hold the same bytes, so one comparison
    // finds a file that was added, lost or altered.
    QMap<QString, QByteArray> seen;
    for (const QString& name : entries(folder))
        seen.insert(name, read_all(QDir(folder).filePath(name)));
    return seen;
}

QString asset() {
    return platform::ffmpeg_release_asset();
}

QString top() {
    return ffmpeg_release_top();
}

// A program the release packs (Debian's on Linux, the stand-in on Windows).
QByteArray system_program(const QString& name) {
    return ffmpeg_release_program(name);
}

// A program's file name on this system ("ffmpeg.exe" on Windows).
QString tool(const QString& name) {
    return platform::tool_file_name(name);
}

// Decides by the asset's suffix which wording a test expects, since zip and tar.xz archives fail
// with different reasons.
bool zip_release() {
    return asset().endsWith(".zip");
}

// Naming a program in `without` and adding a member of the same name in `with` replaces it. Adding
// it without leaving the packed one out gives the archive two members of that name.
QByteArray release_archive(const QStringList& without = {}, const QList<ZipMember>& with = {}) {
    return ffmpeg_release_archive(without, with);
}

// Gives 64 lower-case hex digits, the form the checksum lists below are written in.
QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// The data tables keep column values as QVariants, which work through Qt's meta types. The macro
// specialises a template in Qt's own scope, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(UpdateStep)
Q_DECLARE_METATYPE(QList<vexlo::test::ZipMember>)

class TestFfmpegInstall : public QObject {
    Q_OBJECT

    std::unique_ptr<ReleaseServer> release_;
    // Replaced before each test and each data row, so no installed set carries over to the next
    // one. The release server is kept for the whole run instead, and a test that needs a release
    // publishes its own on it.
    std::unique_ptr<QTemporaryDir> dir_;

    // Both paths lie under dir_, so they can be used only between init() and the end of cleanup().
    QString app_engine() const { return dir_->filePath("app/engine"); }
    QString user_engine() const { return dir_->filePath("data/engine"); }

    // A per-user set of stand-ins for an older build, in use before the install.
    void write_old_set() {
        for (const QString& program : ffmpeg_programs())
            write_version_program(user_engine(), program, program + " " + OLD_LINE);
        write_all(user_engine() + "/" + FFMPEG_LICENSE_FILE, "the old licence");
    }
    // Runs whichever copy engine_tool_path picks from the two folders, so it checks the choice of
    // program as well as its text. The application's copies exit with code 1 and print other
    // words, so they can't pass for a per-user program.
    QString answer(const QString& program) const {
        return program_version_line(engine_tool_path({app_engine(), user_engine()}, program), {"-version"});
    }

private slots:
    // A failure here stops the whole run, because Qt Test skips the remaining tests when
    // initTestCase fails. A wrong asset name or a missing program is then reported once instead of
    // in each row.
    void initTestCase() {
        release_ = std::make_unique<ReleaseServer>();
        QVERIFY2(release_->error().isEmpty(), qPrintable(release_->error()));
#ifdef Q_OS_WIN
        QCOMPARE(asset(), QString("ffmpeg-master-latest-win64-gpl.zip"));
#else
        QCOMPARE(asset(), QString("ffmpeg-master-latest-linux64-gpl.tar.xz")); // this machine: Linux x86-64
#endif
        for (const QString& program : ffmpeg_programs())
            QVERIFY2(!system_program(program).isEmpty(), qPrintable(program));
    }
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // The per-user folder exists but is empty at the start, which is the state the rows
        // without a set of their own begin from.
        QDir().mkpath(user_engine());
        // The application's tools fail on purpose: a probe that works ran the per-user ffprobe.
        for (const QString& program : ffmpeg_programs())
            write_version_program(app_engine(), program, "the application copy", 1);
    }
    void cleanup() {
        // A worker may still be using files under dir_, and resetting it deletes the folder. The
        // wait has to come first, and it also covers a test that failed early while its install
        // was still running.
        QVERIFY(QTest::qWaitFor([] { return running_workers() == 0; }, 30000));
        dir_.reset();
    }

    // The channel comes from VEXLO_FFMPEG_RELEASES when set, else from yt-dlp's FFmpeg builds.
    void channel_from_the_environment() {
        // A value inherited from the shell would otherwise decide the first half of this test.
        qunsetenv(FFMPEG_RELEASES_VARIABLE);
        ReleaseChannel channel = ffmpeg_release_channel();
        QCOMPARE(channel.base_url,
                 QString("https://github.com/yt-dlp/FFmpeg-Builds/releases/latest/download/"));
        QCOMPARE(channel.asset, asset());
        qputenv(FFMPEG_RELEASES_VARIABLE, "http://127.0.0.1:9/mirror");
        channel = ffmpeg_release_channel();
        // Cleared before the comparisons, because a failed QCOMPARE leaves the function at once
        // and the variable would stay set for the tests that follow.
        qunsetenv(FFMPEG_RELEASES_VARIABLE);
        // The variable was set without a closing slash and comes back with one, so the asset's
        // name can be appended to the base address as it is.
        QCOMPARE(channel.base_url, QString("http://127.0.0.1:9/mirror/"));
        QCOMPARE(channel.program_limits.deadline_ms, 2 * 60 * 60 * 1000);
        // 512 MiB is 536870912 bytes. The LL suffix makes the product 64 bits wide, as QCOMPARE
        // wants both sides to have the same type.
        QCOMPARE(channel.program_limits.max_bytes, 512LL * 1024 * 1024);
        QCOMPARE(channel.list_limits.max_bytes, LIST_FETCH_LIMITS.max_bytes);
        // The zip name is checked on both systems. ".zip" is one suffix to drop, while ".tar.xz"
        // must lose both of its parts.
        QCOMPARE(ffmpeg_archive_folder("ffmpeg-master-latest-win64-gpl.zip"),
                 QString("ffmpeg-master-latest-win64-gpl"));
#ifdef Q_OS_WIN
        QCOMPARE(ffmpeg_archive_folder(asset()), QString("ffmpeg-master-latest-win64-gpl"));
#else
        QCOMPARE(ffmpeg_archive_folder(asset()), QString("ffmpeg-master-latest-linux64-gpl"));
#endif
    }

    // Each failure names its step, keeps the programs in use byte for byte and leaves nothing new
    // in the engine folder.
    void failures_keep_the_programs_in_use_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QByteArray>("checksums"); // empty: the right list
        // The number of bytes after which the server ends the transfer, or for the next column
        // stops sending. Rows that don't use them give -1.
        QTest::addColumn<qint64>("cut_after");
        QTest::addColumn<qint64>("stall_after");
        QTest::addColumn<UpdateStep>("step");
        QTest::addColumn<QString>("reason");
        const QByteArray good = release_archive();
        const QByteArray right_list;
        const QString bin = top() + "bin/";
        // Sixty-four times "b" has the length of a real SHA-256, so the line is accepted as an
        // entry and the install gets as far as comparing it with the downloaded file.
        QTest::newRow("checksum mismatch")
            << good << QByteArray(64, 'b') + "  " + asset().toUtf8() + "\n"
            << qint64(-1) << qint64(-1) << UpdateStep::VerifyChecksum
            << QString("the downloaded file's SHA-256 is %1, the release lists %2")
                   .arg(QString(sha256(good)), QString(64, 'b'));
        // The checksum is the right one but stands beside the other system's asset, so the entry
        // has to be found by file name and not by its sum.
        QTest::newRow("no line for this system")
            << good
            << sha256(good) + "  ffmpeg-master-latest-" +
                   (zip_release() ? "linux64-gpl.tar.xz" : "win64-gpl.zip") + "\n"
            << qint64(-1) << qint64(-1) << UpdateStep::FetchChecksums
            << "checksums.sha256 lists no SHA-256 checksum for " + asset();
        // Only 40 of the 64 digits are given. The line counts as no entry at all, so the failure
        // belongs to reading the list and not to comparing sums.
        QTest::newRow("a line without a whole checksum")
            << good << sha256(good).left(40) + "  " + asset().toUtf8() + "\n"
            << qint64(-1) << qint64(-1) << UpdateStep::FetchChecksums
            << "checksums.sha256 lists no SHA-256 checksum for " + asset();
        // The missing bytes are noticed from the announced size, so the step is Download although
        // the checksum would not match either.
        QTest::newRow("download cut short")
            << good << right_list << qint64(50000) << qint64(-1) << UpdateStep::Download
            << QString("the download ended after %1 of %2 bytes").arg(50000).arg(good.size());
        // The shortened archive is listed with its own checksum. It passes that check, and the
        // damage has to be found while unpacking.
        const QByteArray truncated = good.left(good.size() / 2);
        QTest::newRow("truncated archive, listed as it is")
            << truncated << sha256(truncated) + "  " + asset().toUtf8() + "\n"
            << qint64(-1) << qint64(-1)
            << UpdateStep::Unpack
            // A zip's directory is at its end: the half of one is no zip to libarchive.
            << (zip_release() ? "the file is not a readable zip archive (" : "the archive is damaged (");
        QTest::newRow("not an archive")
            << QByteArray("ffmpeg, trust me") << right_list << qint64(-1) << qint64(-1) << UpdateStep::Unpack
            << QString("the file is not a readable %1 archive (").arg(zip_release() ? "zip" : "tar.xz");
        // The name starts with the top folder's name, so comparing prefixes would accept it. The
        // ".." in the middle is what gets it refused.
        QTest::newRow(".. member") << release_archive({}, {{top() + "../evil", "#!/bin/sh\n", {}}})
                                   << right_list << qint64(-1) << qint64(-1) << UpdateStep::Unpack
                                   << "the archive's member \"" + top() + "../evil\" leads out of its folder";
        // This path resolves to the very place where ffmpeg belongs, and it is refused all the
        // same: a name with ".." is turned down wherever it ends. The regular ffmpeg is left out
        // so that this is the only candidate.
        QTest::newRow("program named with ..")
            << release_archive({"ffmpeg"}, {{bin + "../bin/" + tool("ffmpeg"), system_program("ffmpeg"), {}}})
            << right_list << qint64(-1) << qint64(-1) << UpdateStep::Unpack
            << "the archive's member \"" + bin + "../bin/" + tool("ffmpeg") + "\" leads out of its folder";
        QTest::newRow("absolute member")
            << release_archive({}, {{"/tmp/evil", "x", {}}}) << right_list << qint64(-1) << qint64(-1)
            << UpdateStep::Unpack << "the archive's member \"/tmp/evil\" has an absolute name";
        QTest::newRow("member outside the top folder")
            << release_archive({}, {{"elsewhere/README", "x", {}}}) << right_list << qint64(-1) << qint64(-1)
            << UpdateStep::Unpack << "the archive's member \"elsewhere/README\" is outside " + top();
        QTest::newRow("extra program in bin")
            << release_archive({}, {{bin + tool("ffserver"), "#!/bin/sh\n", {}}}) << right_list << qint64(-1)
            << qint64(-1) << UpdateStep::Unpack
            << "the archive holds another program, \"" + bin + tool("ffserver") + "\"";
        // The third field of a member is the target of a link, the second its bytes. The real
        // ffprobe is left out, so the refusal comes from the link and not from a repeated name.
        QTest::newRow("program as a link")
            << release_archive({"ffprobe"}, {{bin + tool("ffprobe"), {}, "/bin/sh"}}) << right_list
            << qint64(-1) << qint64(-1) << UpdateStep::Unpack
            << "the archive's member " + bin + tool("ffprobe") + " is a link";
        // The link is in doc/, which the install does not take files from. A link is refused there
        // too, not just among the chosen programs.
        QTest::newRow("a link among the documents")
            << release_archive({}, {{top() + "doc/passwd", {}, "/etc/passwd"}}) << right_list << qint64(-1)
            << qint64(-1) << UpdateStep::Unpack << "the archive's member " + top() + "doc/passwd is a link";
        // The genuine ffmpeg stays in the archive and a second one is added, so neither the first
        // nor the last of the two may win quietly.
        QTest::newRow("program twice")
            << release_archive({}, {{bin + tool("ffmpeg"), "#!/bin/sh\necho 'ffmpeg version evil'\n", {}}})
            << right_list << qint64(-1) << qint64(-1) << UpdateStep::Unpack
            << "the archive holds " + bin + tool("ffmpeg") + " twice";
        QTest::newRow("no ffprobe") << release_archive({"ffprobe"}) << right_list << qint64(-1) << qint64(-1)
                                    << UpdateStep::Unpack << "the archive holds no " + bin + tool("ffprobe");
        // From here the archive itself is in order and its checksum matches. Only starting the
        // unpacked program shows that it is the wrong one.
        QTest::newRow("a program that is not ffprobe")
            << release_archive({"ffprobe"}, {{bin + tool("ffprobe"), version_script("hello"), {}}})
            << right_list << qint64(-1) << qint64(-1) << UpdateStep::TryRun
            << "ffprobe answered \"hello\", not \"ffprobe version ...\"";
        // The script prints a fitting version line but exits with 3, so the right text alone is
        // not enough to pass the trial run.
        QTest::newRow("ffplay fails -version")
            << release_archive({"ffplay"},
                               {{bin + tool("ffplay"), version_script("ffplay version x", 3), {}}})
            << right_list << qint64(-1) << qint64(-1) << UpdateStep::TryRun
            << "ffplay: it ended with exit code 3 on -version (ffplay version x)";
        // Half a mebibyte that won't compress keeps the archive well above the 40000 bytes after
        // which the server stops sending, however small the packed programs are.
        const QByteArray noise = incompressible_bytes(512 * 1024, 7);
        QTest::newRow("server stalls")
            << release_archive({}, {{top() + "doc/noise", noise, {}}}) << right_list << qint64(-1)
            << qint64(40000) << UpdateStep::Download << "the server sent 0 bytes in 1 s, less than 1 KiB/s";
    }
    void failures_keep_the_programs_in_use() {
        QFETCH(QByteArray, archive);
        QFETCH(QByteArray, checksums);
        QFETCH(qint64, cut_after);
        QFETCH(qint64, stall_after);
        QFETCH(UpdateStep, step);
        QFETCH(QString, reason);
        // An archive that could not be packed would make the install fail too, and a row might
        // then seem to pass for the wrong reason.
        QVERIFY(!archive.isEmpty());
        write_old_set();
        const QMap<QString, QByteArray> before = contents(user_engine());
        FfmpegRelease release;
        release.archive = archive;
        if (!checksums.isEmpty())
            release.checksums = checksums;
        release.cut_after = cut_after;
        release.stall_after = stall_after;
        release_->publish_ffmpeg(release);
        ReleaseChannel channel = release_->ffmpeg_channel();
        // A stalled transfer is given up after one window of the rate check.
        channel.program_limits.rate_window_ms = 1000;
        // Together with the window of 1000 ms this gives the "0 bytes in 1 s, less than 1 KiB/s"
        // that the stalled row expects.
        channel.program_limits.min_bytes_per_second = 1024;

        UpdateTask task;
        // Runs to its end on the test's own thread, so the result and the folder can be checked
        // straight away without waiting.
        const UpdateResult result = install_ffmpeg(channel, user_engine(), task);
        QVERIFY2(!result.ok, qPrintable(result.message));
        QVERIFY(!result.cancelled);
        QCOMPARE(result.step, step);
        // Compares the beginning only, since several expected reasons stop at an open bracket that
        // is followed by the archive library's own words.
        QVERIFY2(result.reason.startsWith(reason), qPrintable(result.reason));
        QCOMPARE(result.message, update_step_text(step, "ffmpeg") + " failed: " + result.reason +
                                     ". The ffmpeg in use is unchanged.");
        // Covers leftovers as well as the old programs: a temporary or "-previous" file would be
        // an extra key in the map.
        QCOMPARE(contents(user_engine()), before);
        for (const QString& program : ffmpeg_programs())
            QCOMPARE(answer(program), program + " " + OLD_LINE);
    }

    // A good release replaces the three programs together and brings FFmpeg's licence along; the
    // controller then runs them (a download is told their folder, a probe works), and going back
    // swaps the whole set, again and again.
    void install_use_and_go_back_data() {
        // Without a set of its own the folder starts empty, so the install has nothing to keep
        // aside and going back leads to the application's programs.
        QTest::addColumn<bool>("had_own_set");
        QTest::addColumn<bool>("with_ffplay");
        QTest::newRow("over a per-user set") << true << true;
        QTest::newRow("over the application's programs") << false << true;
        QTest::newRow("a release without ffplay") << true << false;
    }
    void install_use_and_go_back() {
        QFETCH(bool, had_own_set);
        QFETCH(bool, with_ffplay);
        if (had_own_set)
            write_old_set();
        const QMap<QString, QByteArray> before = contents(user_engine());
        FfmpegRelease release;
        release.archive = release_archive(with_ffplay ? QStringList{} : QStringList{"ffplay"});
        release_->publish_ffmpeg(release);
        const std::shared_ptr<UpdateTask> task =
            install_ffmpeg_async(release_->ffmpeg_channel(), user_engine());
        // qWaitFor keeps handling events while it polls, and the install goes on in the
        // background. The result is empty until the task has ended, so it may be read only after
        // this.
        QVERIFY(QTest::qWaitFor([&] { return task->snapshot().result.has_value(); }, 60000));
        const UpdateResult result = *task->snapshot().result;
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(task->snapshot().received, qint64(release.archive.size()));
        QCOMPARE(task->snapshot().total, qint64(release.archive.size()));
        const QString debian = ffmpeg_release_version();
        QCOMPARE(result.version, debian);
        QCOMPARE(
            result.message,
            QString("ffmpeg %1 is installed and in use (%2). It was checked against the release's SHA-256 "
                    "checksum; yt-dlp's FFmpeg builds are not signed.")
                .arg(debian,
                     with_ffplay ? "with ffprobe and ffplay" : "with ffprobe; the release has no ffplay"));

        // Only the chosen members came out, under names of Vexlo's own; the rest was kept aside.
        QStringList expected{FFMPEG_LICENSE_FILE, tool("ffmpeg"), tool("ffprobe")};
        if (with_ffplay)
            expected << tool("ffplay");
        // All three old programs are expected aside even when the release has no ffplay. The set
        // moves as a whole, so the old ffplay does not stay in use beside a newer ffmpeg.
        if (had_own_set)
            expected << PREVIOUS_FFMPEG_LICENSE_FILE << tool("ffmpeg-previous") << tool("ffplay-previous")
                     << tool("ffprobe-previous");
        expected.sort();
        QCOMPARE(entries(user_engine()), expected);
        QCOMPARE(read_all(user_engine() + "/" + FFMPEG_LICENSE_FILE), ffmpeg_license_text());
        for (const QString& program : ffmpeg_programs()) {
            const QString path = user_ffmpeg_program_path(user_engine(), program);
            // The release brought no ffplay, so its place must be empty. Finding one here would
            // mean that the old program was left among the new ones.
            if (program == "ffplay" && !with_ffplay) {
                QVERIFY(!QFileInfo::exists(path));
                continue;
            }
            QCOMPARE(read_all(path), system_program(program));
            QVERIFY(runnable_file(path));
            // The bytes are compared with the snapshot from before the install, which shows that
            // the old programs were kept as they were under their new names.
            if (had_own_set)
                QCOMPARE(read_all(previous_ffmpeg_program_path(user_engine(), program)),
                         before.value(tool(program)));
        }

        // The controller takes the set; ffplay comes from the application when the release had none.
        YtDlpController controller(dir_->filePath("app"), app_engine(), std::make_shared<EventQueue>());
        controller.use_user_engine(user_engine());
        QCOMPARE(controller.ffmpeg, user_engine() + "/" + tool("ffmpeg"));
        QCOMPARE(controller.ffprobe, user_engine() + "/" + tool("ffprobe"));
        QCOMPARE(controller.ffplay, (with_ffplay ? user_engine() : app_engine()) + "/" + tool("ffplay"));
        const QStringList command = YtDlpController::_build_download_command(
            controller,
            DownloadRequest{"https://youtu.be/x", dir_->path(), "MP4 Video", "720p", "", "x", {}, {}, {}});
        // If the option were missing, indexOf would give -1 and this would compare the command's
        // first entry, so the check fails instead of reading out of range.
        QCOMPARE(command.at(command.indexOf("--ffmpeg-location") + 1),
                 QDir::toNativeSeparators(user_engine()));
#ifdef Q_OS_WIN
        // The stand-in's ffprobe reports a 1280x720 clip with sound, whatever file it is given.
        write_all(dir_->filePath("clip.mp4"), "a clip");
        const MediaInfo probed = controller.probe_media(dir_->filePath("clip.mp4"));
        QCOMPARE(probed.streams, 2);
        QCOMPARE(probed.resolution, QString("720p"));
#else
        const MediaInfo probed = controller.probe_media(sample_mp4());
        QCOMPARE(probed.streams, 2);
        QCOMPARE(probed.resolution, QString("240p"));
#endif
        QCOMPARE(read_engine_facts({app_engine(), user_engine()}).ffmpeg_version, debian);
        QCOMPARE(ffmpeg_button_caption({app_engine(), user_engine()}), QString("Update ffmpeg"));

        // Back to what was in use before, then forward again.
        const std::shared_ptr<UpdateTask> back = use_previous_ffmpeg_async(user_engine());
        QVERIFY(QTest::qWaitFor([&] { return back->snapshot().result.has_value(); }, 20000));
        QVERIFY(back->snapshot().result->ok);
        QCOMPARE(back->snapshot().result->message,
                 had_own_set ? QString("The previous ffmpeg is in use again.")
                             : QString("The application's own ffmpeg is in use again."));
        // With no earlier set, the per-user programs must be out of the way so that the lookup
        // falls back to the application's folder. Paths are compared there, because those copies
        // exit with an error when run.
        for (const QString& program : ffmpeg_programs()) {
            if (had_own_set)
                QCOMPARE(answer(program), program + " " + OLD_LINE);
            else
                QCOMPARE(engine_tool_path({app_engine(), user_engine()}, program),
                         app_engine() + "/" + tool(program));
        }
        // The licence goes back together with the programs. Where no per-user set is left in use,
        // the button offers to install again instead of updating.
        if (had_own_set)
            QCOMPARE(read_all(user_engine() + "/" + FFMPEG_LICENSE_FILE), QByteArray("the old licence"));
        else
            QCOMPARE(ffmpeg_button_caption({app_engine(), user_engine()}), QString("Install ffmpeg"));
        // Going back is a swap, so a second call returns to the release. Even the row that began
        // without a set now gets the "previous ffmpeg" message, because the release itself was the
        // one put aside.
        const UpdateResult forward = use_previous_ffmpeg(user_engine());
        QVERIFY2(forward.ok, qPrintable(forward.message));
        QCOMPARE(forward.message, QString("The previous ffmpeg is in use again."));
        // Words are counted from 0, so in "ffmpeg version X ..." this picks X.
        QCOMPARE(answer("ffmpeg").section(' ', 2, 2), debian);
        QCOMPARE(answer("ffprobe").section(' ', 2, 2), debian);
        QCOMPARE(read_all(user_engine() + "/" + FFMPEG_LICENSE_FILE), ffmpeg_license_text());
        // After two swaps the folder holds the same names as right after the install, so going
        // back and forth leaves no further files.
        QCOMPARE(entries(user_engine()), expected);
    }

    void nothing_to_go_back_to() {
        // init() made the folder empty, so there is nothing to swap with. This is reported as an
        // ordinary failed result.
        const UpdateResult result = use_previous_ffmpeg(user_engine());
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QString("Going back to the previous version failed: there is no previous "
                                         "version. The ffmpeg in use is unchanged."));
    }

    // Cancelled while the archive downloads: the programs in use stay, nothing is left behind.
    void cancel_during_the_download() {
        write_old_set();
        const QMap<QString, QByteArray> before = contents(user_engine());
        FfmpegRelease release;
        release.archive =
            release_archive({}, {{top() + "doc/noise", incompressible_bytes(512 * 1024, 11), {}}});
        // The server stops after 20000 bytes of an archive of more than 524288, so the download
        // can't finish before the cancel arrives. The rate limits are left as the channel sets
        // them, unlike in the failure rows.
        release.stall_after = 20000;
        release_->publish_ffmpeg(release);
        const std::shared_ptr<UpdateTask> task =
            install_ffmpeg_async(release_->ffmpeg_channel(), user_engine());
        const std::optional<UpdateResult> cancelled = cancel_while_downloading(*task);
        QVERIFY(cancelled.has_value());
        const UpdateResult result = *cancelled;
        QVERIFY(result.cancelled);
        QCOMPARE(result.message, QString("Installing ffmpeg was cancelled. The ffmpeg in use is unchanged."));
        QCOMPARE(contents(user_engine()), before);
    }

    // The Windows build's zip is read by the same rules: the chosen files come out, the others
    // are passed over, an extra program in bin/ is refused, a program over its cap too.
    void zip_archives_by_the_same_rules_data() {
        QTest::addColumn<QList<ZipMember>>("members");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("refused"); // empty: unpacked
        const QString zip_top = "ffmpeg-master-latest-win64-gpl/";
        // There is no ffplay here and the row must still unpack, since the selection marks that
        // file as optional. The page in doc/ stands for a member that is passed over.
        const QList<ZipMember> good{{zip_top + "bin/ffmpeg.exe", "MZ ffmpeg", {}},
                                    {zip_top + "bin/ffprobe.exe", "MZ ffprobe", {}},
                                    {zip_top + "doc/ffmpeg.html", "manual", {}}};
        QTest::newRow("good") << good << qint64(100) << "";
        QTest::newRow("extra program")
            << good + QList<ZipMember>{{zip_top + "bin/evil.dll", "MZ", {}}} << qint64(100)
            << "the archive holds another program, \"" + zip_top + "bin/evil.dll\"";
        QTest::newRow("backslash") << good + QList<ZipMember>{{zip_top + "bin\\..\\..\\evil.exe", "MZ", {}}}
                                   << qint64(100)
#ifdef Q_OS_WIN
                                   // libarchive on Windows takes a backslash for the separator it is there.
                                   << "leads out of its folder";
#else
                                   << "has a backslash in its name";
#endif
        // "MZ ffmpeg" has 9 bytes, one more than this cap allows, and ffmpeg.exe comes first in
        // the archive, so it is the file named in the reason.
        QTest::newRow("over the cap")
            << good << qint64(8) << zip_top + "bin/ffmpeg.exe is larger than 8 bytes unpacked";
    }
    void zip_archives_by_the_same_rules() {
        QFETCH(QList<ZipMember>, members);
        QFETCH(qint64, cap);
        QFETCH(QString, refused);
        const QString zip_top = "ffmpeg-master-latest-win64-gpl/";
        QBuffer buffer;
        // The zip is built and read in memory with no server or install around it, so the Windows
        // layout is tested on Linux as well.
        buffer.setData(make_archive(ArchiveFormat::Zip, members));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        ArchiveSelection selection;
        selection.format = ArchiveFormat::Zip;
        selection.folder = zip_top;
        // Inside this folder only the files listed below may appear, which is why evil.dll is
        // refused while doc/ffmpeg.html is ignored.
        selection.closed_folder = zip_top + "bin/";
        // The flag says whether the file has to be there, and the number is the most bytes it may
        // have once unpacked.
        selection.files = {{zip_top + "bin/ffmpeg.exe", true, cap},
                           {zip_top + "bin/ffprobe.exe", true, cap},
                           {zip_top + "bin/ffplay.exe", false, cap}};
        // Needs one entry for each selected file before unpacking starts, because the callback
        // uses the file's index in the selection to reach its entry.
        QList<QByteArray> taken(selection.files.size());
        const UnpackOutcome outcome =
            unpack_selected_members(buffer, selection, [&](int index, const QByteArray& piece) {
                // A file may arrive in several pieces, so they are appended in the order they
                // come.
                taken[index] += piece;
                return QString();
            });
        QCOMPARE(outcome.ok, refused.isEmpty());
        if (!outcome.ok) {
            QVERIFY2(outcome.reason.contains(refused), qPrintable(outcome.reason));
            return;
        }
        QCOMPARE(outcome.found, QStringList({zip_top + "bin/ffmpeg.exe", zip_top + "bin/ffprobe.exe"}));
        // The entry for ffplay stays empty, as the archive has none, and the manual's text shows
        // up nowhere.
        QCOMPARE(taken, QList<QByteArray>({"MZ ffmpeg", "MZ ffprobe", {}}));
    }
};

// The application object must exist before the tests run, since waiting for the background tasks
// relies on Qt's event handling.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestFfmpegInstall test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_ffmpeg_install.moc"
