#include "vexlo/core/platform/file_status.h"
#include "vexlo/ui/card_list/history_list.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace vexlo;

namespace {

QList<CardButtonSpec> dashboard_buttons() {
    return {{"play", "Play now", true, true},
            {"open_file", "Open file", false, true},
            {"open_folder", "Open folder", false, false},
            {"library", "Library", false, false}};
}

void write_all_bytes(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("media");
}

DownloadRecord entry(const QString& title, const QString& path) {
    DownloadRecord record(title, "https://youtu.be/x", path, "2026-12-16 10:11:12");
    record.duration_text = "1:05";
    record.filesize_text = "1.5 MB";
    return record;
}

} // namespace

class TestHistoryList : public QObject {
    Q_OBJECT
private slots:
    void shortening_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("collapse") << "  A\n\tB   C  " << 88 << "A B C";
        QTest::newRow("fits") << QString(88, 'x') << 88 << QString(88, 'x');
        QTest::newRow("long") << QString(89, 'x') << 88 << QString(85, 'x') + "...";
        QTest::newRow("trailing space before cut")
            << QString(84, 'x') + "  yyyy" << 88 << QString(84, 'x') + "...";
        QTest::newRow("tiny limit") << "abcdef" << 3 << "abcdef";
        QTest::newRow("empty") << "   " << 88 << "";
    }
    void shortening() {
        QFETCH(QString, value);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(shorten_display_text(value, limit), expected);
    }

    void card_texts() {
        DownloadRecord record = entry("", "/x");
        record.status = "";
        QCOMPARE(card_title(record), QString("Unknown title"));
        QCOMPARE(card_detail_line_1(record),
                 QString("Downloaded: 2026-12-16 10:11:12   |   Length: 1:05   |   Size: 1.5 MB"));
        QCOMPARE(card_detail_line_2(record),
                 QString("Type: Unknown   |   Resolution: Unknown   |   Status: Completed"));
        record.file_type = "MP3";
        record.resolution = "Audio";
        record.status = "File lost";
        QCOMPARE(card_detail_line_2(record),
                 QString("Type: MP3   |   Resolution: Audio   |   Status: File lost"));
    }

    void file_test_and_sync() {
        QTemporaryDir dir;
        const QString file = dir.filePath("a.mp4");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
#ifdef Q_OS_WIN
        const bool links = false; // QFile::link makes shell shortcuts there, plain files to the file system
#else
        const bool links = true;
        QVERIFY(QFile::link(file, dir.filePath("link.mp4")));
#endif
        QList<DownloadRecord> history{entry("file", file), entry("folder", dir.path()), entry("empty", ""),
                                      entry("link", dir.filePath("link.mp4")),
                                      entry("gone", dir.filePath("gone.mp4"))};
        history[0].status = "Downloaded"; // an old status text is replaced
        QList<bool> missing;
        QVERIFY(sync_statuses(history, &missing));
        QCOMPARE(missing, (QList<bool>{false, true, true, !links, true}));
        QCOMPARE(history[0].status, STATUS_COMPLETED);
        QCOMPARE(history[1].status, STATUS_FILE_LOST);
        QVERIFY(!sync_statuses(history)); // nothing changed now
        QFile::remove(file);
        QVERIFY(sync_statuses(history, &missing));
        QCOMPARE(history[3].status, STATUS_FILE_LOST); // a link to a deleted file (or no file at all)
    }

    // The file test of a whole history reads a folder holding many of the files once; its answers
    // are those of the test of one entry, for every kind of entry a folder can hold.
    void batch_file_test_matches_the_single_test() {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("many/sub"));
        QList<DownloadRecord> history;
        const auto add = [&](const QString& name) { history << entry(name, dir.filePath("many/" + name)); };
        for (int i = 0; i < 20; ++i) {
            const QString name = QString("clip %1 \u00e9.mp4").arg(i);
            if (i % 3)
                write_all_bytes(dir.filePath("many/" + name));
            add(name); // every third one missing
        }
        write_all_bytes(dir.filePath("target.mp4"));
#ifdef Q_OS_WIN
        const int links = 0; // QFile::link makes shell shortcuts there, plain files to the file system
#else
        const int links = 1; // the link to a file
        QVERIFY(QFile::link(dir.filePath("target.mp4"), dir.filePath("many/link.mp4")));
        QVERIFY(QFile::link(dir.filePath("many/sub"), dir.filePath("many/folder link")));
        QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("many/dangling")));
