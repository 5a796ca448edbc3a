// The real message boxes show outside text (yt-dlp's words, a server's reason phrase) as plain
// text: markup in it is neither rendered nor a clickable link.
#include "vexlo/widgets/dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace vexlo;

namespace {

const QString HOSTILE = QStringLiteral(
    "ERROR: Unable to download webpage: HTTP Error 403: <b>Update</b> <a href='file:///etc/passwd'>here</a>");

struct SeenBox {
    bool found = false;
    Qt::TextFormat format = Qt::AutoText;
    QString text;
};

} // namespace

class TestPlainTextBoxes : public QObject {
    Q_OBJECT

    // Runs `show` (which opens a modal box) and looks at the box once it is open, then closes it
    // (No for a question).
    SeenBox look_at(const std::function<void()>& show) {
        SeenBox seen;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (label) {
                seen.found = true;
                seen.format = label->textFormat();
                seen.text = label->text();
            }
            if (QAbstractButton* no = box->button(QMessageBox::No))
                no->click();
            else if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        show();
        return seen;
    }

private slots:
    void boxes_show_plain_text_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("information") << "information";
        QTest::newRow("warning") << "warning";
        QTest::newRow("error") << "error";
        QTest::newRow("yes/no") << "yes_no";
    }
    void boxes_show_plain_text() {
        QFETCH(QString, kind);
        QtDialogs dialogs;
        bool answer = true;
        const SeenBox seen = look_at([&] {
            if (kind == "information")
                dialogs.information(nullptr, "Vexlo Video downloader", HOSTILE);
            else if (kind == "warning")
                dialogs.warning(nullptr, "Vexlo Video downloader", HOSTILE);
            else if (kind == "error")
                dialogs.error(nullptr, "Vexlo Video downloader", HOSTILE);
            else
                answer = dialogs.ask_yes_no(nullptr, "Vexlo Video downloader", HOSTILE);
        });
        QVERIFY(seen.found);
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, HOSTILE);
        if (kind == "yes_no")
            QVERIFY(!answer); // answered No
    }
};

QTEST_MAIN(TestPlainTextBoxes)
#include "test_plain_text_boxes.moc"
