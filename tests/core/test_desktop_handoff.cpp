#include "fixtures.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

// Folder names that would do harm if they were ever pasted into shell text.
static const QString HOSTILE = QStringLiteral("it's \"quoted\" $(touch pwned) `touch pwned2` ; x");

// Qt Test uses one object for the whole run, so the members carry state from init through the test
// to cleanup.
class TestDesktopHandoff : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Filled through the recorder in the order of the handovers. init empties it, so a size of 1
    // in a test counts that test's requests alone.
    QList<platform::HandoffRequest> requests_;
    // Taken once in initTestCase, before init overwrites the variables for the first time.
    QByteArray saved_path_, saved_terminal_, saved_shell_;
    // qgetenv gives an empty array for an unset variable as well as for an empty one, so the
    // difference has to be kept apart.
    bool had_terminal_ = false;

    // This path and the next depend on dir_, which init replaces, so they must not be kept from
    // one test to another.
    QString bin() const { return dir_->filePath("bin"); }
    QString app_root() const { return dir_->filePath("app"); }

    // Without an argument the engine folder is "engine" in the test folder, which init does not
    // create. Each call builds a new controller with its own event queue.
    std::unique_ptr<YtDlpController> controller(const QString& engine = QString()) {
        return std::make_unique<YtDlpController>(
            app_root(), engine.isEmpty() ? dir_->filePath("engine") : engine, std::make_shared<EventQueue>());
    }

    // The lambda holds `this`, so it must not outlive the test object; cleanup removes it after
    // each test.
    void record() {
        platform::set_handoff_recorder([this](const platform::HandoffRequest& r) { requests_ << r; });
    }

    // A do-nothing program named `name` in the test's search path.
    void provide(const QString& name) { write_script(bin(), name, "#!/bin/sh\nexit 0\n"); }