#endif
        for (const char* name : {"link.mp4", "folder link", "dangling", "sub", "sub/", ".", ".."})
            add(name);
        history << entry("empty", "") << entry("relative", "no-such-relative.mp4") << entry("root", "/")
                << entry("few", dir.filePath("target.mp4"));
        const QList<bool> batch = records_missing(history);
        QCOMPARE(batch.size(), history.size());
        int present = 0;
        for (qsizetype i = 0; i < history.size(); ++i) {
            QVERIFY2(batch[i] == record_is_missing(history[i]), qPrintable(history[i].filepath));
            present += batch[i] ? 0 : 1;
        }
        QCOMPARE(present, 13 + links + 1); // 13 clips, the link to a file, the lone file
    }

    void buttons_by_mouse_and_keyboard() {
        HistoryList list(dashboard_buttons(), [] { return CardPalette{}; }, {});
        list.resize(1200, 600);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.set_entries({entry("Present", "/p.mp4"), entry("Lost", "/l.mp4")}, {false, true});
        QSignalSpy spy(&list, &HistoryList::button_activated);
        QListView* view = list.view();
        const auto click = [&](int row, int button) {
            const QRect item = view->visualRect(list.model()->index(row));
            const QPoint at = list.delegate()->button_rect(item, button).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        };
        for (int i = 0; i < 4; ++i)
            click(0, i);
        click(1, 0); // disabled: Play now on a lost file
        click(1, 1); // disabled: Open file
        click(1, 2);
        click(1, 3);
        QStringList got;
        for (const auto& args : spy)
            got << QString("%1:%2").arg(args[0].toInt()).arg(args[1].toString());
        QCOMPARE(got, (QStringList{"0:play", "0:open_file", "0:open_folder", "0:library", "1:open_folder",
                                   "1:library"}));

        // Keyboard: choose the second card, Tab to its first enabled button, press it with Space.
        spy.clear();
        view->setFocus();
        view->setCurrentIndex(list.model()->index(0));
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 1);
        QTest::keyClick(view, Qt::Key_Tab);
        QTest::keyClick(view, Qt::Key_Space);
        QTest::keyClick(view, Qt::Key_Tab);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[0][1].toString(), QString("open_folder"));
        QCOMPARE(spy[1][1].toString(), QString("library"));

        // Each card's text reaches assistive technology.
        const QString text = list.model()->index(1).data(Qt::AccessibleTextRole).toString();
        QVERIFY(text.startsWith("Lost\nFile lost\nDownloaded: "));
        QVERIFY(!list.model()->index(0).data(Qt::AccessibleTextRole).toString().contains("File lost"));

        list.set_entries({}, {});
        QVERIFY(list.empty_card()->isVisible());
        QVERIFY(!view->isVisible());
    }

    // A refresh keeps the rows that stay: a status change repaints that row only, an entry added
    // at the top is inserted, and the view keeps its current card and scroll position by itself.
    void refresh_keeps_rows_and_sends_only_changes() {
        HistoryList list(dashboard_buttons(), [] { return CardPalette{}; }, {});
        list.resize(900, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QList<DownloadRecord> records;
        for (int i = 0; i < 30; ++i)
            records << entry(QString("Video %1").arg(i), QString("/v%1.mp4").arg(i));
        QList<bool> missing(30, false);
        list.set_entries(records, missing);
        QListView* view = list.view();
        view->setCurrentIndex(list.model()->index(5));
        view->verticalScrollBar()->setValue(300);
        QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(list.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy inserts(list.model(), &QAbstractItemModel::rowsInserted);

        records[7].status = "File lost";
        missing[7] = true;
        list.set_entries(records, missing);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toModelIndex().row(), 7);
        QVERIFY(list.model()->missing(7));
        QCOMPARE(view->currentIndex().row(), 5);
        QCOMPARE(view->verticalScrollBar()->value(), 300);

        list.set_entries(records, missing); // nothing changed: nothing sent
        QCOMPARE(changes.size(), 1);

        records.prepend(entry("Newest", "/n.mp4"));
        missing.prepend(false);
        list.set_entries(records, missing);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(view->currentIndex().row(), 6); // the same card
        QCOMPARE(list.model()->record(0).title, QString("Newest"));

        records.removeAt(3);
        missing.removeAt(3);
        QSignalSpy removals(list.model(), &QAbstractItemModel::rowsRemoved);
        list.set_entries(records, missing);
        QCOMPARE(removals.size(), 1);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(list.model()->rowCount(), 30);
        QCOMPARE(list.model()->record(3).title, QString("Video 3"));
    }

    // Pictures are loaded when entries are set (for the cards on screen) and when cards scroll
    // into view, never while painting.
    void pictures_load_with_the_entries_not_in_paint() {
        int loads = 0;
        HistoryList list(
            dashboard_buttons(), [] { return CardPalette{}; },
            [&](const DownloadRecord&) {
                ++loads;
                QImage image(170, 96, QImage::Format_RGB32);
                image.fill(Qt::darkCyan);
                return image;
            });
        list.resize(900, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QList<DownloadRecord> records;
        for (int i = 0; i < 200; ++i)
            records << entry(QString("Video %1").arg(i), QString("/v%1.mp4").arg(i));
        list.set_entries(records, QList<bool>(200, false));
        QVERIFY(loads > 0);
        QVERIFY(loads < 20); // the cards on screen and a few more, not all 200
        QVERIFY(!list.model()->thumbnail(0).isNull());
        QVERIFY(list.model()->thumbnail(150).isNull());
        const int after_set = loads;
        list.view()->viewport()->repaint();
        QCOMPARE(loads, after_set);
        QScrollBar* bar = list.view()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(!list.model()->thumbnail(199).isNull());
        const int after_scroll = loads;
        list.view()->viewport()->repaint();
        QCOMPARE(loads, after_scroll);
        // Without a look-up, a loaded picture is kept: setting the same entries loads nothing.
        list.set_entries(records, QList<bool>(200, false));
        QCOMPARE(loads, after_scroll);
    }

    // A theme pulse repaints only what shows a pulsing colour: the enabled accent buttons and the
    // hovered button of the cards on screen.
    void pulsing_region_covers_the_pulsing_buttons_only() {
        HistoryList list(dashboard_buttons(), [] { return CardPalette{}; }, {});
        QCOMPARE(list.pulsing_region(), QRegion()); // not shown
        list.set_entries(
            {entry("Present", "/a.mp4"), entry("Gone", "/b.mp4"), entry("Present too", "/c.mp4")},
            {false, true, false});
        list.resize(900, 600);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QListView* view = list.view();
        const auto button = [&](int row, int i) {
            return list.delegate()->button_rect(view->visualRect(list.model()->index(row, 0)), i).center();
        };
        view->setCurrentIndex(QModelIndex()); // no focused card frame
        QRegion region = list.pulsing_region();
        QVERIFY(region.contains(button(0, 0)));
        QVERIFY(region.contains(button(2, 0)));
        QVERIFY(!region.contains(button(1, 0))); // disabled: a fixed colour
        QVERIFY(!region.contains(button(0, 1)));
        QVERIFY(!region.contains(view->visualRect(list.model()->index(0, 0)).topLeft() + QPoint(200, 20)));
        list.delegate()->hover(list.model()->index(0, 0), 2);
        QVERIFY(list.pulsing_region().contains(button(0, 2)));
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        region = list.pulsing_region();
        QVERIFY(region.boundingRect().bottom() <= view->viewport()->rect().bottom());

        // The region is kept between steps: a change of the rows' data, or a scroll, moves it.
        list.delegate()->clear_hover();
        list.set_entries(
            {entry("Present", "/a.mp4"), entry("Back", "/b.mp4"), entry("Present too", "/c.mp4")},
            {false, false, false});
        QVERIFY(list.pulsing_region().contains(button(1, 0))); // its file came back
        QList<DownloadRecord> many;
        for (int i = 0; i < 40; ++i)
            many << entry(QString("Video %1").arg(i), QString("/v%1.mp4").arg(i));
        list.set_entries(many, QList<bool>(40, false));
        QScrollBar* bar = view->verticalScrollBar();
        for (const int value : {bar->maximum(), 0, bar->maximum() / 2}) {
            bar->setValue(value);
            const QRect area = view->viewport()->rect();
            const QModelIndex top = view->indexAt(area.topLeft() + QPoint(4, 4));
            const QModelIndex bottom = view->indexAt(area.bottomLeft() + QPoint(4, -4));
            QVERIFY(top.isValid() && bottom.isValid());
            region = list.pulsing_region();
            for (int row = 0; row < 40; ++row) {
                const QPoint centre = button(row, 0);
                QCOMPARE(region.contains(centre), area.contains(centre));
            }
        }
    }
};

QTEST_MAIN(TestHistoryList)
#include "test_history_list.moc"
