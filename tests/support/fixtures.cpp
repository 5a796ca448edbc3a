#include "fixtures.h"

#include <QColor>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#ifndef Q_OS_WIN
#include <signal.h>
#include <sys/types.h>
#endif

namespace vexlo::test {

// Makes symbolic links to the tools in /usr/bin. A name that already exists in the folder makes
// the link fail and throws, so each tool can be linked into a folder once. The target is not
// checked: a link is made even when /usr/bin has no such tool.
void link_engine_tools(const QString& folder, const QStringList& tools) {
    QDir().mkpath(folder);
    for (const QString& tool : tools) {
        const QString target = QStringLiteral("/usr/bin/") + tool;
        if (!QFile::link(target, QDir(folder).filePath(tool)))
            throw std::runtime_error(("cannot link " + tool).toStdString());
    }
}

// On Windows this is a program in the programs folder beside the running test; elsewhere the
// result is empty, because there the real tools are linked instead.
QString standin_program() {
#ifdef Q_OS_WIN
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("programs/standin.exe"));
#else
    return QString();
#endif
}

void place_engine_tools(const QString& folder, const QStringList& tools) {
#ifdef Q_OS_WIN
    QDir().mkpath(folder);
    for (const QString& tool : tools) {
        const QString copy = QDir(folder).filePath(platform::tool_file_name(tool));
        if (!QFile::copy(standin_program(), copy))
            throw std::runtime_error(("cannot copy the stand-in as " + copy).toStdString());
    }
#else
    link_engine_tools(folder, tools);
#endif
}

// Puts the shell line in front of the body and a line break after it, so the body "exit 0" becomes
// a two-line script. The old file is removed first because opening a link for writing would change
// the file it points to. The execute rights are added last, to the newly created file.
void write_script(const QString& folder, const QString& name, const QString& body) {
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    // A link to a system tool in the folder is replaced, never written through.
    QFile::remove(path);
    write_all(path, ("#!/bin/sh\n" + body + "\n").toUtf8());
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                    QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

// The old PATH is saved before the body changes it. The recorder keeps a pointer to this object
// and appends each request to `requests`, so the object must stay at its address until the
// destructor has cleared the recorder.
DesktopStandIn::DesktopStandIn(const QString& bin_folder) : saved_path_(qgetenv("PATH")) {
    write_script(bin_folder, "xdg-open", "exit 0");
    // Programs are looked up in PATH from left to right, so the xdg-open written above is found
    // before an installed one.
    qputenv("PATH", bin_folder.toUtf8() + ":" + saved_path_);
    platform::set_handoff_recorder([this](const platform::HandoffRequest& r) { requests << r; });
}

DesktopStandIn::~DesktopStandIn() {
    platform::set_handoff_recorder({});
    qputenv("PATH", saved_path_);
}

namespace {

// The cache folder of one recipe: named by a digest of the arguments, so a file name stands for
// the one recipe that made it.
QString recipe_folder(const QStringList& ffmpeg_args) {
    // The arguments are joined with a zero character, which cannot occur inside a program
    // argument, so {"a", "bc"} and {"ab", "c"} give different digests. The first 16 hex digits, 64
    // bits, are enough for a folder name.
    const QByteArray digest =
        QCryptographicHash::hash(ffmpeg_args.join(QChar(0)).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return QDir(QStringLiteral(VEXLO_TEST_MEDIA_DIR)).filePath(QString::fromLatin1(digest));
}

} // namespace

// Returns the cached file or makes it. `ffmpeg_args` holds everything but the output, which is
// added last. The file name is not part of the digest, so one recipe asked for under two names is
// made twice in the same folder. A changed recipe gets a new folder, so an old result is never
// taken for it.
QString generated_media(const QString& file_name, const QStringList& ffmpeg_args) {
    const QString dir = recipe_folder(ffmpeg_args);
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(file_name);
    if (QFileInfo::exists(path))
        return path;
    // Several test programs may ask at once: write under a unique name, then rename.
    const QString temp = QDir(dir).filePath(QUuid::createUuid().toString(QUuid::Id128) + "-" + file_name);
    // The temporary name ends in the real file name, so ffmpeg can still choose the format by its
    // ending when the recipe has no -f. A program that does not start, runs longer than 120
    // seconds or ends with an error code throws, and nothing appears under the final name.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
                 QStringList{"-nostdin", "-v", "error", "-y"} + ffmpeg_args + QStringList{temp});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        throw std::runtime_error(("ffmpeg failed: " + ffmpeg.readAllStandardError()).toStdString());
    // QFile::rename refuses to replace an existing file. When another test program was faster, its
    // file stays and this copy is dropped; both came from the same recipe, so either will do.
    if (!QFile::rename(temp, path))
        QFile::remove(temp);
    return path;
}

// The counterpart of generated_media for recipes that write several files, such as a manifest with
// its segments. The main file is given to ffmpeg as an argument and so counts in the digest; the
// folder name does not.
QString generated_media_folder(const QString& folder_name, const QString& main_file,
                               const QStringList& ffmpeg_args) {
    const QString dir = recipe_folder(QStringList{main_file} + ffmpeg_args);
    QDir().mkpath(dir);
    const QString folder = QDir(dir).filePath(folder_name);
    if (QFileInfo::exists(folder))
        return folder;
    // Build in a private folder, then rename it into place in one step.
    const QString temp = QDir(dir).filePath(QUuid::createUuid().toString(QUuid::Id128) + "-" + folder_name);
    QDir().mkpath(temp);
    QProcess ffmpeg;
    // ffmpeg runs inside the private folder and gets `main_file` as a relative name, so the
    // manifest and the segments beside it land there and move together in the rename.
    ffmpeg.setWorkingDirectory(temp);
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
                 QStringList{"-nostdin", "-v", "error", "-y"} + ffmpeg_args + QStringList{main_file});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        throw std::runtime_error(("ffmpeg failed: " + ffmpeg.readAllStandardError()).toStdString());
    // The rename fails when another program has put its finished folder in place first. The
    // private one is then deleted and the existing one returned.
    if (!QDir().rename(temp, folder))
        QDir(temp).removeRecursively();
    return folder;
}

