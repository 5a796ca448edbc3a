/*
 * Drives the launcher window as a user would and checks what it asks the system to start or open,
 * what it displays, and which files and folders it leaves behind. Each test gets a fresh temporary
 * folder and an environment pointing into it, then builds a StartupApp and presses its buttons. A
 * recorder collects the handoff requests and a scripted dialog object collects the message boxes,
 * so table rows can state the outcome as plain text with "@" standing for the temporary folder.
 * The console test removes the recorder and follows a real chain of processes through the files
 * they write. Settings, scripts and variables are put in place before the window is built.
 */
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/core/constants.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/launcher/startup_app.h"
#include "vexlo/launcher/wrapped_label.h"

#include <QAccessible>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Serves two checks: it is one argument in the expected fall-back command, and it must appear in
// what the terminal printed in the console test.
const QString HINT = QStringLiteral("Type yt-dlp [youtube-url] and press Enter.");

// A button of `window` found through the accessibility interface by its role and name.
QAccessibleInterface* accessible_button(QWidget* window, const QString& name) {
    // Breadth-first walk with the list as a queue: items are taken from the front and their
    // children added at the back, so of two matches the one nearer the window is returned. No
    // match gives nullptr.
    QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(window)};
    while (!pending.isEmpty()) {
        QAccessibleInterface* item = pending.takeFirst();
        // The interface of the window or of a child may be null, so entries are tested when taken
        // out and not when added.
        if (!item)
            continue;
        if (item->role() == QAccessible::Button && item->text(QAccessible::Name) == name)
            return item;
        for (int i = 0; i < item->childCount(); ++i)
            pending << item->child(i);
    }
    return nullptr;
}

// True once the button has really clicked; false when it is not found, offers no actions, or does
// not click within five seconds. Callers wrap it in QVERIFY, so each of these fails the test.
bool press(QWidget* window, const QString& name) {
    QAccessibleInterface* button = accessible_button(window, name);
    if (!button || !button->actionInterface())
        return false;
    // A button pressed this way clicks a moment later, as if animated.
    QSignalSpy clicked(button->object(), SIGNAL(clicked(bool)));
    // The spy is connected before the action starts. wait() runs the event loop and counts signals
    // that arrive during the wait, which works because this press delivers its click later.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return clicked.wait(5000);
}

