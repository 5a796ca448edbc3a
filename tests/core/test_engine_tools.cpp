// The table of engine tools against the things that read it: the list the scripts and the Linux
// package link engine/ by, the system's programs answering the version question the table gives,
// and an engine folder lacking one tool, which the missing-tools error, the start-up's lists and
// the set-up's plan must all name the same way.
#include "fixtures.h"

#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/engine_error.h"
#include "vexlo/core/engine/engine_folders.h"
#include "vexlo/core/engine/engine_setup.h"
#include "vexlo/core/engine/engine_tools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

Q_DECLARE_METATYPE(vexlo::EngineTool)

class TestEngineTools : public QObject {
    Q_OBJECT

private slots:
    // packaging/engine-tools.txt (the scripts' and the package's list) names the table's
    // system-linked tools, each with its package, in the table's order.
    void list_file_matches_the_table() {
        QFile file(QStringLiteral(VEXLO_SOURCE_DIR "/packaging/engine-tools.txt"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QStringList listed;
        QStringList rows;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QCOMPARE(fields.size(), 2);
            listed << fields.at(0);
            rows << fields.join(QLatin1Char(' '));
        }
        QStringList table;
        for (const EngineToolInfo& info : engine_tools()) {
            if (*info.system_package)
                table << QStringLiteral("%1 %2").arg(QLatin1String(info.name),
                                                     QLatin1String(info.system_package));
        }
        QCOMPARE(rows, table);
        QCOMPARE(listed, system_linked_engine_tool_names());
        // Every tool a preview or download needs is one the scripts link.
        for (const QString& name : required_engine_tool_names())
            QVERIFY2(listed.contains(name), qPrintable(name));
    }

    // Each system-linked tool's own program answers the table's version question with a version.
    void system_tools_answer_the_version_question_data() {
        QTest::addColumn<EngineTool>("tool");
        for (const EngineToolInfo& info : engine_tools()) {
            if (*info.system_package)
                QTest::newRow(info.name) << info.tool;
        }
    }
    void system_tools_answer_the_version_question() {
        QFETCH(EngineTool, tool);
        const QString name = engine_tool_name(tool);
        const QString line =
            program_version_line(QStringLiteral("/usr/bin/") + name, engine_tool_version_arguments(tool));
        QVERIFY2(!line.isEmpty(), qPrintable(name));
        if (engine_tool(tool).install == SetupTool::YtDlp)
            QVERIFY2(engine_version_date(line).has_value(), qPrintable(line));
        else
            QVERIFY2(line.startsWith(name + QStringLiteral(" version ")), qPrintable(line));
    }

    // An engine folder lacking one required tool: the controller's error names its file, the
    // start-up lists it, and the set-up installs it with the install the table gives.
    void one_missing_tool_is_named_everywhere_data() {
        QTest::addColumn<EngineTool>("tool");
        for (const EngineToolInfo& info : engine_tools()) {
            if (info.required)
                QTest::newRow(info.name) << info.tool;
        }
    }
    void one_missing_tool_is_named_everywhere() {
        QFETCH(EngineTool, tool);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString engine = dir.filePath(QStringLiteral("engine"));
        QStringList present = required_engine_tool_names();
        present.removeAll(engine_tool_name(tool));
        link_engine_tools(engine, present);

        YtDlpController controller(dir.path(), engine, std::make_shared<EventQueue>());
        QString error;
        try {
            controller.ensure_tools();
        } catch (const EngineError& e) {
            error = QString::fromUtf8(e.what());
        }
        QCOMPARE(error, QStringLiteral("Missing required tools: ") + engine_tool_file_name(tool));

        const EngineFolders folders{engine, QString()};
        QCOMPARE(missing_engine_programs(folders), QStringList{engine_tool_name(tool)});
        const SetupPlan plan = plan_setup(folders, QString());
        QVERIFY(!plan.tools.isEmpty());
        QCOMPARE(plan.tools.first(), engine_tool(tool).install);
        QVERIFY(engine_tool_names(plan.tools.first()).contains(engine_tool_name(tool)));

        // With the tool in place, nothing is missing.
        link_engine_tools(engine, {engine_tool_name(tool)});
        controller.use_user_engine(QString());
        controller.ensure_tools();
        QVERIFY(missing_engine_programs(folders).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEngineTools)
#include "test_engine_tools.moc"