// Both sources are endless, so -t ends the clip: 2 seconds at 15 frames per second make 30 frames,
// with a tone as the sound track.
QString sample_mp4() {
    return generated_media(QStringLiteral("sample.mp4"),
                           {"-f",      "lavfi",     "-i",        "testsrc=size=320x240:rate=15",
                            "-f",      "lavfi",     "-i",        "sine=frequency=440:sample_rate=44100",
                            "-t",      "2",         "-c:v",      "libx264",
                            "-preset", "ultrafast", "-pix_fmt",  "yuv420p",
                            "-c:a",    "aac",       "-shortest", "-f",
                            "mp4"});
}

// -frames:v 1 stops the endless test source after a single picture of 160x90, which is 16:9. The
// same file serves as the cover in tone_mp3_with_cover.
QString sample_jpeg() {
    return generated_media(QStringLiteral("sample.jpg"),
                           {"-f", "lavfi", "-i", "testsrc=size=160x90", "-frames:v", "1", "-f", "image2"});
}

// Thirty seconds long yet cheap to make: 5 frames per second give 150 small frames, and the sound
// is held to 32 kbit/s.
QString long_clip() {
    return generated_media(QStringLiteral("long_clip.mp4"),
                           {"-f",        "lavfi",     "-i",       "testsrc=size=160x120:rate=5",
                            "-f",        "lavfi",     "-i",       "sine=frequency=440:sample_rate=22050",
                            "-t",        "30",        "-c:v",     "libx264",
                            "-preset",   "ultrafast", "-pix_fmt", "yuv420p",
                            "-c:a",      "aac",       "-b:a",     "32k",
                            "-shortest", "-f",        "mp4"});
}

// The length is part of both the file name and the recipe, so each length has its own cached file:
// 3 seconds gives tone_3s.mp3, about 12 KB at 32 kbit/s.
QString tone_mp3(int seconds) {
    return generated_media(QStringLiteral("tone_%1s.mp3").arg(seconds),
                           {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=22050", "-t",
                            QString::number(seconds), "-c:a", "libmp3lame", "-b:a", "32k", "-f", "mp3"});
}

// The low quantizer (-qp 8) keeps nearly all detail, so 250 frames give a large file for a clip of
// 10 seconds. There is no -f: the format follows from the .mp4 ending.
QString large_mp4() {
    return generated_media("cancel-large.mp4",
                           {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-t", "10", "-c:v",
                            "libx264", "-preset", "ultrafast", "-qp", "8", "-pix_fmt", "yuv420p"});
}

