// The README names the program's own texts in two places a reader relies on: the menu entries it
// tells them to use, and the table of error hints. Both are read from the README itself and
// checked against the program.
#include "scripted_dialogs.h"
#include "vexlo/core/engine/error_hints.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "window_checks.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;

namespace {

QString readme() {
    QFile file(QStringLiteral(VEXLO_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestReadme : public QObject {
    Q_OBJECT
private slots:
    // Every `Menu > "Entry"` (and `Menu > "Cascade" > "Entry"`) the README quotes is in the menus.
    void quoted_menu_entries_exist() {
        const QString text = readme();
        QVERIFY(!text.isEmpty());
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("app"));
        qputenv("LOCALAPPDATA", dir.filePath("local").toUtf8());
        auto app = test::make_window(dir.filePath("app"), std::make_shared<test::ScriptedDialogs>());
        QVERIFY(app);

        static const QRegularExpression path(
            QStringLiteral("\\b(File|Edit|View|Tools|Help)((?: > \"[^\"\\n]+\")+)"));
        static const QRegularExpression step(QStringLiteral(" > \"([^\"\\n]+)\""));
        QStringList checked;
        for (auto match = path.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            QString cascade = found.captured(1);
            for (auto steps = step.globalMatch(found.captured(2)); steps.hasNext();) {
                const QString entry = steps.next().captured(1);
                if (!test::menu_entry(app.get(), entry, cascade))
                    QFAIL(qPrintable(
                        QStringLiteral("The README quotes %1, but the menu \"%2\" has no entry \"%3\"")
                            .arg(found.captured(0), cascade, entry)));
                cascade = entry;
            }
            checked << found.captured(0);
        }
        // The check reads what the README quotes: it must find the entries a user is sent to.
        for (const QString& known :
             {QStringLiteral("Tools > \"Cancel download\""), QStringLiteral("View > \"Download queue\""),
              QStringLiteral("Tools > \"Update yt-dlp...\"")})
            QVERIFY2(checked.contains(known), qPrintable(known));
    }

    // The README's hint table holds exactly the hints the program gives.
    void hint_table_matches_the_program() {
        const QString text = readme();
        QSet<QString> documented;
        static const QRegularExpression row(QStringLiteral("^\\| .* \\| (Hint: .*) \\|$"),
                                            QRegularExpression::MultilineOption);
        for (auto match = row.globalMatch(text); match.hasNext();)
            documented << match.next().captured(1);
        QSet<QString> given;
        for (const ErrorHintCase& item : error_hint_cases())
            if (!item.hint.isEmpty())
                given << item.hint;
        QCOMPARE(documented - given, QSet<QString>());
        QCOMPARE(given - documented, QSet<QString>());
    }
};

QTEST_MAIN(TestReadme)
#include "test_readme.moc"
