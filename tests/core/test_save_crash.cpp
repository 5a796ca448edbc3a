// Crash safety of saves: a child saving the settings and a 1,000-entry history in a loop is killed
// with SIGKILL at random moments, 200 times. Every file left is the complete old or the complete
// new content, never a torn one, and the loader reads exactly one of the two versions.
#include "fixtures.h"
#include "vexlo/core/store/json_text.h"
#include "vexlo/core/store/storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace vexlo;
using namespace vexlo::test;

class TestSaveCrash : public QObject {
    Q_OBJECT

private slots:
    void killed_mid_save_leaves_whole_files() {
        QTemporaryDir dir;
        const QString app_root = dir.filePath("app");
        QDir().mkpath(app_root);
        qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
        AppStorage store("Vexlo Video downloader", app_root);

        const QList<QByteArray> settings_versions = {settings_to_json(tagged_settings("A")),
                                                     settings_to_json(tagged_settings("B"))};
        const QList<QByteArray> history_versions = {history_to_json(tagged_history(1000, "A")),
                                                    history_to_json(tagged_history(1000, "B"))};
        const QList<QList<DownloadRecord>> histories = {tagged_history(1000, "A"), tagged_history(1000, "B")};

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const int tries = 200;
        int torn = 0;
        int killed = 0;
        QMap<QString, int> endings; // which version each file held after a kill
        QStringList strays;         // other files found in the data folder
        for (int i = 0; i < tries; ++i) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("VEXLO_TEST_APP_ROOT", app_root);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationDirPath() + "/programs/save_loop");
            QVERIFY(child.waitForStarted(20000));
            while (!child.canReadLine() && child.state() == QProcess::Running)
                child.waitForReadyRead(100);
            QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
            // A random moment within a few save rounds.
            QThread::usleep(random.bounded(100000));
            QVERIFY(::kill(static_cast<pid_t>(child.processId()), SIGKILL) == 0);
            QVERIFY(child.waitForFinished(20000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            ++killed;

            const QByteArray settings = read_all(store.settings_path);
            const QByteArray history = read_all(store.history_path);
            const int s = settings_versions.indexOf(settings);
            const int h = history_versions.indexOf(history);
            if (s < 0 || h < 0) {
                ++torn;
                qWarning("try %d (seed %u): torn %s", i + 1, seed, s < 0 ? "settings.json" : "history.json");
                continue;
            }
            ++endings[QStringLiteral("settings %1").arg(s ? "B" : "A")];
            ++endings[QStringLiteral("history %1").arg(h ? "B" : "A")];
            // What the loader reads is that same whole version.
            QCOMPARE(store.load_history(), histories[h]);
            QCOMPARE(store.load_settings("unused"), s ? tagged_settings("B") : tagged_settings("A"));
            for (const QString& name : QDir(store.data_root).entryList(QDir::Files | QDir::Hidden)) {
                if (name != "settings.json" && name != "history.json" && !strays.contains(name))
                    strays << name;
            }
        }
        qInfo("SIGKILL tries: %d, torn files: %d, endings: settings A %d / B %d, history A %d / B %d, "
              "stray temporary files: %lld",
              killed, torn, endings.value("settings A"), endings.value("settings B"),
              endings.value("history A"), endings.value("history B"), static_cast<long long>(strays.size()));
        QCOMPARE(killed, tries);
        QCOMPARE(torn, 0);
        // The kills landed in different places of the loop: both versions were seen in both files.
        QVERIFY(endings.value("settings A") > 0 && endings.value("settings B") > 0);
        QVERIFY(endings.value("history A") > 0 && endings.value("history B") > 0);
        // Temporary files never carry a name the loader reads, and are not a pile.
        QVERIFY2(strays.size() <= tries / 20, qPrintable(strays.join(", ")));
    }
};

QTEST_GUILESS_MAIN(TestSaveCrash)
#include "test_save_crash.moc"