// Twenty minutes of sound at 16 kbit/s: long to process, but only about 2.4 MB on disk.
QString long_m4a() {
    return generated_media("cancel-long.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                                               "-t", "1200", "-c:a", "aac", "-b:a", "16k"});
}

QString tone_m4a() {
    return generated_media("tone.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t",
                                        "2", "-c:a", "aac", "-b:a", "32k", "-f", "ipod"});
}

// Input 0 is the tone and input 1 the picture, which is copied unchanged and marked as attached
// cover art. The tone carries its own duration because no -t limits it. The path of the picture is
// part of the arguments, so a new recipe for sample_jpeg also leads to a new file here.
QString tone_mp3_with_cover() {
    return generated_media("tone-cover.mp3", {"-f",
                                              "lavfi",
                                              "-i",
                                              "sine=frequency=440:sample_rate=22050:duration=2",
                                              "-i",
                                              sample_jpeg(),
                                              "-map",
                                              "0:a",
                                              "-map",
                                              "1:v",
                                              "-c:a",
                                              "libmp3lame",
                                              "-b:a",
                                              "32k",
                                              "-c:v",
                                              "copy",
                                              "-id3v2_version",
                                              "3",
                                              "-disposition:v",
                                              "attached_pic",
                                              "-f",
                                              "mp3"});
}