// Every file (not folder) under `folder`.
QStringList files_under(const QString& folder) {
    QStringList files;
    // Hidden and system entries are included, so a dot file left behind also shows up in tests
    // that expect an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Flattens a request into one line that a table row can spell out. An open request shows just its
// path; a program shows its folder and its arguments joined by " | ". With no arguments the text
// still ends in " : ", as the "Start downloader" rows expect.
QString describe(const platform::HandoffRequest& request) {
    if (!request.open_path.isEmpty())
        return QStringLiteral("open ") + request.open_path;
    return request.program + QStringLiteral(" in ") + request.working_directory + QStringLiteral(" : ") +
           request.arguments.join(QStringLiteral(" | "));
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and again for each row of a
// table. A slot ending in _data fills the table for the slot of the same name, so rows share no
// folder, requests or dialogs.
class TestLauncher : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Shared with the window made by launcher(), so a test can read the recorded calls while that
    // window is alive.
    std::shared_ptr<ScriptedDialogs> dialogs_;
    // Appended to by the recorder that init() installs, in the order the requests were made.
    QList<platform::HandoffRequest> requests_;
    // The values from before the test, which cleanup() puts back.
    QMap<QByteArray, QByteArray> saved_env_;

    QString path(const QString& relative) const { return dir_->filePath(relative); }
    QString app_root() const { return path("app folder"); }
    QString program_dir() const { return path("build"); }
    QString local() const { return path("local"); }
    QString data_root() const { return local() + "/Vexlo Video downloader"; }
    // Takes its text by value because replace() changes it in place. With a temporary folder of
    // /tmp/x, "@/videos" becomes "/tmp/x/videos"; text without "@" comes back unchanged.
    QString at(QString text) const { return text.replace('@', dir_->path()); }

    // An empty root means app_root(). The window is shown at once but may not be on screen yet, so
    // tests that measure it wait for exposure first.
    std::unique_ptr<StartupApp> launcher(const QString& root = QString()) {
        auto window = std::make_unique<StartupApp>(
            StartupOptions{root.isEmpty() ? app_root() : root, program_dir(), dialogs_});
        window->show();
        return window;
    }

    // Runs before any launcher exists, so it has to make the data folder itself. The settings file
    // then holds this one key and nothing else.
    void save_download_folder(const QString& folder) {
        QDir().mkpath(data_root());
        write_all(data_root() + "/settings.json",
                  QJsonDocument(QJsonObject{{"download_path", folder}}).toJson());
    }

    void set_env(const char* name, const QByteArray& value) {
        // Keeps the first value seen. init() sets PATH and actions() may set it again; saving on
        // the second call would make cleanup() restore the test's own path.
        if (!saved_env_.contains(name))
            saved_env_.insert(name, qgetenv(name));
        qputenv(name, value);
    }

    // A folder this process cannot write: a read-only one, or a read-only mount when running as
    // root (which writes anywhere else). Empty when there is none.
    QString unwritable_folder() {
        const QString folder = path("read-only app");
        QDir().mkpath(folder);
        // Leaves read and enter rights but no write right. cleanup() gives the write right back.
        QFile::setPermissions(folder,
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
        // Asks for the effect instead of relying on the permission bits, since root can write here
        // in spite of them.
        if (!QFileInfo(folder).isWritable())
            return folder;
        for (const QString& mount : {QStringLiteral("/proc/sys"), QStringLiteral("/sys/fs/cgroup")}) {
            if (QFileInfo(mount).isDir() && !QFileInfo(mount).isWritable())
                return mount;
        }
        return QString();
    }

private slots:
    // The temporary folder comes first because path() and all helpers built on it use dir_. The
    // local() folder is deliberately absent from the list below: the first-start test needs it
    // missing.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        for (const QString& folder : {app_root(), program_dir(), path("bin"), path("home")})
            QDir().mkpath(folder);
        set_env("LOCALAPPDATA", local().toUtf8());
        set_env("HOME", path("home").toUtf8());
        set_env("XDG_CONFIG_HOME", path("config").toUtf8());
        // The test's bin folder leads, so the two stubs written below are found before system
        // programs of the same name. The system folders stay for the tools that scripts call.
        set_env("PATH", (path("bin") + ":/usr/bin:/bin").toUtf8());
        set_env("SHELL", "/bin/sh");
        set_env("TERMINAL", "");
        write_script(path("bin"), "x-terminal-emulator", "#!/bin/sh\nexit 0\n");
        write_script(path("bin"), "xdg-open", "#!/bin/sh\nexit 0\n");
        dialogs_ = std::make_shared<ScriptedDialogs>();
        requests_.clear();
        // The recorder captures this object and appends to requests_, so it must not outlive the
        // test; cleanup() takes it away.
        platform::set_handoff_recorder([this](const platform::HandoffRequest& r) { requests_ << r; });
    }

    void cleanup() {
        platform::set_handoff_recorder({});
        for (auto it = saved_env_.cbegin(); it != saved_env_.cend(); ++it)
            qputenv(it.key().constData(), it.value());
        saved_env_.clear();
        // path() needs dir_, so this has to run before the reset. In tests that never made the
        // folder the call simply fails, and its result is ignored.
        QFile::setPermissions(path("read-only app"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        dir_.reset();
    }

    void first_start_makes_the_data_folder_and_writes_no_file() {
        QVERIFY(!QFileInfo::exists(local()));
        auto window = launcher();
        QVERIFY(QFileInfo(data_root()).isDir());
        QVERIFY(QFileInfo(data_root() + "/thumb_cache").isDir());
        // files_under() lists files and not folders, so the folders checked above do not count
        // against this.
        QCOMPARE(files_under(local()), QStringList());
        QCOMPARE(files_under(app_root()), QStringList());
    }

    void window_shows_this_systems_names() {
        auto window = launcher();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->windowTitle(), QString("Vexlo Launcher"));
        QVERIFY(window->intro_label->text().startsWith("This is the easy startup app. "));
        QStringList values;
        for (auto* label : window->findChild<QWidget*>("info_card")->findChildren<WrappedLabel*>())
            values << label->text();
        // Compares the card's labels by text and by order. The console script's name is expected
        // although init() puts no such file in the application folder.
        QCOMPARE(values, (QStringList{"Vexlo Video downloader", "Open Vexlo Console.sh", app_root()}));
        QCOMPARE(window->status_label->text(), QString("Launcher ready."));
        for (const char* name : {"Start downloader", "Open CLI", "Open downloads"})
            QVERIFY2(accessible_button(window.get(), name), qPrintable(name));
    }

    // Each row is one situation and its whole outcome. Paths in files are relative and go through
    // path(); saved_folder and handed_off carry "@" and go through at().
    void actions_data() {
        QTest::addColumn<QStringList>("files");    // made under the test folder ("@")
        QTest::addColumn<QString>("saved_folder"); // empty: no settings file
        QTest::addColumn<bool>("terminal");        // a terminal emulator can be found
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QStringList>("handed_off");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error"); // start of the error box's text; empty: none

        // Only %1 is filled by arg(); the %s meant for printf is no place marker and survives.
        // After -c and its command, sh takes "vexlo-console" as $0, the hint as $1 and the shell
        // as $2, so the hint is printed and the shell then replaces the process.
        const QString hint_console = "@/bin/x-terminal-emulator in %1 : -e | /bin/sh | -c | "
                                     "printf '%s\\n' \"$1\"; exec \"$2\" | vexlo-console | " +
                                     HINT + " | /bin/sh";
        QTest::newRow("no settings: downloads open the app folder")
            << QStringList() << "" << true << "Open downloads" << 1 << QStringList{"open @/app folder"}
            << "Download folder opened."
            << "";
        QTest::newRow("no settings: fall-back console in the app folder")
            << QStringList() << "" << true << "Open CLI" << 1 << QStringList{hint_console.arg("@/app folder")}
            << "Fallback CLI window opened."
            << "";
        // With the script present the terminal starts in the application folder, and the saved
        // folder travels as the script's last argument. The fall-back rows instead start the
        // terminal in the target folder itself.
        QTest::newRow("console script present")
            << QStringList{"app folder/Open Vexlo Console.sh"} << "@/videos" << true << "Open CLI" << 1
            << QStringList{"@/bin/x-terminal-emulator in @/app folder : -e | /bin/sh | "
                           "@/app folder/Open Vexlo Console.sh | @/videos"}
            << "CLI window opened."
            << "";
        QTest::newRow("console script absent: saved folder")
            << QStringList() << "@/videos" << true << "Open CLI" << 1
            << QStringList{hint_console.arg("@/videos")} << "Fallback CLI window opened."
            << "";
        QTest::newRow("no terminal: an error box, status unchanged")
            << QStringList() << "" << false << "Open CLI" << 1 << QStringList() << "Launcher ready."
            << "No terminal emulator was found to open the console.";
        QTest::newRow("saved folder deleted: made again and opened")
            << QStringList() << "@/gone/deeper" << true << "Open downloads" << 1
            << QStringList{"open @/gone/deeper"} << "Download folder opened."
            << "";
        QTest::newRow("main program missing")
            << QStringList() << "" << true << "Start downloader" << 1 << QStringList() << "Launcher ready."
            << "Could not find Vexlo Video downloader.";
        // Both requests must be there: a second press starts a second program and is not swallowed
        // because the first was started.
        QTest::newRow("main program present: two presses, two programs")
            << QStringList{"app folder/Vexlo Video downloader"} << "" << true << "Start downloader" << 2
            << QStringList{"@/app folder/Vexlo Video downloader in @/app folder : ",
                           "@/app folder/Vexlo Video downloader in @/app folder : "}
            << "Main downloader started."
            << "";
        // The program comes from the build folder but still runs in the application folder. What
        // sets this row apart from "main program missing" is src/main.cpp together with the built
        // copy; the next row shows that sources alone end in the same error.
        QTest::newRow("development run: the copy built beside the launcher")
            << QStringList{"app folder/src/main.cpp", "build/Vexlo Video downloader"} << "" << true
            << "Start downloader" << 1 << QStringList{"@/build/Vexlo Video downloader in @/app folder : "}
            << "Main downloader started from source."
            << "";
        QTest::newRow("sources without a built copy")
            << QStringList{"app folder/src/main.cpp"} << "" << true << "Start downloader" << 1
            << QStringList() << "Launcher ready."
            << "Could not find Vexlo Video downloader.";
    }
    void actions() {
        QFETCH(QStringList, files);
        QFETCH(QString, saved_folder);
        QFETCH(bool, terminal);
        QFETCH(QString, button);
        QFETCH(int, presses);
        QFETCH(QStringList, handed_off);
        QFETCH(QString, status);
        QFETCH(QString, error);

        for (const QString& file : files) {
            QDir().mkpath(QFileInfo(path(file)).path());
            write_all(path(file), "stand-in");
        }
        if (!saved_folder.isEmpty())
            save_download_folder(at(saved_folder));
        // Removing the stub is not enough, because the PATH from init() also reaches the system
        // folders, where a real terminal could be found. TERMINAL is already empty.
        if (!terminal) { // only the test's own programs can be found
            QFile::remove(path("bin/x-terminal-emulator"));
            set_env("PATH", path("bin").toUtf8());
        }
        auto window = launcher();
        for (int i = 0; i < presses; ++i) {
            // The first press uses the accessibility interface and the second the keyboard, so a
            // row with two presses covers both ways.
            if (i % 2 == 0) {
                QVERIFY(press(window.get(), button));
            } else { // by keyboard
                QPushButton* target = nullptr;
                for (auto* candidate : window->findChildren<QPushButton*>())
                    if (candidate->text() == button)
                        target = candidate;
                QVERIFY(target);
                target->setFocus();
                QTest::keyClick(target, Qt::Key_Space);
            }
        }
        QStringList described;
        for (const auto& request : requests_)
            described << describe(request);
        for (QString& expected : handed_off)
            expected = at(expected);
        // Compares the count and the order as well, so an error row with an empty list also proves
        // that nothing was handed off.
        QCOMPARE(described, handed_off);
        for (const auto& request : requests_) {
            QVERIFY(!request.environment); // the launcher hands on its own environment
            // For the row whose saved folder does not exist beforehand, this shows that it was
            // made and not merely named in the request.
            if (!request.open_path.isEmpty())
                QVERIFY(QFileInfo(request.open_path).isDir());
        }
        QCOMPARE(window->status_label->text(), status);
        if (error.isEmpty()) {
            QCOMPARE(dialogs_->calls.size(), 0);
        } else {
            // One box per press, no more and no fewer.
            QCOMPARE(dialogs_->calls.size(), presses);
            QCOMPARE(dialogs_->calls.first().kind, QString("error"));
            QCOMPARE(dialogs_->calls.first().title, QString("Vexlo Launcher"));
            QVERIFY2(dialogs_->calls.first().text.startsWith(error),
                     qPrintable(dialogs_->calls.first().text));
        }
    }

    // The default download folder: the user's download folder for an installed copy (the folder
    // holds the installer's uninstaller, or cannot be written, as under /opt), the application
    // folder for a development tree and a copy unpacked by hand. A saved folder wins.
    void default_download_folder_data() {
        QTest::addColumn<QString>("kind"); // the application folder: plain, read-only, installed, tree
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("expected"); // "app": the application folder
        QTest::newRow("writable app folder") << "plain"
                                             << ""
                                             << "app";
        QTest::newRow("read-only app folder") << "read-only"
                                              << ""
                                              << "@/home/Downloads";
        QTest::newRow("installed app folder") << "installed"
                                              << ""
                                              << "@/home/Downloads";
        // Holds both the uninstaller and the source tree's marks, and the tree wins: the
        // application folder is expected, not the user's download folder.
        QTest::newRow("installed development tree") << "tree"
                                                    << ""
                                                    << "app";
        QTest::newRow("read-only app folder, saved choice") << "read-only"
                                                            << "@/mine"
                                                            << "@/mine";
        QTest::newRow("installed app folder, saved choice") << "installed"
                                                            << "@/mine"
                                                            << "@/mine";
        QTest::newRow("writable app folder, saved choice") << "plain"
                                                           << "@/mine"
                                                           << "@/mine";
    }
    void default_download_folder() {
        QFETCH(QString, kind);
        QFETCH(QString, saved);
        QFETCH(QString, expected);
        const QString root = kind == "read-only" ? unwritable_folder() : app_root();
        // Reached for the "read-only" kind when neither the made folder nor a system mount refuses
        // writing, so the row is skipped instead of failing.
        if (root.isEmpty())
            QSKIP("No folder here is read-only for this user.");
        // The file is empty; its name is what marks the copy as installed. The "tree" kind gets it
        // too, so that both marks compete.
        if (kind == "installed" || kind == "tree")
            write_all(QDir(root).filePath(platform::program_file_name(UNINSTALLER_EXE_NAME)), "");
        if (kind == "tree") {
            QVERIFY(QDir(root).mkpath("src/vexlo"));
            write_all(QDir(root).filePath("CMakePresets.json"), "{}");
        }
        if (!saved.isEmpty())
            save_download_folder(at(saved));
        const QString folder = expected == "app" ? root : at(expected);

        auto window = launcher(root);
        QCOMPARE(window->download_folder(), folder);
        QCOMPARE(window->download_folder_label->text(), folder);
        QVERIFY(press(window.get(), "Open downloads"));
        // value(0) yields a default request when nothing was recorded, so the comparison fails
        // with readable text instead of reading past the end of the list.
        QCOMPARE(describe(requests_.value(0)), "open " + folder);

        // The main window starts from the settings as the store loads them with this default
        // (its download box shows them: test_main_window_layout).
        QCOMPARE(AppStorage(APP_NAME, root).load_settings(default_download_path(root)).download_path, folder);
    }

    // The folder's name is 43 characters repeated four times, 172 in a row with no space to break
    // at, so the label has to break inside the name.
    void long_folder_wraps_in_its_block() {
        const QString folder =
            at("@/" + QString("a_very_long_folder_name_without_any_spaces_").repeated(4) + "/videos");
        save_download_folder(folder);
        auto window = launcher();
        // Line counts and heights mean something only after the layout has run, hence the wait
        // before measuring.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        WrappedLabel* label = window->download_folder_label;
        QCOMPARE(label->text(), folder);
        QVERIFY2(label->line_count() >= 3, qPrintable(QString::number(label->line_count())));
        QVERIFY2(label->widest_line() <= 190, qPrintable(QString::number(label->widest_line())));
        QVERIFY2(
            label->height() >= label->heightForWidth(label->width()),
            qPrintable(QString("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        QWidget* block = window->findChild<QWidget*>("download_folder_block");
        // Moves the label's rectangle into the block's coordinates; all of it must lie inside, so
        // no wrapped line is cut off at the edge.
        QVERIFY(block->rect().contains(QRect(label->mapTo(block, QPoint(0, 0)), label->size())));
        // The text grows the window taller, never wider.
        QVERIFY(window->width() <= 780);
    }

    // The whole console road with a stand-in terminal: the launcher (or the user) starts the
    // terminal, the terminal runs the helper script or the fall-back, and the shell they end in
    // records where it runs and what it was given. Folder names that would run something if they
    // were ever pasted into shell text must run nothing.
    void console_opens_in_the_folder_and_runs_nothing_from_its_name_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("road"); // "script", "fallback", "script without a terminal"
        const QStringList names{"with spaces", "it's \"quoted\"", "$(touch pwned)",
                                "`touch pwned`; touch pwned", "-leading dash"};
        // Three roads times five names give fifteen rows. path() makes each name the last part of
        // an absolute path.
        for (const char* road : {"script", "fallback", "script without a terminal"})
            for (const QString& name : names)
                QTest::addRow("%s: %s", qPrintable(road), qPrintable(name)) << name << road;
    }
    void console_opens_in_the_folder_and_runs_nothing_from_its_name() {
        QFETCH(QString, folder);
        QFETCH(QString, road);
        // Undoes what init() installed, because this test needs the programs to run for real.
        platform::set_handoff_recorder({});
        const QString terminal = QCoreApplication::applicationDirPath() + "/programs/fake_terminal";
        QVERIFY2(QFileInfo(terminal).isExecutable(), qPrintable(terminal));
        // QFile::link() does not replace an existing file, so the stub from init() has to go
        // first.
        QFile::remove(path("bin/x-terminal-emulator"));
        QVERIFY(QFile::link(terminal, path("bin/x-terminal-emulator")));
        const QString record = path("terminal.json");
        set_env("VEXLO_FAKE_TERMINAL_RECORD", record.toUtf8());
        set_env("VEXLO_FAKE_SHELL_RECORD", path("shell.txt").toUtf8());
        // A recognisable outer value: the fall-back must pass it on untouched, while the script
        // must replace it with its own folder.
        set_env("TEMP", "/outer-temp");
        set_env("TMP", "/outer-temp");
        // Stands in for the user's shell at the end of each road. pwd -P resolves symbolic links,
        // which is why the check below compares with the canonical path.
        write_script(path("bin"), "fake-shell",
                     "#!/bin/sh\n{ printf 'pwd=%s\\n' \"$(pwd -P)\"; printf 'TEMP=%s\\n' \"$TEMP\";"
                     " printf 'TMP=%s\\n' \"$TMP\"; printf 'PATH=%s\\n' \"$PATH\"; } > "
                     "\"$VEXLO_FAKE_SHELL_RECORD\"\n");
        set_env("SHELL", path("bin/fake-shell").toUtf8());

        const QString script = app_root() + "/Open Vexlo Console.sh";
        // The launcher falls back when this file is absent, so copying it or not is what picks the
        // road.
        if (road != "fallback")
            QVERIFY(QFile::copy(VEXLO_CONSOLE_SCRIPT, script));
        const QString work = path(folder);
        QVERIFY(QDir().mkpath(work));
        save_download_folder(work);

        if (road == "script without a terminal") {
            // Started by the user with the folder as its one argument, and no terminal around it.
            QProcess::startDetached("/bin/sh", {script, work}, dir_->path());
        } else {
            auto window = launcher();
            QVERIFY(press(window.get(), "Open CLI"));
            QCOMPARE(dialogs_->calls.size(), 0);
        }
        // press() waits for the click and startDetached() for nothing, so the end of the run is
        // seen by this file appearing. The records below are read once without further waiting,
        // and so must be complete by then.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record + ".output"), 20000);

        const QJsonObject started = QJsonDocument::fromJson(read_all(record)).object();
        QStringList arguments;
        for (const auto& value : started.value("arguments").toArray())
            arguments << value.toString();
        QCOMPARE(arguments.first(), QString("-e"));
        // The folder must arrive as one whole argument after the script, neither split at spaces
        // nor changed by its quotes.
        if (road != "fallback")
            QCOMPARE(arguments.mid(arguments.size() - 2), (QStringList{script, work}));

        const QString shell = QString::fromUtf8(read_all(path("shell.txt")));
        // The closing line break makes this a match to the end of the line, so a longer path that
        // merely starts with the folder does not pass.
        QVERIFY2(shell.contains("pwd=" + QFileInfo(work).canonicalFilePath() + "\n"), qPrintable(shell));
        if (road == "fallback") {
            QVERIFY2(shell.contains("TEMP=/outer-temp\nTMP=/outer-temp\n"), qPrintable(shell));
            QVERIFY2(shell.contains("PATH=" + path("bin") + ":/usr/bin:/bin\n"), qPrintable(shell));
        } else {
            const QString temp = data_root() + "/runtime_temp";
            QVERIFY2(shell.contains("TEMP=" + temp + "\nTMP=" + temp + "\n"), qPrintable(shell));
            QVERIFY(QFileInfo(temp).isDir());
            // The script puts the engine folder in front of the PATH it was given and keeps the
            // rest in order.
            const QString engine = QFileInfo(app_root()).canonicalFilePath() + "/engine";
            QVERIFY2(shell.contains("PATH=" + engine + ":" + path("bin") + ":/usr/bin:/bin\n"),
                     qPrintable(shell));
        }
        const QString output = QString::fromUtf8(read_all(record + ".output"));
        QVERIFY2(output.contains(HINT), qPrintable(output));
        QVERIFY2(!output.contains("Could not open the folder"), qPrintable(output));
        // Nothing ran from the folder's name, wherever it would have run.
        QDirIterator it(dir_->path(), {"pwned"}, QDir::AllEntries | QDir::Hidden,
                        QDirIterator::Subdirectories);
        QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
        // Also looks in the test process's own working folder, which lies outside the tree
        // searched above unless the test was started there.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath("pwned")));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestLauncher)
#include "test_launcher.moc"