private slots:
    // `values` lists folder, temp and engine in that order, because the test matches them to the
    // variables by index.
    void windows_console_chain_data() {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("temp");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("values"); // empty: refused
        // Forward slashes come back as backslashes: C:/Users/Ana/Videos becomes
        // C:\Users\Ana\Videos. Spaces are kept as they are.
        QTest::newRow("plain") << "C:/Users/Ana/Videos"
                               << "C:/Users/Ana/AppData/Local/Vexlo Video downloader/runtime_temp"
                               << "C:/Program Files/Vexlo/engine"
                               << QStringList{
                                      "C:\\Users\\Ana\\Videos",
                                      "C:\\Users\\Ana\\AppData\\Local\\Vexlo Video downloader\\runtime_temp",
                                      "C:\\Program Files\\Vexlo\\engine"};
        // Outside quotes, & separates commands in cmd.exe. The name is still accepted, because it
        // travels in a variable that the line expands between double quotes.
        QTest::newRow("ampersand") << "D:\\A & B"
                                   << "T"
                                   << "E" << QStringList{"D:\\A & B", "T", "E"};
        // cmd.exe would expand these in its command line; from a variable they stay as written.
        QTest::newRow("percent") << "D:\\%USERPROFILE%\" & calc & \"%x"
                                 << "T%TEMP%"
                                 << "E" << QStringList{};
        // The same folder without its double quotes is accepted unchanged, so it is the quote and
        // not the percent sign that causes the refusal above. cmd.exe does not expand the result
        // of an expansion again.
        QTest::newRow("percent, no quote")
            << "D:\\%USERPROFILE% & calc & %x"
            << "T%TEMP%"
            << "E" << QStringList{"D:\\%USERPROFILE% & calc & %x", "T%TEMP%", "E"};
        // Once the variable is expanded, a double quote in it would end the quoted text, and the &
        // calc & behind it would be read as commands.
        QTest::newRow("quote in folder") << "D:\\a\" & calc & \""
                                         << "T"
                                         << "E" << QStringList{};
        // The engine folder follows the same rule, as it ends up inside the quoted set "PATH=...".
        QTest::newRow("quote in engine") << "D:\\a"
                                         << "T"
                                         << "E\"x" << QStringList{};
    }
    void windows_console_chain() {
        QFETCH(QString, work);
        QFETCH(QString, temp);
        QFETCH(QString, engine);
        QFETCH(QStringList, values);
        // Both functions must refuse by themselves, so neither depends on the other having been
        // called first.
        if (values.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(EngineError, platform::windows_console_command_line(work, temp, engine));
            QVERIFY_THROWS_EXCEPTION(EngineError, platform::windows_console_environment(work, temp, engine));
            return;
        }
        // The eight links name the folders' variables; no folder text is in the line.
        QCOMPARE(platform::windows_console_command_line(work, temp, engine),
                 QString("/K cd /d \"%VEXLO_CONSOLE_FOLDER%\" && "
                         "(if not exist \"%VEXLO_CONSOLE_TEMP%\" mkdir \"%VEXLO_CONSOLE_TEMP%\") && "
                         "set \"TEMP=%VEXLO_CONSOLE_TEMP%\" && set \"TMP=%VEXLO_CONSOLE_TEMP%\" && "
                         "set \"PATH=%VEXLO_CONSOLE_ENGINE%;%PATH%\" && "
                         "title Vexlo Video downloader Console && "
                         "echo Type yt-dlp [youtube-url] and press Enter. && cmd"));
        // The command line is the same for each accepted row; the folders differ only in these
        // pairs.
        const QList<std::pair<QString, QString>> variables =
            platform::windows_console_environment(work, temp, engine);
        // Checked before the indexed reads below: a mismatch ends the test here instead of reading
        // past the end of the list.
        QCOMPARE(variables.size(), 3);
        QCOMPARE(variables[0], std::make_pair(QString("VEXLO_CONSOLE_FOLDER"), values[0]));
        QCOMPARE(variables[1], std::make_pair(QString("VEXLO_CONSOLE_TEMP"), values[1]));
        QCOMPARE(variables[2], std::make_pair(QString("VEXLO_CONSOLE_ENGINE"), values[2]));
    }

    // Runs once, ahead of the first init, so it still sees the environment the test program was
    // started with.
    void initTestCase() {
        saved_path_ = qgetenv("PATH");
        saved_shell_ = qgetenv("SHELL");
        had_terminal_ = qEnvironmentVariableIsSet("TERMINAL");
        saved_terminal_ = qgetenv("TERMINAL");
    }

    // Runs before each test, and once more for each data row, so rows cannot see each other's
    // files.
    void init() {
        // Replacing the old QTemporaryDir destroys it, which also deletes the folder of the
        // previous test.
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(bin());
        QDir().mkpath(app_root());
        QDir().mkpath(dir_->filePath("media"));
        write_all(dir_->filePath("media/clip.mp4"), "data");
        // Gives the data folder a hostile name too; console_prepares_the_shell checks that it
        // reaches runtime_temp.
        qputenv("LOCALAPPDATA", dir_->filePath("local " + HOSTILE).toUtf8());
        qputenv("PATH", bin().toUtf8()); // only the stand-ins of each test can be found
        // Otherwise the setting of whoever runs the tests would decide which terminal is chosen.
        qunsetenv("TERMINAL");
        requests_.clear();
        record();
    }

    // Qt Test calls this after a failed test as well, so a test that returns early does not leave
    // its search path or recorder to the next one.
    void cleanup() {
        // An empty function switches recording off.
        platform::set_handoff_recorder({});
        qputenv("PATH", saved_path_);
        qputenv("SHELL", saved_shell_);
        // Putting back an empty value would leave TERMINAL set where it was not set before.
        if (had_terminal_)
            qputenv("TERMINAL", saved_terminal_);
        else
            qunsetenv("TERMINAL");
    }

    // Qt Test calls the data function before init makes the row's folder, so the paths hold a
    // placeholder that the test fills in later.
    void open_file_and_folder_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path");   // "@" stands for the test folder
        QTest::addColumn<QString>("opened"); // empty: nothing opened

        QTest::newRow("file") << "file"
                              << "@/media/clip.mp4"
                              << "@/media/clip.mp4";
        // Empty text is no failure: nothing is opened and nothing is thrown. The same holds for a
        // file that is gone.
        QTest::newRow("file, empty text") << "file"
                                          << ""
                                          << "";
        QTest::newRow("file, deleted") << "file"
                                       << "@/media/gone.mp4"
                                       << "";
        QTest::newRow("folder of a file") << "folder"
                                          << "@/media/clip.mp4"
                                          << "@/media";
        QTest::newRow("folder itself, not its parent") << "folder"
                                                       << "@/media"
                                                       << "@/media";
        // When the file is gone its folder is still opened, as long as that exists.
        QTest::newRow("folder of a deleted file") << "folder"
                                                  << "@/media/gone.mp4"
                                                  << "@/media";
        // The search stops at the direct parent: the test folder above "nowhere" exists, yet it is
        // not opened.
        QTest::newRow("folder gone as well") << "folder"
                                             << "@/nowhere/gone.mp4"
                                             << "";
        QTest::newRow("folder, empty text") << "folder"
                                            << ""
                                            << "";
        // A bare name has no folder part, so its parent is the current folder of the process.
        QTest::newRow("folder of a bare relative name") << "folder"
                                                        << "no-such-file.mp4" << QDir::currentPath();
    }

    void open_file_and_folder() {
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(QString, opened);
        path.replace("@", dir_->path());
        opened.replace("@", dir_->path());
        // Without this opener the calls below would throw, as the next test shows.
        provide("xdg-open");
        auto engine = controller();
        if (operation == "file")
            engine->open_file(path);
        else
            engine->open_folder(path);
        if (opened.isEmpty()) {
            QCOMPARE(requests_.size(), 0);
            return;
        }
        QCOMPARE(requests_.size(), 1);
        QCOMPARE(requests_[0].open_path, opened);
        // The program is handed over with its full path, found through the search path, and not as
        // a bare name.
        QCOMPARE(requests_[0].program, QDir(bin()).filePath("xdg-open"));
        QCOMPARE(requests_[0].arguments, QStringList{QFileInfo(opened).absoluteFilePath()});
    }

    // Nothing is provided here, so bin() is empty and an opener installed on the machine cannot be
    // found either.
    void opening_without_an_opener_is_a_clear_failure() {
        try {
            controller()->open_file(dir_->filePath("media/clip.mp4"));
            QFAIL("no failure raised");
        } catch (const EngineError& e) {
            // The message has to name the missing program, so that the user knows what to install.
            QVERIFY2(QString(e.what()).contains("xdg-open"), e.what());
        }
        QCOMPARE(requests_.size(), 0);
    }

    // `prefix` holds the arguments that a terminal takes before the command it should run. The
    // rows also fix the order in which terminals are tried.
    void terminal_choice_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("terminal_variable"); // "@" stands for the search-path folder
        QTest::addColumn<QString>("chosen");            // empty: a failure is expected
        QTest::addColumn<QStringList>("prefix");

        QTest::newRow("none") << QStringList{} << ""
                              << "" << QStringList{};
        // All three are installed and TERMINAL names one of them, yet x-terminal-emulator goes
        // first.
        QTest::newRow("debian alternative first")
            << QStringList{"x-terminal-emulator", "xterm", "mine"} << "mine"
            << "x-terminal-emulator" << QStringList{"-e"};
        QTest::newRow("TERMINAL by name") << QStringList{"mine", "xterm"} << "mine"
                                          << "mine" << QStringList{"-e"};
        QTest::newRow("TERMINAL by path") << QStringList{"mine"} << "@/mine"
                                          << "mine" << QStringList{"-e"};
        // A TERMINAL that cannot be found is passed over without a failure, and the search goes on
        // to xterm.
        QTest::newRow("TERMINAL not installed") << QStringList{"xterm"} << "missing"
                                                << "xterm" << QStringList{"-e"};
        QTest::newRow("gnome-terminal") << QStringList{"gnome-terminal", "xterm"} << ""
                                        << "gnome-terminal" << QStringList{"--"};
        QTest::newRow("xfce4-terminal") << QStringList{"xfce4-terminal"} << ""
                                        << "xfce4-terminal" << QStringList{"-x"};
        // This one takes the command directly, so /bin/sh is expected as its first argument.
        QTest::newRow("kitty") << QStringList{"kitty"} << ""
                               << "kitty" << QStringList{};
    }

    void terminal_choice() {
        QFETCH(QStringList, installed);
        QFETCH(QString, terminal_variable);
        QFETCH(QString, chosen);
        QFETCH(QStringList, prefix);
        for (const QString& name : installed)
            provide(name);
        if (!terminal_variable.isEmpty())
            qputenv("TERMINAL", terminal_variable.replace("@", bin()).toUtf8());
        const QString work = dir_->filePath("media");
        try {
            controller()->open_console(work);
            // Reached only if open_console did not throw, so a row that expects a failure fails
            // here.
            QVERIFY2(!chosen.isEmpty(), "a console was started without a terminal emulator");
        } catch (const EngineError& e) {
            // The reverse check: a row that names a terminal fails with the text of the error.
            QVERIFY2(chosen.isEmpty(), e.what());
            QVERIFY2(QString(e.what()).contains("No terminal emulator was found"), e.what());
            QVERIFY2(QString(e.what()).contains("TERMINAL"), e.what());
            QCOMPARE(requests_.size(), 0);
            return;
        }
        QCOMPARE(requests_.size(), 1);
        QCOMPARE(requests_[0].program, QDir(bin()).filePath(chosen));
        QCOMPARE(requests_[0].arguments.mid(0, prefix.size()), prefix);
        // With the prefix {"-e"} this is argument 1, with an empty prefix argument 0. value()
        // gives an empty string past the end, so a short list fails the comparison.
        QCOMPARE(requests_[0].arguments.value(prefix.size()), QString("/bin/sh"));
    }

    // If the helper script exists in the app folder, the terminal runs it instead of /bin/sh, with
    // the work folder as its one argument.
    void the_helper_script_is_started_alone() {
        provide("xterm");
        const QString script = QDir(app_root()).filePath("Open Vexlo Console.sh");
        write_script(app_root(), "Open Vexlo Console.sh", "#!/bin/sh\nexit 0\n");
        // The folder does not exist and is still handed on: the request starts in the app folder,
        // and the name goes to the script as one whole argument.
        const QString work = dir_->filePath("not created " + HOSTILE);
        controller()->open_console(work);
        QCOMPARE(requests_.size(), 1);
        QCOMPARE(requests_[0].program, QDir(bin()).filePath("xterm"));
        QCOMPARE(requests_[0].arguments, (QStringList{"-e", script, work}));
        QCOMPARE(requests_[0].working_directory, app_root());
        QVERIFY(!requests_[0].environment.has_value()); // the program's own environment
    }

    // The console really runs, through a stand-in terminal and a stand-in user shell that write
    // down what they were given. Hostile folder names must arrive intact and never run.
    void console_prepares_the_shell_data() {
        QTest::addColumn<QString>("work_name");
        QTest::addColumn<QString>("engine_name");
        QTest::newRow("plain") << "downloads"
                               << "engine";
        QTest::newRow("spaces") << "My Videos"
                                << "engine folder";
        // HOSTILE has no slash, so each of these is a single folder name that mkpath can create.
        QTest::newRow("quotes and substitutions") << HOSTILE << "engine " + HOSTILE;
    }

    // Opens the console twice: first recorded, to look at the request, then for real, to look at
    // what the shell received.
    void console_prepares_the_shell() {
        QFETCH(QString, work_name);
        QFETCH(QString, engine_name);
        const QString work = dir_->filePath(work_name);
        const QString engine_dir = dir_->filePath(engine_name);
        QDir().mkpath(work);
        QDir().mkpath(engine_dir);
        const QString out = dir_->filePath("shell-report");
        // Drops a leading -e, then becomes the given command and sends its output to a .tty file.
        write_script(bin(), "x-terminal-emulator",
                     "#!/bin/sh\n[ \"$1\" = \"-e\" ] && shift\nexec \"$@\" > \"$VEXLO_TEST_OUT.tty\" 2>&1\n");
        write_script(
            bin(), "fake-shell",
            "#!/bin/sh\n{ pwd; printf '%s\\n' \"$TEMP\" \"$TMP\" \"$PATH\"; } > \"$VEXLO_TEST_OUT.part\"\n"
            "/bin/mv \"$VEXLO_TEST_OUT.part\" \"$VEXLO_TEST_OUT\"\n");
        // The console ends in the user's own shell, which is taken from SHELL.
        qputenv("SHELL", QDir(bin()).filePath("fake-shell").toUtf8());
        qputenv("VEXLO_TEST_OUT", out.toUtf8());
        auto engine = controller(engine_dir);
        QVERIFY(engine->runtime_temp.contains(HOSTILE)); // the data folder has a hostile name too

        // What is handed over: no path appears in any argument, so none can be read as shell text.
        engine->open_console(work);
        QCOMPARE(requests_.size(), 1);
        const platform::HandoffRequest request = requests_[0];
        QCOMPARE(request.working_directory, work);
        for (const QString& argument : request.arguments) {
            QVERIFY2(!argument.contains(work) && !argument.contains(engine_dir) &&
                         !argument.contains(engine->runtime_temp),
                     qPrintable(argument));
        }
        // Must come before the reads below, as an empty optional may not be dereferenced.
        QVERIFY(request.environment.has_value());
        QCOMPARE(request.environment->value("TEMP"), engine->runtime_temp);
        QCOMPARE(request.environment->value("TMP"), engine->runtime_temp);
        // The engine folder comes first, so its programs win over others of the same name.
        QCOMPARE(request.environment->value("PATH"), engine_dir + ":" + bin());
        // Neither init nor this test creates the folder, so it has to be there as a result of
        // open_console.
        QVERIFY(QFileInfo(engine->runtime_temp).isDir());

        // And carried out for real.
        platform::set_handoff_recorder({});
        engine->open_console(work);
        // The terminal is a process of its own, so the report is awaited, for 10 seconds at most.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(out); }, 10000));
        const QStringList report = QString::fromUtf8(read_all(out)).split('\n');
        // The shell reports its folder with symbolic links resolved, so the expected path is
        // resolved as well.
        QCOMPARE(report.value(0), QFileInfo(work).canonicalFilePath());
        QCOMPARE(report.value(1), engine->runtime_temp);
        QCOMPARE(report.value(2), engine->runtime_temp);
        QCOMPARE(report.value(3), engine_dir + ":" + bin());
        const QByteArray tty = read_all(out + ".tty");
        // ESC ]0; up to BEL is the escape sequence that sets a terminal window's title.
        QVERIFY2(tty.contains("\033]0;Vexlo Video downloader Console\007"), tty.constData());
        QVERIFY2(tty.contains("Type yt-dlp [youtube-url] and press Enter.\n"), tty.constData());
        // The file names in HOSTILE are relative, so the work folder, the test folder and the app
        // folder are all searched.
        const QStringList planted = QDir(work).entryList({"pwned*"}) +
                                    QDir(dir_->path()).entryList({"pwned*"}) +
                                    QDir(app_root()).entryList({"pwned*"});
        QCOMPARE(planted, QStringList());
        qunsetenv("VEXLO_TEST_OUT");
    }

    // A terminal is installed here, so this is not the "none found" case: the start itself fails
    // on the missing working directory, and the caller must get that as an EngineError that names
    // the terminal.
    void console_in_a_missing_folder_fails_to_the_caller() {
        platform::set_handoff_recorder({});
        write_script(bin(), "x-terminal-emulator", "#!/bin/sh\nexit 0\n");
        try {
            controller()->open_console(dir_->filePath("does not exist"));
            QFAIL("no failure raised");
        } catch (const EngineError& e) {
            QVERIFY2(QString(e.what()).contains("x-terminal-emulator"), e.what());
        }
    }
};

// Provides a main with a QCoreApplication, so no display is needed. The .moc include must follow
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDesktopHandoff)
#include "test_desktop_handoff.moc"