// One second at one frame per second is a single plain frame, which gives a video with the full
// height of 1080 at very little cost.
QString tall_1080_mp4() {
    return generated_media("tall-1080.mp4",
                           {"-f", "lavfi", "-i", "color=c=blue:size=1920x1080:rate=1", "-t", "1", "-c:v",
                            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mp4"});
}

QString picture_4x3_png() {
    return generated_media("preview_4x3.png",
                           {"-f", "lavfi", "-i", "testsrc=size=240x180", "-frames:v", "1"});
}

// Gives a 96x54 picture in one colour as "webp", "png" or "jpeg". Both branches use the same size
// and colour, so a test can expect the same picture on either platform.
QString solid_picture(const QString& format) {
    static const QMap<QString, QStringList> codecs = {{"webp", {"-c:v", "libwebp", "-f", "webp"}},
                                                      {"png", {"-c:v", "png", "-f", "image2"}},
                                                      {"jpeg", {"-f", "image2"}}};
    // Checked before the lookup further down, where an unknown key would give an empty list and
    // leave the choice of format to the file's ending.
    if (!codecs.contains(format))
        throw std::runtime_error(("no solid picture as " + format).toStdString());
#ifdef Q_OS_WIN
    // Debian's ffmpeg gives a Windows program under Wine nothing back: Qt's own writers make it.
    const QString dir = recipe_folder({"qt", format});
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath("solid." + format);
    if (!QFileInfo::exists(path)) {
        QImage image(96, 54, QImage::Format_RGB32);
        image.fill(QColor(0x33, 0x66, 0xCC));
        const QString temp =
            QDir(dir).filePath(QUuid::createUuid().toString(QUuid::Id128) + "-solid." + format);
        if (!image.save(temp, format.toLatin1().constData(), 95))
            throw std::runtime_error(("Qt cannot write " + format).toStdString());
        if (!QFile::rename(temp, path))
            QFile::remove(temp);
    }
    return path;
#else
    return generated_media("solid." + format,
                           QStringList{"-f", "lavfi", "-i", "color=c=0x3366CC:s=96x54", "-frames:v", "1"} +
                               codecs[format]);
#endif
}

// Two video heights and one audio track, one second long, as DASH segments behind one manifest.
QString dash_1080_720_folder() {
    // The one video source is mapped twice, and -s:v:0 and -s:v:1 scale the two outputs to 1080
    // and 720 lines. Segments of 2 seconds are longer than the clip, so each track fits into one
    // segment.
    return generated_media_folder("dash-1080-720", "manifest.mpd",
                                  {"-f",
                                   "lavfi",
                                   "-i",
                                   "color=c=green:size=1920x1080:rate=5",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=22050",
                                   "-t",
                                   "1",
                                   "-map",
                                   "0:v",
                                   "-map",
                                   "0:v",
                                   "-map",
                                   "1:a",
                                   "-s:v:0",
                                   "1920x1080",
                                   "-s:v:1",
                                   "1280x720",
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "ultrafast",
                                   "-crf",
                                   "40",
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-c:a",
                                   "aac",
                                   "-b:a",
                                   "32k",
                                   "-seg_duration",
                                   "2",
                                   "-f",
                                   "dash"});
}

QString dash_formats_folder() {
    const QString folder = generated_media_folder(
        "dash-formats", "manifest.mpd",
        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=60", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=24000", "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=16000",
         "-t", "1", "-filter_complex",
         "[0:v]split=5[a][b][c][d][e];[a]fps=30,scale=640:360[v0];[b]fps=30[v1];[c]null[v2];"
         "[d]format=yuv420p10le[v3];[e]fps=30[v4]",
         "-map", "[v0]", "-map", "[v1]", "-map", "[v2]", "-map", "[v3]", "-map", "[v4]", "-map", "1:a",
         "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "45", "-pix_fmt:v:0", "yuv420p",
         "-pix_fmt:v:1", "yuv420p", "-pix_fmt:v:2", "yuv420p", "-c:v:3", "libvpx-vp9", "-deadline",
         "realtime", "-cpu-used", "8", "-b:v:3", "100k", "-c:v:4", "libsvtav1", "-preset:v:4", "12",
         "-crf:v:4", "55", "-pix_fmt:v:4", "yuv420p", "-c:a", "aac", "-b:a:0", "48k", "-b:a:1", "32k",
         "-metadata:s:a:0", "language=en", "-metadata:s:a:1", "language=de", "-dash_segment_type", "mp4",
         "-seg_duration", "2",
         // One encoder thread: the bitrates the test reads do not change with the machine's cores.
         "-threads", "1", "-adaptation_sets",
         "id=0,streams=0 id=1,streams=1 id=2,streams=2 id=3,streams=3 id=4,streams=4 id=5,streams=5 "
         "id=6,streams=6",
         "-f", "dash"});
    // ffmpeg writes a frame rate as a fraction ("60/1"), which yt-dlp 2023.03.04 does not read.
    const QString manifest = QDir(folder).filePath("manifest.mpd");
    // Done on every call, also when the folder comes from the cache, because an earlier run may
    // have ended between making the folder and changing the manifest.
    const QByteArray text = read_all(manifest);
    // Turns frameRate="60/1" into frameRate="60". A value such as "30000/1001" stays, as it does
    // not end in /1 before the quote. The replacement works on a copy, so the original is left for
    // the comparison, and a manifest already changed is not written again.
    const QByteArray whole = QByteArray(text).replace("/1\"", "\"");
    if (whole != text) {
        // Another test program may read it meanwhile: the new text replaces the old in one step.
        const QString temp = manifest + "." + QUuid::createUuid().toString(QUuid::Id128);
        write_all(temp, whole);
        // std::filesystem::rename replaces an existing file, which QFile::rename would refuse to
        // do.
        std::filesystem::rename(temp.toStdString(), manifest.toStdString());
    }
    return folder;
}

// Puts the tag and the index into each title, address, path and id, so entries from two tags
// cannot be mistaken for each other: tag "A" at index 7 has the id A7. The tag must not contain
// place markers such as %2, because the later arg calls would fill them. The titles end in
// multi-byte characters, so the text is more than plain ASCII.
QList<DownloadRecord> tagged_history(int count, const QString& tag) {
    QList<DownloadRecord> history;
    history.reserve(count);
    for (int i = 0; i < count; ++i) {
        DownloadRecord r(QString::fromUtf8("%1 video %2 \xC3\xA9\xF0\x9F\x8E\xB5").arg(tag).arg(i),
                         QStringLiteral("https://www.youtube.com/watch?v=%1%2").arg(tag).arg(i),
                         QStringLiteral("/home/user/Videos/%1 video %2.mp4").arg(tag).arg(i),
                         QStringLiteral("2026-12-16 10:%1:%2")
                             .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(i % 60, 2, 10, QLatin1Char('0')));
        r.thumbnail_url = QStringLiteral("https://i.ytimg.com/vi/%1%2/maxresdefault.jpg").arg(tag).arg(i);
        r.duration_text = "12:34";
        r.filesize_text = "123.4 MB";
        r.file_type = "MP4";
        r.resolution = "1080p";
        r.video_id = tag + QString::number(i);
        history << r;
    }
    return history;
}

AppSettings tagged_settings(const QString& tag) {
    AppSettings settings;
    settings.download_path = "/home/user/" + tag;
    settings.theme_profile = tag;
    settings.last_used_url = "https://youtu.be/" + tag;
    // The flag depends on the length of the tag: "A" turns it off and "AB" turns it on. Two tags
    // of the same length therefore differ only in the texts.
    settings.background_audio_loop = tag.size() % 2 == 0;
    return settings;
}

// Compares whole arguments as listed in /proc, not parts of them, so "/tmp/a" does not match
// "/tmp/ab". The argument must not be empty: each list ends in a zero byte, so splitting leaves an
// empty last piece that would match unrelated processes.
QList<qint64> processes_with_argument(const QString& argument) {
    QList<qint64> found;
    const QByteArray wanted = QFile::encodeName(argument);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Entries of /proc whose names are not numbers are not processes. A process that ends
        // during the walk reads as empty bytes and so does not match.
        if (!ok)
            continue;
        const QList<QByteArray> arguments =
            read_all(QStringLiteral("/proc/%1/cmdline").arg(entry)).split('\0');
        if (arguments.contains(wanted))
            found << pid;
    }
    return found;
}

