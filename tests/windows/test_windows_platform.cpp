// The Windows side of the platform layer and the engine's child processes, run for real (under
// Wine here, with tests/windows/standin.cpp in place of yt-dlp, ffprobe and ffplay): every
// function of platform_windows.cpp runs at least once.

#include "fixtures.h"
#include "release_server.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/engine_error.h"
#include "vexlo/core/engine/engine_update.h"
#include "vexlo/core/platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <windows.h>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// A folder name with what cmd.exe would read as syntax if it were not quoted.
const QString AWKWARD = QStringLiteral("a b & c (d) ^e");

bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool process_alive(qint64 pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool wait_until_gone(qint64 pid, int timeout_ms) {
    return QTest::qWaitFor([pid] { return !process_alive(pid); }, timeout_ms);
}

// The stand-in program built beside this test (tests/windows/standin.cpp).
QString standin() {
    return QDir(QCoreApplication::applicationDirPath()).filePath("programs/standin.exe");
}

// Runs a program to its end with `input` on its standard input; its merged output. The input is
// one line (commands joined by "&"): Wine's cmd.exe takes one line from a pipe and drops the rest
// of what that read brought; at the end of its input it ends.
QString run(const QString& program, const QString& native_arguments, const QString& input,
            const QString& working_directory = QString(),
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProgram(program);
    process.setNativeArguments(native_arguments);
    process.setProcessEnvironment(environment);
    if (!working_directory.isEmpty())
        process.setWorkingDirectory(working_directory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(20000))
        return QStringLiteral("<not started: %1>").arg(process.errorString());
    process.write(input.toLocal8Bit());
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return QString::fromLocal8Bit(process.readAll()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The value cmd.exe's "set NAME" printed for NAME, as "NAME=value" lines.
QString set_value(const QString& output, const QString& name) {
    for (const QString& line : output.split('\n')) {
        if (line.startsWith(name + '=', Qt::CaseInsensitive))
            return line.mid(name.size() + 1).trimmed();
    }
    return QStringLiteral("<%1 not set>").arg(name);
}

} // namespace

class TestWindowsPlatform : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    QString path(const QString& name) const { return dir_->filePath(name); }

    // An engine folder of stand-ins named as the tools are.
    QString standin_engine() const {
        const QString engine = path("engine");
        QDir().mkpath(engine);
        for (const QString& tool : required_engine_tool_names()) {
            const QString target = QDir(engine).filePath(platform::tool_file_name(tool));
            if (!QFileInfo::exists(target) && !QFile::copy(standin(), target))
                qFatal("cannot copy the stand-in to %s", qPrintable(target));
        }
        return engine;
    }

    QList<EngineEvent> take_until_final(EventQueue& queue, int timeout_ms = 60000) {
        QList<EngineEvent> events;
        const bool ended = QTest::qWaitFor(
            [&] {
                while (auto event = queue.try_take()) {
                    events << *event;
                    if (event->type() == "complete" || event->type() == "error" ||
                        event->type() == "metadata")
                        return true;
                }
                return false;
            },
            timeout_ms);
        if (!ended)
            qWarning("no final event came within %d ms", timeout_ms);
        return events;
    }

private slots:
    void initTestCase() { QVERIFY2(QFileInfo::exists(standin()), qPrintable(standin())); }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        qputenv("LOCALAPPDATA", QDir::toNativeSeparators(path("local")).toUtf8());
        qputenv("VEXLO_STANDIN_LOG", QDir::toNativeSeparators(path("standin.log")).toUtf8());
    }

    void cleanup() {
        platform::set_handoff_recorder({});
        qunsetenv("VEXLO_STANDIN_LOG");
    }

    void names_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tool") << platform::tool_file_name("yt-dlp") << "yt-dlp.exe";
        QTest::newRow("program") << platform::program_file_name("Vexlo Launcher.exe") << "Vexlo Launcher.exe";
        QTest::newRow("yt-dlp asset") << platform::yt_dlp_release_asset() << "yt-dlp.exe";
        QTest::newRow("deno asset") << platform::deno_release_asset() << "deno-x86_64-pc-windows-msvc.zip";
        QTest::newRow("console script") << platform::console_script_name() << "Open Vexlo Console.cmd";
        QTest::newRow("launcher kind") << platform::launcher_kind_name() << "EXE";
        QTest::newRow("line end") << QString::fromLatin1(platform::text_line_end()) << "\r\n";
        QTest::newRow("media fallback")
            << platform::media_app_fallback_text()
            << "ffplay is not available, so Windows opened the file in your default media app.";
    }
    void names() {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // The stand-in plays the program it is told, whatever its file is named: an answer appended to
    // the copy comes first (a release the updater stages under a name of its own), then a role
    // file beside it, its name, and the arguments of the call.
    void standin_roles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("answer");    // appended version and exit code; empty: none
        QTest::addColumn<QByteArray>("role_file"); // empty: none
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("first_line");
        QTest::addColumn<int>("exit_code");
        const QString ffmpeg_line = "version 7.1-standin Copyright (c) 2000-2024 the FFmpeg developers";
        QTest::newRow("answer, staged name") << ".yt-dlp-update-x1.exe" << QByteArray("2026.11.20\n0")
                                             << QByteArray() << QStringList{"--version"} << "2026.11.20" << 0;
        QTest::newRow("failing answer, any call")
            << ".yt-dlp-update-x2.exe" << QByteArray("Traceback: broken\n3") << QByteArray()
            << QStringList{"--dump-single-json", "https://127.0.0.1/x"} << "Traceback: broken" << 3;
        QTest::newRow("role file over the arguments")
            << "tool-a.exe" << QByteArray() << QByteArray("ffprobe\n") << QStringList{"-version"}
            << "ffprobe " + ffmpeg_line << 0;
        QTest::newRow("role file's version")
            << "tool-b.exe" << QByteArray() << QByteArray("role=deno\nversion=deno 2.9.1 (stable)\n")
            << QStringList{"--version"} << "deno 2.9.1 (stable)" << 0;
        QTest::newRow("name") << "deno.exe" << QByteArray() << QByteArray() << QStringList{"--version"}
                              << "deno 2.8.0 (stable, release, x86_64-pc-windows-msvc)" << 0;
        QTest::newRow("ffmpeg's arguments")
            << "tool-c.exe" << QByteArray() << QByteArray() << QStringList{"-hide_banner", "-version"}
            << "ffmpeg " + ffmpeg_line << 0;
        QTest::newRow("ffprobe's arguments")
            << "tool-d.exe" << QByteArray() << QByteArray()
            << QStringList{"-v", "error", "-print_format", "json", "-show_format", "-show_streams", "a.mp4"}
            << "{\"streams\": [{\"codec_type\": \"video\", \"width\": 1280, \"height\": 720}, "
               "{\"codec_type\": \"audio\"}], \"format\": {\"duration\": \"125.000000\", "
               "\"format_name\": \"mov,mp4,m4a,3gp,3g2,mj2\"}}"
            << 0;
        QTest::newRow("a helper otherwise") << "tool-e.exe" << QByteArray() << QByteArray()
                                            << QStringList{"--print-env", "VEXLO_ROLE_CHECK"} << "on" << 0;
    }
    void standin_roles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, role_file);
        QFETCH(QStringList, arguments);
        QFETCH(QString, first_line);
        QFETCH(int, exit_code);
        const QString program = path(name);
        if (answer.isEmpty()) {
            QVERIFY(QFile::copy(standin(), program));
        } else {
            const QList<QByteArray> parts = answer.split('\n');
            write_all(program, version_script(QString::fromUtf8(parts.at(0)), parts.at(1).toInt()));
        }
        if (!role_file.isEmpty())
            write_all(program + ".role", role_file);
        qputenv("VEXLO_ROLE_CHECK", "on");
        QProcess process;
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(20000));
        qunsetenv("VEXLO_ROLE_CHECK");
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).section('\n', 0, 0).trimmed(),
                 first_line);
        QCOMPARE(process.exitCode(), exit_code);
    }

    // The default release address needs a good signature here as on Linux, checked by the gpgv
    // that the installer puts beside the programs.
    void release_channel_gpgv() {
        const QString app = path("app");
        QVERIFY(QDir().mkpath(app));
        qunsetenv(RELEASES_VARIABLE);
        const ReleaseChannel without = release_channel(app);
        QCOMPARE(without.asset, QString("yt-dlp.exe"));
        QVERIFY(without.require_signature);
        QVERIFY(without.require_gpgv);
        QVERIFY(QFile::copy(standin(), QDir(app).filePath("gpgv.exe")));
        QCOMPARE(release_channel(app).gpgv, QDir(app).filePath("gpgv.exe"));
    }

    void local_app_data() {
        QCOMPARE(QDir::fromNativeSeparators(platform::local_app_data_root()), path("local"));
        qputenv("LOCALAPPDATA", "");
        QCOMPARE(platform::local_app_data_root(), QString());
        qunsetenv("LOCALAPPDATA");
        QCOMPARE(platform::local_app_data_root(), QString());
    }

    void owner_check() {
        QVERIFY(QDir().mkpath(path("own")));
        QCOMPARE(platform::check_own_folder(path("own")), QString());
        write_all(path("file.txt"), "x");
        QCOMPARE(platform::check_own_folder(path("file.txt")), QString("it is not a folder"));
        QVERIFY(!platform::check_own_folder(path("missing")).isEmpty());
    }

    void file_entries() {
        write_all(path("a.txt"), "A");
        write_all(path("b.txt"), "B");
        QVERIFY(platform::entry_exists(path("a.txt")));
        QVERIFY(!platform::entry_exists(path("none")));
        // Without replace an existing name stops the move and both stay.
        QVERIFY(!platform::move_entry(path("a.txt"), path("b.txt"), false).isEmpty());
        QCOMPARE(read_all(path("b.txt")), QByteArray("B"));
        QCOMPARE(platform::move_entry(path("a.txt"), path("b.txt"), true), QString());
        QCOMPARE(read_all(path("b.txt")), QByteArray("A"));
        QVERIFY(!QFileInfo::exists(path("a.txt")));
        QVERIFY(QDir().mkpath(path("folder")));
        QCOMPARE(platform::remove_entry(path("folder")), QString("it is a folder"));
        QCOMPARE(platform::remove_entry(path("b.txt")), QString());
        QCOMPARE(platform::remove_entry(path("b.txt")), QString()); // gone already: no error
        QVERIFY(!QFileInfo::exists(path("b.txt")));

        write_all(path("new.tmp"), "new");
        write_all(path("target.json"), "old");
        QCOMPARE(platform::replace_file(path("new.tmp"), path("target.json")), QString());
        QCOMPARE(read_all(path("target.json")), QByteArray("new"));
        QVERIFY(platform::flush_file_to_disk(path("target.json")));
        QVERIFY(!platform::flush_file_to_disk(path("none.json")));
        QFile file(path("target.json"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(platform::sync_file_data(file), QString());
        QFile unnamed;
        QVERIFY(!platform::open_unnamed_file(unnamed, dir_->path()));
        QVERIFY(!platform::name_unnamed_file(unnamed, "x").isEmpty());

        QByteArray bytes;
        QCOMPARE(platform::read_regular_file(path("target.json"), 3, bytes), platform::FileRead::Read);
        QCOMPARE(bytes, QByteArray("new"));
        QCOMPARE(platform::read_regular_file(path("target.json"), 2, bytes), platform::FileRead::TooLarge);
        QCOMPARE(platform::read_regular_file(path("folder"), 10, bytes), platform::FileRead::NotRegular);
        QCOMPARE(platform::read_regular_file(path("none"), 10, bytes), platform::FileRead::Missing);
        QVERIFY(platform::is_regular_file(path("target.json")));
        QCOMPARE(platform::regular_files({path("target.json"), path("folder"), QString(), path("none")}),
                 (QList<bool>{true, false, false, false}));
    }

    void folder_lock() {
        {
            platform::FolderLock first(dir_->path(), "history", 0);
            QVERIFY(first.held());
            QVERIFY(QFileInfo::exists(path("history.lock")));
            QElapsedTimer timer;
            timer.start();
            platform::FolderLock second(dir_->path(), "history", 200);
            QVERIFY(!second.held());
            QVERIFY(timer.elapsed() >= 150);
            platform::FolderLock other(dir_->path(), "settings", 0);
            QVERIFY(other.held());
        }
        QVERIFY(!QFileInfo::exists(path("history.lock"))); // deleted when closed
        platform::FolderLock again(dir_->path(), "history", 0);
        QVERIFY(again.held());
    }

    void thread_priority() {
        int seen = THREAD_PRIORITY_NORMAL;
        QThread* thread = QThread::create([&seen] {
            platform::lower_this_thread_priority();
            seen = GetThreadPriority(GetCurrentThread());
        });
        thread->start();
        QVERIFY(thread->wait(10000));
        delete thread;
        QCOMPARE(seen, THREAD_PRIORITY_BELOW_NORMAL);
    }

    // CREATE_NO_WINDOW: the child runs without a console window, and its output still arrives.
    void hidden_console() {
        QProcess process;
        process.setProgram(standin());
        process.setArguments({"--console-window"});
        platform::hide_console_window(process);
        process.start();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(process.readAllStandardOutput()).trimmed(), QString("none"));
    }

    // A child and the process it starts end together; a single process ends by its id.
    void process_tree_and_stop() {
        const QString engine = standin_engine();
        QProcess process;
        process.setProgram(QDir(engine).filePath("yt-dlp.exe"));
        process.setArguments(
            {"-o", QDir::toNativeSeparators(path("%(title)s.%(ext)s")), "--", "https://x/slow"});
        platform::hide_console_window(process);
        platform::ProcessTree::prepare(process);
        process.start();
        QVERIFY(process.waitForStarted(20000));
        platform::ProcessTree tree;
        tree.adopt(process);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(path("Stand-in clip.child-pid")); }, 20000));
        const qint64 grandchild = read_all(path("Stand-in clip.child-pid")).trimmed().toLongLong();
        QVERIFY(grandchild > 0);
        QVERIFY(tree.alive());
        QVERIFY(process_alive(grandchild));
        tree.stop(platform::StopRequest::Terminate);
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(wait_until_gone(grandchild, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !tree.alive(); }, 5000));

        for (const auto how : {platform::StopRequest::Terminate, platform::StopRequest::Kill}) {
            QProcess single;
            single.start(standin(), {"--standin-child"});
            QVERIFY(single.waitForStarted(20000));
            platform::request_process_stop(single.processId(), how);
            QVERIFY(single.waitForFinished(10000));
        }
        // A filter that holds the request back: the process runs on.
        QProcess held;
        held.start(standin(), {"--standin-child"});
        QVERIFY(held.waitForStarted(20000));
        platform::set_stop_filter([](qint64, platform::StopRequest) { return false; });
        platform::request_process_stop(held.processId(), platform::StopRequest::Kill);
        platform::set_stop_filter({});
        QVERIFY(!held.waitForFinished(500));
        platform::request_process_stop(held.processId(), platform::StopRequest::Kill);
        QVERIFY(held.waitForFinished(10000));
    }

    // The shell's open action: a file reaches the application associated with its type (a
    // stand-in registered for the user, as an installer registers one), a folder opens, and a
    // type without an application is refused with a message.
    void shell_open() {
        const QString handler = QDir::toNativeSeparators(path("handler.exe"));
        QVERIFY(QFile::copy(standin(), handler));
        // Written through HKEY_CLASSES_ROOT, which Windows keeps for a user in
        // HKEY_CURRENT_USER\Software\Classes; Wine's shell does not look there directly.
        QSettings classes("HKEY_CLASSES_ROOT", QSettings::NativeFormat);
        classes.setValue(".vexlotest/.", "VexloTest.File");
        classes.setValue("VexloTest.File/shell/open/command/.",
                         QStringLiteral("\"%1\" --print-env VEXLO_OPENED \"%2\"").arg(handler, "%1"));
        classes.sync();
        const QString file = path(AWKWARD + "/clip one.vexlotest");
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        write_all(file, "x");
        platform::open_path(file);
        // The handler logs its arguments: the path arrives whole, as one argument.
        QVERIFY(QTest::qWaitFor([&] { return read_all(path("standin.log")).contains("clip one"); }, 20000));
        const QStringList lines = QString::fromLocal8Bit(read_all(path("standin.log"))).split('\n');
        QVERIFY2(lines.contains(QDir::toNativeSeparators(file), Qt::CaseInsensitive),
                 qPrintable(lines.join('|')));

        platform::open_path(QFileInfo(file).path()); // a folder: the file manager, no error

        const QString orphan = path("data.vexlonoapp");
        write_all(orphan, "x");
        try {
            platform::open_path(orphan);
            QFAIL("a file type without an application was opened");
        } catch (const EngineError& error) {
            QVERIFY2(QString::fromStdString(error.what()).startsWith("Could not open"), error.what());
        }
        classes.remove(".vexlotest");
        classes.remove("VexloTest.File");
    }

    // The console helper shipped beside the programs, run by cmd.exe as the program starts it,
    // with its prompt answered: TEMP, TMP, PATH and the folder are prepared.
    void console_helper_script() {
        const QString app = path("app");
        QVERIFY(QDir().mkpath(app + "/engine"));
        const QString script = QDir(app).filePath("Open Vexlo Console.cmd");
        QVERIFY(QFile::copy(VEXLO_CONSOLE_SCRIPT, script));
        const QString work = path(AWKWARD);
        QVERIFY(QDir().mkpath(work));

        QList<platform::HandoffRequest> requests;
        platform::set_handoff_recorder([&](const platform::HandoffRequest& r) { requests << r; });
        YtDlpController controller(app, app + "/engine", std::make_shared<EventQueue>());
        controller.open_console(work);
        platform::set_handoff_recorder({});
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].program, QDir::toNativeSeparators(script));
        QCOMPARE(requests[0].working_directory, app);

        // Started for real, detached in a console of its own: the script makes the runtime temp
        // folder first thing (and then waits at its prompt until the prefix ends).
        const QString temp = QDir::toNativeSeparators(path("local") + "/Vexlo Video downloader/runtime_temp");
        platform::start_console_script(script, work, app);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(QDir::fromNativeSeparators(temp)).isDir(); }, 30000));

        // What CreateProcess makes of a .cmd program: cmd.exe /c "script" args.
        const QString output =
            run(qEnvironmentVariable("COMSPEC", "cmd.exe"),
                QStringLiteral("/c \"\"%1\" %2\"").arg(requests[0].program, requests[0].native_arguments),
                "cd & set & exit\r\n", app);
        QVERIFY2(output.contains("Type yt-dlp [youtube-url] and press Enter."), qPrintable(output));
        QVERIFY2(output.contains(QDir::toNativeSeparators(work) + "\n", Qt::CaseInsensitive),
                 qPrintable(output));
        QCOMPARE(set_value(output, "TEMP").toLower(), temp.toLower());
        QCOMPARE(set_value(output, "TMP").toLower(), temp.toLower());
        QVERIFY2(set_value(output, "PATH")
                     .startsWith(QDir::toNativeSeparators(app + "/engine"), Qt::CaseInsensitive),
                 qPrintable(set_value(output, "PATH")));
    }

    // Without the helper: cmd.exe with the eight links, read by Wine's cmd.exe as written.
    void console_fallback() {
        const QString app = path("app without script");
        const QString engine = path("engine " + AWKWARD);
        QVERIFY(QDir().mkpath(app));
        QVERIFY(QDir().mkpath(engine));
        const QString work = path("work " + AWKWARD);
        QVERIFY(QDir().mkpath(work));
        QList<platform::HandoffRequest> requests;
        platform::set_handoff_recorder([&](const platform::HandoffRequest& r) { requests << r; });
        YtDlpController controller(app, engine, std::make_shared<EventQueue>());
        controller.open_console(work);
        platform::start_hint_console(work);
        platform::set_handoff_recorder({});
        QCOMPARE(requests.size(), 2);

        const QString output = run(requests[0].program, requests[0].native_arguments, "cd & set & exit\r\n",
                                   requests[0].working_directory, *requests[0].environment);
        QVERIFY2(output.contains("Type yt-dlp [youtube-url] and press Enter."), qPrintable(output));
        QVERIFY2(output.contains(QDir::toNativeSeparators(work) + "\n", Qt::CaseInsensitive),
                 qPrintable(output));
        QCOMPARE(set_value(output, "TEMP").toLower(),
                 QDir::toNativeSeparators(controller.runtime_temp).toLower());
        QVERIFY2(set_value(output, "PATH").startsWith(QDir::toNativeSeparators(engine), Qt::CaseInsensitive),
                 qPrintable(set_value(output, "PATH")));
        QVERIFY(QFileInfo(controller.runtime_temp).isDir());

        const QString hint = run(requests[1].program, requests[1].native_arguments, "cd & exit\r\n",
                                 requests[1].working_directory);
        QVERIFY2(hint.contains("Type yt-dlp [youtube-url] and press Enter."), qPrintable(hint));
        QVERIFY2(hint.contains(QDir::toNativeSeparators(work) + "\n", Qt::CaseInsensitive), qPrintable(hint));

        // For real, detached: the chain's second link makes the (new) runtime temp folder.
        const QString fresh_temp = path("fresh temp " + AWKWARD);
        platform::start_console(work, fresh_temp, engine);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(fresh_temp).isDir(); }, 30000));
    }

    // The engine's children through the controller: preview, download with progress, the file's
    // inspection, a failure's message, cancel, the player.
    void engine_children() {
        const QString engine = standin_engine();
        auto queue = std::make_shared<EventQueue>();
        YtDlpController controller(dir_->path(), engine, queue);

        controller.fetch_metadata_async("https://www.youtube.com/watch?v=StandIn0001");
        QList<EngineEvent> events = take_until_final(*queue);
        QVERIFY(!events.isEmpty());
        QCOMPARE(events.last().type(), QString("metadata"));
        QCOMPARE(events.last().payload().title, QString("Stand-in clip"));
        QCOMPARE(events.last().payload().video_id, QString("StandIn0001"));

        controller.fetch_metadata_async("https://www.youtube.com/watch?v=unavailable");
        events = take_until_final(*queue);
        QCOMPARE(events.last().type(), QString("error"));
        QVERIFY2(events.last().message().contains("Video unavailable"), qPrintable(events.last().message()));

        const QString downloads = path("downloads " + AWKWARD);
        QVERIFY(QDir().mkpath(downloads));
        DownloadRequest request{"https://www.youtube.com/watch?v=StandIn0001",
                                downloads,
                                "MP4 Video",
                                "720p",
                                "1250K",
                                QString(),
                                {},
                                {},
                                {}};
        controller.start_download_async(request);
        events = take_until_final(*queue);
        QCOMPARE(events.last().type(), QString("complete"));
        int progress = 0;
        for (const EngineEvent& event : events)
            progress += event.type() == "progress";
        QCOMPARE(progress, 10);
        const QString saved = events.last().file_path();
        QCOMPARE(QFileInfo(saved).fileName(), QString("Stand-in clip [StandIn0001].mp4"));
        QVERIFY(QFileInfo(saved).isFile());
        QCOMPARE(events.last().media_info().resolution, QString("720p"));
        QCOMPARE(events.last().media_info().duration_text, QString("2:05"));
        // yt-dlp got its choices as arguments, the link last behind "--".
        const QString log = QString::fromLocal8Bit(read_all(path("standin.log")));
        QVERIFY2(log.contains("--limit-rate\n1250K\n"), qPrintable(log));
        QVERIFY2(log.contains("--\nhttps://www.youtube.com/watch?v=StandIn0001\n"), qPrintable(log));

        // Cancel: yt-dlp and the process it started end, its partial file goes. (Into a folder of
        // its own: the file of the same name saved above would make this download a skip.)
        request.url = "https://www.youtube.com/watch?v=slow";
        request.destination = QDir(downloads).filePath("slow");
        auto job = controller.start_download_async(request);
        const QString pid_file = QDir(request.destination).filePath("Stand-in clip [StandIn0001].child-pid");
        const QString partial = QDir(request.destination).filePath("Stand-in clip [StandIn0001].mp4.part");
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(pid_file); }, 20000));
        const qint64 grandchild = read_all(pid_file).trimmed().toLongLong();
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(partial); }, 20000));
        const auto outcome = YtDlpController::cancel_download(job, std::chrono::milliseconds(15000));
        QVERIFY(outcome.done);
        QVERIFY2(outcome.removed.join('|').contains(".mp4.part"), qPrintable(outcome.removed.join('|')));
        QVERIFY(!QFileInfo::exists(partial));
        QVERIFY(wait_until_gone(grandchild, 10000));

        // The player: ffplay with the file, stopped on request.
        QVERIFY(controller.start_player(saved, "Vexlo Player", 640, 360));
        QVERIFY(controller.player_running());
        // The stand-in logs its start before it plays; stopped earlier, it would log nothing.
        QVERIFY(QTest::qWaitFor([&] { return read_all(path("standin.log")).contains("[ffplay "); }, 20000));
        controller.stop_player();
        QVERIFY(!controller.player_running());
    }

    // A console control event reaches the handler on the window thread; the program runs on.
    void end_request() {
        bool asked = false;
        QObject context;
        platform::on_end_request(&context, [&asked] { asked = true; });
        if (under_wine())
            QSKIP("Wine delivers no console control events: GenerateConsoleCtrlEvent fails there");
        // The event goes to every process of the console: the test takes a console of its own
        // first, so that ctest, which shares the one it started with, sees nothing.
        FreeConsole();
        QVERIFY(AllocConsole());
        QVERIFY(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
        QVERIFY(QTest::qWaitFor([&] { return asked; }, 10000));
    }
};

QTEST_GUILESS_MAIN(TestWindowsPlatform)
#include "test_windows_platform.moc"
