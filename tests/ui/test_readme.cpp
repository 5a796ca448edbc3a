// The README's table of error hints, read from the README itself and checked against the program
// (the menu entries it quotes: test_main_window_layout).
#include "vexlo/core/engine/error_hints.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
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