// Returns how many processes were found, not how many have ended, and does not wait for them to
// go.
int kill_processes_with_argument(const QString& argument) {
    const QList<qint64> found = processes_with_argument(argument);
    // Straight to the system (SIGKILL on Linux): no stop filter a test set holds it back.
    for (const qint64 pid : found)
        platform::deliver_process_stop(pid, platform::StopRequest::Kill);
    return int(found.size());
}

// Gives a path in the form the engine is expected to use: absolute, with the platform's
// separators. On Linux an absolute path keeps its slashes; on Windows "/data/x" gains a drive
// letter and backslashes.
QString engine_path(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Changes only arguments from index `first` on that begin with a slash; options such as "-o", or
// "--x=/b" with a path inside, stay as they are. The list is passed by value, so the caller's own
// list is untouched.
QStringList engine_paths(QStringList arguments, int first) {
    for (int i = first; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1Char('/')))
            arguments[i] = engine_path(arguments[i]);
    }
    return arguments;
}

// A missing file and an empty one look the same to the caller. The walk through /proc relies on
// this, as processes may vanish between listing and reading.
QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Empties the file before writing, so a reader at the same moment could see part of it. Where
// other programs may be reading, write to another name and rename, as dash_formats_folder does.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

// Runs close_during_work and reports how it ended. With `end_signal` 0 the program has to close by
// itself, for example through VEXLO_TEST_CLOSE_MS in `settings`. The settings are inserted last,
// so they can override the values set here.
ClosingRun run_close_during_work(const QString& local_app_data, const QString& app_root,
                                 const QString& engine, const QMap<QString, QString>& settings,
                                 int end_signal) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LOCALAPPDATA", local_app_data);
    env.insert("VEXLO_TEST_APP_ROOT", app_root);
    env.insert("VEXLO_TEST_ENGINE", engine);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        env.insert(it.key(), it.value());
    program.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    program.start(QCoreApplication::applicationDirPath() + "/programs/close_during_work");
    ClosingRun run;
    if (end_signal != 0 && program.waitForStarted(20000)) {
        QElapsedTimer waiting;
        waiting.start();
        // Waits in steps of 100 ms until a whole line has arrived, the program has ended or 20
        // seconds have passed.
        while (!program.canReadLine() && program.state() == QProcess::Running && waiting.elapsed() < 20000)
            program.waitForReadyRead(100);
        // The signal is sent only after "ready", which the program prints from its running event
        // loop; sent earlier, it would test the start and not the close.
        if (program.readLine().trimmed() == "ready") {
#ifdef Q_OS_WIN
            run.signalled = false; // Windows has no signals to send; the tests sending them are Linux-only
#else
            run.signalled = ::kill(static_cast<pid_t>(program.processId()), end_signal) == 0;
#endif
        }
    }
    run.finished = program.waitForFinished(20000);
    // Counted from before the start, so it includes starting up and waiting for "ready". It is
    // read before the forced end below, whose time does not count.
    run.elapsed_ms = clock.elapsed();
    if (!run.finished) {
        // Makes sure the program does not outlive the call. A killed program also shows as crashed
        // below, so look at `finished` first; the exit code has a meaning only for a normal exit.
        program.kill();
        program.waitForFinished();
    }
    run.crashed = program.exitStatus() != QProcess::NormalExit;
    run.exit_code = program.exitCode();
    return run;
}

} // namespace vexlo::test
