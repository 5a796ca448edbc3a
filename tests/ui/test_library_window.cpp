// The library window: search, summary, card texts in both modes, the card buttons by mouse,
// keyboard and the accessibility interface. The window is built over the library, the entry
// actions and a plain widget standing for the main window; how the main window opens it and keeps
// it current is test_dashboard_list's.
#include "fixtures.h"
#include "library_fixture.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/library_window/library_window.h"
#include "window_checks.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The entry actions over a history, with the library window they serve.
struct LibraryRig : EntryActionsRig {
    using EntryActionsRig::EntryActionsRig;
    // QPointer turns null when the window is destroyed by anyone, so the delete in open_library()
    // is harmless whether or not a closed window is still there.
    QPointer<LibraryWindow> open;
    // Builds the window afresh, as the main window does.
    LibraryWindow* open_library() {
        // The old window goes before the new one is made, so the rig has at most one library
        // window over its library and actions. Pointers that a test took from an earlier call are
        // dangling from here on.
        delete open.data();
        open = new LibraryWindow(&window, parts.library, parts.images, parts.controller, actions,
                                 profile_or_fallback("youtube"));
        // Set again at each opening, because the window it named before has just been deleted. The
        // tests below expect the boxes raised by card buttons to have this window as their parent.
        library_window = open;
        // The cards are drawn before the window shows and without the event loop, which is why
        // tests may read titles and summary as soon as open_library() returns.
        open->render_cards();
        open->show();
        return open;
    }
};

// Every line a card shows, as assistive technology reads it.
QStringList card_lines(const LibraryWindow& window, int row) {
    // The lines come in a fixed order: 0 the title, 1 the file's state, 2 time, length and size, 3
    // type, resolution and status, 4 the link. Callers read them with value(n), which gives an
    // empty string for an absent line, so a short text fails a comparison instead of stopping the
    // program.
    return window.results()->model()->index(row).data(Qt::AccessibleTextRole).toString().split('\n');
}

// Sends a mouse click to the view's viewport at the centre of the area the delegate gives the
// button within the card. The delegate thus has to map the point back to a row and a button
// itself, as it does for a user. The index must be a real one, not the -1 of button_index().
void click_button(HistoryList* list, int row, int button) {
    QListView* view = list->view();
    const QRect item = view->visualRect(list->model()->index(row));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      list->delegate()->button_rect(item, button).center());
}

// Looks a button up by its exact caption, so that callers need not know the order of the buttons.
// An unknown caption gives -1.
int button_index(const HistoryList* list, const QString& label) {
    const auto& buttons = list->delegate()->buttons();
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i].label == label)
            return i;
    return -1;
}

} // namespace

// Qt Test runs init() and cleanup() around each test and also around each row of a data table, so
// no row sees files, records or dialog calls left by another.
class TestLibraryWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    std::unique_ptr<LibraryRig> rig_;

    // Replaces the rig and shows the plain widget standing for the main window. The returned
    // reference holds until the next call or until cleanup().
    LibraryRig& make_rig(const QList<DownloadRecord>& history) {
        rig_ = std::make_unique<LibraryRig>(*fx_, history);
        rig_->window.show();
        return *rig_;
    }

    // Alpha (present, MP4 1080p), Beta (missing, MP3 audio), Gamma (missing, MP4 720p).
    QList<DownloadRecord> three() {
        // The three times fall from 12:00 to 10:00, so the newest entry is first and the row
        // numbers in the tests follow the order of this list. Alpha keeps the type and resolution
        // that library_entry() sets, which the query "mp4 1080p" relies on.
        DownloadRecord a = library_entry("Alpha clip", "https://youtu.be/a", fx_->make_file("alpha.mp4"),
                                         "2026-12-16 12:00:00");
        // path() is used here instead of make_file(): the entry has a path but no file is written,
        // and that makes its card "File lost".
        DownloadRecord b = library_entry("Beta song", "https://youtu.be/b", fx_->path("videos/beta.mp3"),
                                         "2026-12-16 11:00:00");
        b.file_type = "MP3";
        b.resolution = "Audio";
        DownloadRecord c = library_entry("Gamma", "https://example.com/c", fx_->path("videos/gamma.mp4"),
                                         "2026-12-16 10:00:00");
        c.resolution = "720p";
        return {a, b, c};
    }

private slots:
    void init() { fx_ = std::make_unique<LibraryFixture>(); }
    void cleanup() {
        // The rig was built over the fixture, so it has to go first. The members are declared in
        // the order that gives the same result when the test object itself is destroyed.
        rig_.reset();
        fx_.reset();
    }

    void search_and_summary_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("summary");
        const QString hidden = " Long text hidden.";
        // An empty query has its own wording, "Showing all", without the "of" and the quoted query
        // of the other rows.
        QTest::newRow("all") << "" << QStringList{"Alpha clip", "Beta song", "Gamma"}
                             << "Showing all 3 saved downloads. 2 items marked File lost." + hidden;
        // The query spans two fields of a card. Gamma is an MP4 too but has 720p, and Beta is an
        // MP3, so only Alpha is left.
        QTest::newRow("type and resolution")
            << "mp4 1080p" << QStringList{"Alpha clip"}
            << "Showing 1 of 3 downloads for 'mp4 1080p'. 0 items marked File lost." + hidden;
        // Matching ignores case and outer spaces. The summary quotes the query trimmed but in the
        // case it was typed.
        QTest::newRow("case and spaces")
            << "   MP4 1080P  " << QStringList{"Alpha clip"}
            << "Showing 1 of 3 downloads for 'MP4 1080P'. 0 items marked File lost." + hidden;
        // The words stand in no title or link here; they are found through the status that the
        // card shows for a missing file.
        QTest::newRow("status") << "file lost" << QStringList{"Beta song", "Gamma"}
                                << "Showing 2 of 3 downloads for 'file lost'. 2 items marked File lost." +
                                       hidden;
        // The lost count covers the matches, not the library. Beta and Gamma are both lost, but
        // "mp4" leaves out Beta, so the count is 1 and the text says "item" instead of "items".
        QTest::newRow("lost among matches only")
            << "mp4" << QStringList{"Alpha clip", "Gamma"}
            << "Showing 2 of 3 downloads for 'mp4'. 1 item marked File lost." + hidden;
        QTest::newRow("link and time")
            << "example.com" << QStringList{"Gamma"}
            << "Showing 1 of 3 downloads for 'example.com'. 1 item marked File lost." + hidden;
        // "11:00" occurs only in Beta's 11:00:00; neither 12:00:00 nor 10:00:00 contains it.
        QTest::newRow("saved time") << "11:00" << QStringList{"Beta song"}
                                    << "Showing 1 of 3 downloads for '11:00'. 1 item marked File lost." +
                                           hidden;
        QTest::newRow("no match") << "zzz" << QStringList{}
                                  << "Showing 0 of 3 downloads for 'zzz'. 0 items marked File lost." + hidden;
    }
    void search_and_summary() {
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        QFETCH(QString, summary);
        LibraryRig& rig = make_rig(three());
        LibraryWindow* window = rig.open_library();
        QVERIFY(window);
        // "mp4 1080p" filters the list nine times on its way through half-typed words, and only
        // the final state is compared. The empty query of the first row types nothing, so that row
        // checks the window as it was opened.
        QTest::keyClicks(window->search_entry(), query); // every keystroke redraws
        QCOMPARE(shown_titles(*window), titles);
        QCOMPARE(window->summary_text(), summary);
        QCOMPARE(window->findChild<QLabel*>("library_summary")->text(), summary);
        // The empty card and the list take turns: whatever the number of matches, exactly one of
        // them shows. isVisible() is true only inside a shown window, so this depends on
        // open_library() having called show().
        QCOMPARE(window->results()->empty_card()->isVisible(), titles.isEmpty());
        QCOMPARE(window->results()->view()->isVisible(), !titles.isEmpty());
    }

    // With the window open and a search typed, one changed, added or removed entry touches its own
    // card only: the other cards are neither rebuilt nor tested on disk again (Alpha's file vanishes
    // behind the window's back and its card stays as drawn until "Refresh" applies the file test).
    void one_changed_entry_changes_one_card() {
        LibraryRig& rig = make_rig(three());
        LibraryWindow* window = rig.open_library();
        QVERIFY(window);
        QTest::keyClicks(window->search_entry(), "mp4");
        // Beta is filtered out, so Gamma is row 1 of the model while it stays entry 2 of the
        // library. The steps below use both numberings.
        QCOMPARE(shown_titles(*window), (QStringList{"Alpha clip", "Gamma"}));
        HistoryListModel* model = window->results()->model();
        // The spies are made after the typing, which changes the rows as well, so they count only
        // what the library changes below cause.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QVERIFY(QFile::remove(fx_->path("videos/alpha.mp4")));

        Library& library = rig.parts.library;
        // at() is copied into a local record; changing the copy does nothing until replace() hands
        // it back under the entry's id.
        DownloadRecord gamma = library.at(2);
        gamma.title = "Gamma remastered";
        QVERIFY(library.replace(library.id_at(2), gamma));
        QCOMPARE(shown_titles(*window), (QStringList{"Alpha clip", "Gamma remastered"}));
        QVERIFY(!changed.isEmpty());
        // The first two arguments of dataChanged are the first and last changed index. Both must
        // be row 1, Gamma's place among the matches, in every signal sent.
        for (const QList<QVariant>& rows : changed) // the card and its picture, nothing else
            QCOMPARE(std::pair(rows[0].toModelIndex().row(), rows[1].toModelIndex().row()), std::pair(1, 1));
        // Alpha's file is already gone from the disk, so a true here would mean that the change to
        // Gamma had tested Alpha's file again.
        QVERIFY(!model->missing(0));
        QCOMPARE(library.at(0).status, QString("Completed"));

        // Beta becomes an MP4: its card joins the results between the other two.
        DownloadRecord beta = library.at(1);
        beta.file_type = "MP4";
        QVERIFY(library.replace(library.id_at(1), beta));
        QCOMPARE(shown_titles(*window), (QStringList{"Alpha clip", "Beta song", "Gamma remastered"}));
        QCOMPARE(inserted.size(), 1);
        // Argument 1 of rowsInserted is the first new row. Beta is entry 1 of the library and
        // lands between Alpha at 0 and Gamma, which moves to 2.
        QCOMPARE(inserted[0][1].toInt(), 1);
        QVERIFY(model->missing(1));
        // The two lost items are Beta and Gamma. Alpha is not counted, since its card still
        // carries the result of the earlier file test.
        QCOMPARE(window->summary_text(),
                 QString("Showing 3 of 3 downloads for 'mp4'. 2 items marked File lost. Long text hidden."));

        // A download that does not match is counted but not shown; one that matches comes first.
        DownloadRecord delta =
            library_entry("Delta", "https://youtu.be/d", fx_->make_file("delta.webm"), "2026-12-17 09:00:00");
        delta.file_type = "WEBM";
        library.add(delta);
        DownloadRecord epsilon = library_entry("Epsilon", "https://youtu.be/e", fx_->make_file("epsilon.mp4"),
                                               "2026-12-17 10:00:00");
        library.add(epsilon);
        QCOMPARE(shown_titles(*window),
                 (QStringList{"Epsilon", "Alpha clip", "Beta song", "Gamma remastered"}));
        // Two downloads were added but only Epsilon caused an insertion, at row 0, taking the
        // count from 1 to 2. In the summary the total rises from 3 to 5 and the matches from 3 to
        // 4.
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted[1][1].toInt(), 0);
        QCOMPARE(window->summary_text(),
                 QString("Showing 4 of 5 downloads for 'mp4'. 2 items marked File lost. Long text hidden."));

        // The last entry is Gamma, the oldest. It is entry 4 of five in the library but row 3 on
        // screen, because Delta comes before it and is hidden; the removal must report row 3.
        QVERIFY(library.remove(library.id_at(library.size() - 1)));
        QCOMPARE(shown_titles(*window), (QStringList{"Epsilon", "Alpha clip", "Beta song"}));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0][1].toInt(), 3);
        // A reset would also end with the right titles, but it would rebuild every card. The count
        // of 0 shows that all the steps above went through single-row changes.
        QCOMPARE(resets.size(), 0);
        // Row 1 is Alpha now, moved down by Epsilon, and it still reads as present.
        QVERIFY(!model->missing(1));

        // "Refresh" redraws with the file test of every entry.
        window->findChild<QPushButton*>("library_refresh_button")->click();
        QCOMPARE(shown_titles(*window), (QStringList{"Epsilon", "Alpha clip", "Beta song"}));
        QVERIFY(model->missing(1));
        // Epsilon, Alpha and Beta match, and Delta is the fourth entry. The lost ones are again
        // two but not the same two: Gamma was removed, and the refresh found Alpha's file gone.
        QCOMPARE(window->summary_text(),
                 QString("Showing 3 of 4 downloads for 'mp4'. 2 items marked File lost. Long text hidden."));
    }

    void empty_history_and_empty_card() {
        LibraryRig& rig = make_rig({});
        LibraryWindow* window = rig.open_library();
        QVERIFY(window);
        QCOMPARE(window->summary_text(),
                 QString("Showing all 0 saved downloads. 0 items marked File lost. Long text hidden."));
        QVERIFY(window->results()->empty_card()->isVisible());
        // findChildren() lists the labels in the order of the child objects, so the comparison
        // below also checks that the heading was created before the hint.
        const QList<QLabel*> labels = window->results()->empty_card()->findChildren<QLabel*>();
        QStringList texts;
        for (QLabel* label : labels)
            texts << label->text();
        QCOMPARE(texts, (QStringList{"No matching downloads",
                                     "Try a different title, URL, file type, or resolution."}));
    }

    void card_texts_in_both_modes_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("short_title");
        QTest::addColumn<QString>("full_title");
        QTest::addColumn<QString>("short_url");
        // Exactly at the limit for a short title, so it must come through whole in both modes.
        const QString t96 = QString(96, 'x');
        // 92 letters, a space and 4 more letters make 97, one over the limit. Room for three dots
        // leaves 93 characters, the last of which is the space; it is dropped before the dots, so
        // the expected title has 95 characters.
        const QString t97 = QString(92, 'y') + " zzzz";
        // The prefix has 17 characters, so the link has 117. The expected short form keeps 107 and
        // adds three dots, 110 in all.
        const QString long_url = "https://youtu.be/" + QString(100, 'u');
        QTest::newRow("96 fits") << t96 << "https://youtu.be/a" << t96 << t96 << "https://youtu.be/a";
        QTest::newRow("97 shortened")
            << t97 << long_url << QString(92, 'y') + "..." << t97 << long_url.left(107) + "...";
        // Line breaks, tabs and runs of spaces become one space, and the ends are trimmed. This
        // holds for the full text too, so a card title cannot bring in line breaks of its own,
        // which would shift the lines that card_lines() splits.
        QTest::newRow("white space") << "  A\n\tB  "
                                     << " https://youtu.be/a "
                                     << "A B"
                                     << "A B"
                                     << "https://youtu.be/a";
        // An empty title or link reads "Unknown" in both modes instead of leaving a blank.
        QTest::newRow("empty") << ""
                               << ""
                               << "Unknown"
                               << "Unknown"
                               << "Unknown";
    }
    void card_texts_in_both_modes() {
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(QString, short_title);
        QFETCH(QString, full_title);
        QFETCH(QString, short_url);
        DownloadRecord record = library_entry(title, url, fx_->path("videos/none.mp4"));
        // Emptied so that the third line below shows what a card says for a missing type.
        record.file_type = "";
        LibraryRig& rig = make_rig({record});
        LibraryWindow* window = rig.open_library();
        QVERIFY(window);
        QStringList lines = card_lines(*window, 0);
        QCOMPARE(lines.value(0), short_title);
        QCOMPARE(lines.value(1), QString("File lost"));
        QCOMPARE(lines.value(2),
                 QString("Downloaded: 2026-12-16 10:00:00   |   Length: 1:05   |   Size: 1.5 MB"));
        QCOMPARE(lines.value(3), QString("Type: Unknown   |   Resolution: 1080p   |   Status: File lost. Use "
                                         "Redownload or Find file."));
        QCOMPARE(lines.value(4), "URL: " + short_url);

        QTest::mouseClick(window->toggle_button(), Qt::LeftButton);
        // The caption names what the next press will do, so it reads "Hide" while the full text is
        // shown and "Show" while it is not.
        QCOMPARE(window->toggle_button()->text(), QString("Hide long text"));
        QVERIFY(window->summary_text().endsWith("Full text shown."));
        lines = card_lines(*window, 0);
        QCOMPARE(lines.value(0), full_title);
        // Full mode lifts only the length limit: white space is still tidied, and an empty link
        // still reads "Unknown".
        const QString full_url = QString(url).simplified();
        QCOMPARE(lines.value(4), "URL: " + (full_url.isEmpty() ? QString("Unknown") : full_url));
        QTest::mouseClick(window->toggle_button(), Qt::LeftButton);
        QCOMPARE(window->toggle_button()->text(), QString("Show full text"));
        QCOMPARE(card_lines(*window, 0).value(0), short_title);
    }

    // Full-text cards are as tall as their wrapped texts. A search that hides a card and brings
    // it back reuses its measured height only while its texts are unchanged: a title that grew in
    // between makes the card taller, as it is in a freshly opened window.
    void full_text_heights_follow_the_entry_through_a_search() {
        const QString long_title = QString("A title long enough to wrap over several lines ").repeated(6);
        QList<DownloadRecord> history{library_entry(long_title, "https://youtu.be/long",
                                                    fx_->make_file("long.mp4"), "2026-12-16 12:00:00"),
                                      library_entry(long_title + "2", "https://youtu.be/two",
                                                    fx_->make_file("two.mp4"), "2026-12-16 11:00:00"),
                                      library_entry("Kept", "https://youtu.be/kept",
                                                    fx_->make_file("kept.mp4"), "2026-12-16 10:00:00")};
        LibraryRig& rig = make_rig(history);
        // Reads the height of each card as the view lays it out, by row. Two lists can be compared
        // only while the rows are in the same order.
        const auto heights = [](LibraryWindow* window) {
            QList<int> list;
            const HistoryList* results = window->results();
            for (int row = 0; row < results->model()->rowCount(); ++row)
                list << results->view()->visualRect(results->model()->index(row)).height();
            return list;
        };
        LibraryWindow* window = rig.open_library();
        QVERIFY(window);
        // The wrapping width decides the heights, so the fresh window at the end gets the same
        // size; at another width the two lists would not be comparable.
        window->resize(1120, 680);
        QTest::mouseClick(window->toggle_button(), Qt::LeftButton);
        const QList<int> before = heights(window);
        QCOMPARE(before.size(), 3);
        QVERIFY2(before[1] > before[2],
                 qPrintable(QString("%1 %2").arg(before[1]).arg(before[2]))); // wrapped title

        QTest::keyClicks(window->search_entry(), "kept");
        QCOMPARE(shown_titles(*window), QStringList{"Kept"});
        // Select all and Backspace empty the box in one change. The list goes straight from "kept"
        // to all cards, with no steps for "kep", "ke" and "k".
        QTest::keyClick(window->search_entry(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window->search_entry(), Qt::Key_Backspace);
        QCOMPARE(heights(window), before); // unchanged texts: the same heights

        QTest::keyClicks(window->search_entry(), "kept");
        DownloadRecord changed = rig.parts.library.at(1);
        changed.title = long_title.repeated(2); // changed while its card is hidden
        rig.parts.library.replace(rig.parts.library.id_at(1), changed);
        // A full redraw while the search still hides card 1. A height remembered for the old title
        // must not be taken up again when the card returns.
        window->render_cards();
        QTest::keyClick(window->search_entry(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window->search_entry(), Qt::Key_Backspace);
        // Confirms that the model has the new title first, so that a wrong height below points to
        // the measuring and not to an old record.
        QCOMPARE(window->results()->model()->record(1).title, long_title.repeated(2));
        const QList<int> after = heights(window);
        QVERIFY2(after[1] > before[1], qPrintable(QString("%1 %2").arg(after[1]).arg(before[1])));

        window->close();
        // A new window has no heights from earlier searches, so its cards serve as the reference.
        // It opens in short-text mode and needs the toggle pressed as well.
        LibraryWindow* fresh = rig.open_library();
        QVERIFY(fresh);
        fresh->resize(1120, 680);
        QTest::mouseClick(fresh->toggle_button(), Qt::LeftButton);
        QCOMPARE(heights(fresh), after);
    }

    void card_buttons_run_their_actions_for_their_entry() {
        QList<DownloadRecord> history = three();
        // Row 3 has neither a path nor a link, for the cases where a button has nothing to work
        // on.
        DownloadRecord no_path = library_entry("No path", "", "", "2026-12-16 09:00:00");
        history << no_path;
        LibraryRig& rig = make_rig(history);
        LibraryWindow* window = rig.open_library();
        QVERIFY(window);
        HistoryList* list = window->results();
        QList<DownloadRecord> played;
        // Takes the place of the window's play callback, so that a click on Play only records the
        // entry it was given.
        window->play = [&](const DownloadRecord& record) { played << record; };
        const auto index = [&](int row) { return list->model()->index(row); };
        const auto enabled = [&](int row, const QString& label) {
            return list->delegate()->button_enabled(index(row), button_index(list, label));
        };
        // Present file: everything enabled. Missing file with a path: Play and Open file off,
        // Open folder on. Empty path: Open folder off too.
        for (const char* label : {"Play", "Open file", "Open folder", "Copy URL", "Redownload", "Find file",
                                  "Remove from list", "Delete file"})
            QVERIFY2(enabled(0, label), qPrintable(label));
        QVERIFY(!enabled(1, "Play"));
        QVERIFY(!enabled(1, "Open file"));
        QVERIFY(enabled(1, "Open folder"));
        QVERIFY(!enabled(3, "Open folder"));
        // Copy URL stays enabled even without a link; pressing it then raises a box, as checked
        // further down.
        QVERIFY(enabled(3, "Copy URL"));

        // The two rows of four stretch across the card in equal columns.
        const QRect item = list->view()->visualRect(index(0));
        // With four buttons to a row, indexes 0 and 4 are the first column of the upper and lower
        // row, and 6 is the third button of the lower one. Hence 0 and 4 share a left edge, and 6
        // lies below 0 with the same width.
        const QRect play = list->delegate()->button_rect(item, 0);
        const QRect remove = list->delegate()->button_rect(item, 6);
        QCOMPARE(play.width(), remove.width());
        QVERIFY(remove.top() > play.bottom());
        QCOMPARE(list->delegate()->button_rect(item, 4).left(), play.left());

        click_button(list, 0, button_index(list, "Play"));
        QCOMPARE(played, QList<DownloadRecord>{rig.parts.library.entries()[0]});
        click_button(list, 1, button_index(list, "Play")); // disabled
        QCOMPARE(played.size(), 1);
        click_button(list, 0, button_index(list, "Open file"));
        click_button(list, 1, button_index(list, "Open folder"));
        // One hand-over for the file and one for the folder. The second comes from Beta, whose
        // file is missing: its folder can still be opened.
        QCOMPARE(fx_->handoffs.size(), 2);
        QCOMPARE(fx_->handoffs[0].open_path, rig.parts.library.entries()[0].filepath);
        QCOMPARE(QDir(fx_->handoffs[1].open_path).absolutePath(), QDir(fx_->path("videos")).absolutePath());

        // A marker text, so that the comparison below can succeed only if the click really wrote
        // to the clipboard.
        QGuiApplication::clipboard()->setText("before");
        click_button(list, 1, button_index(list, "Copy URL"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("https://youtu.be/b"));
        QCOMPARE(rig.status(), QString("Copied the saved download URL from the library."));
        click_button(list, 3, button_index(list, "Copy URL")); // no link: the box over the library
        QCOMPARE(fx_->dialogs->calls.last().kind, QString("information"));
        QCOMPARE(fx_->dialogs->calls.last().parent, window);
        // Beta's link from the previous click is still there: copying an empty link leaves the
        // clipboard alone.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("https://youtu.be/b"));

        click_button(list, 2, button_index(list, "Redownload")); // not a YouTube link: no preview
        QCOMPARE(rig.loaded, QStringList{"https://example.com/c"});

        click_button(list, 2, button_index(list, "Find file")); // cancelled
        QCOMPARE(fx_->dialogs->calls.last().kind, QString("open_file"));
        QCOMPARE(fx_->dialogs->calls.last().title, QString("Find downloaded file"));
        QCOMPARE(fx_->dialogs->calls.last().parent, window);

        click_button(list, 2, button_index(list, "Remove from list")); // answered No
        QCOMPARE(fx_->dialogs->calls.last().kind, QString("yes_no"));
        QCOMPARE(fx_->dialogs->calls.last().parent, window);

        click_button(list, 0, button_index(list, "Delete file")); // answered No
        QVERIFY(fx_->dialogs->calls.last().text.contains(
            "\n\n" + QDir::toNativeSeparators(fx_->path("videos/alpha.mp4")) + "\n\n"));
        // Cancelling the file choice and answering No twice must leave all four entries in the
        // list and Alpha's file on the disk.
        QCOMPARE(rig.parts.library.entries().size(), 4);
        QVERIFY(QFile::exists(rig.parts.library.entries()[0].filepath));

        // Keyboard: into the list, Tab through the first card's buttons to Copy URL, Enter.
        QGuiApplication::clipboard()->setText("before");
        list->view()->setFocus();
        // Row 1 is made current first because choosing a row that is already current would be no
        // change, and the earlier clicks may have left another button of card 0 selected.
        list->view()->setCurrentIndex(index(1));
        list->view()->setCurrentIndex(index(0)); // a new current card starts at its first button
        // Tab moves from button to button within the card: three presses go from Play at 0 to Copy
        // URL at 3. Alpha's link on the clipboard then shows that Return acted on row 0.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(list->view(), Qt::Key_Tab);
        QTest::keyClick(list->view(), Qt::Key_Return);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("https://youtu.be/a"));
    }

    // A screen reader hears each button by what it shows: the accessible name is the caption (the
    // main window's: test_dashboard_list), and stays so when the library's toggle changes its caption.
    void button_names_are_their_captions() {
        LibraryRig& rig = make_rig(three());
        LibraryWindow* window = rig.open_library();
        auto names_and_captions = [](QWidget* top) {
            QStringList names, captions;
            for (QPushButton* button : top->findChildren<QPushButton*>()) {
                names << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
                // The ampersand in a caption marks the shortcut letter and is not part of the name
                // that is read out, so it is removed before comparing.
                captions << QString(button->text()).remove('&');
            }
            return std::make_pair(names, captions);
        };
        const auto [names, captions] = names_and_captions(window);
        // Two empty lists would also be equal, so a minimum number of buttons is required first.
        QVERIFY(captions.size() >= 4);
        QCOMPARE(names, captions);
        // The same interface is kept through both clicks, so the name has to be worked out at each
        // call and not stored when the interface is made.
        QAccessibleInterface* toggle = QAccessible::queryAccessibleInterface(window->toggle_button());
        QCOMPARE(toggle->text(QAccessible::Name), QString("Show full text"));
        QTest::mouseClick(window->toggle_button(), Qt::LeftButton);
        QCOMPARE(toggle->text(QAccessible::Name), QString("Hide long text"));
        QTest::mouseClick(window->toggle_button(), Qt::LeftButton);
        QCOMPARE(toggle->text(QAccessible::Name), QString("Show full text"));
    }

    void buttons_through_the_accessibility_interface() {
        LibraryRig& rig = make_rig(three());
        LibraryWindow* window = rig.open_library();
        QVERIFY(window);

        // The search box takes text set by assistive technology as typed text.
        QAccessibleInterface* search = QAccessible::queryAccessibleInterface(window->search_entry());
        QVERIFY(search);
        QCOMPARE(search->text(QAccessible::Name), QString("Library search"));
        search->setText(QAccessible::Value, "alpha");
        QCOMPARE(shown_titles(*window), QStringList{"Alpha clip"});

        QAccessibleInterface* results = QAccessible::queryAccessibleInterface(window->results()->view());
        QVERIFY(results);
        QCOMPARE(results->role(), QAccessible::List);
        QCOMPARE(results->text(QAccessible::Name), QString("Library results"));
        // The list's children are the cards shown, not the whole library, so the search for
        // "alpha" leaves one.
        QCOMPARE(results->childCount(), 1);
        QAccessibleInterface* card = results->child(0);
        QCOMPARE(card->text(QAccessible::Name), QString("Alpha clip"));
        QCOMPARE(card->childCount(), 8);
        QAccessibleInterface* remove =
            find_by_role_and_name(card, QAccessible::PushButton, "Remove from list");
        QVERIFY(remove);
        // The links must agree in both directions, because assistive technology walks up from a
        // button as well as down from the list.
        QCOMPARE(remove->parent(), card);
        QCOMPARE(results->indexOfChild(card), 0);

        // Found by role and name from the window down, and pressed.
        QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
        // Only Alpha's card is in the results, so there is just one "Delete file" to find and no
        // doubt whose file the box below names.
        QAccessibleInterface* del = find_by_role_and_name(top, QAccessible::PushButton, "Delete file");
        QVERIFY(del);
        QVERIFY(del->actionInterface());
        QCOMPARE(del->actionInterface()->actionNames(),
                 QStringList{QAccessibleActionInterface::pressAction()});
        del->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(fx_->dialogs->calls.size(), 1);
        QCOMPARE(fx_->dialogs->calls[0].kind, QString("yes_no"));
        QCOMPARE(fx_->dialogs->calls[0].parent, window);
        QVERIFY(fx_->dialogs->calls[0].text.contains(
            "\n\n" + QDir::toNativeSeparators(fx_->path("videos/alpha.mp4")) + "\n\n"));
        QVERIFY(QFile::exists(rig.parts.library.entries()[0].filepath)); // answered No

        // A disabled button offers no action and pressing it does nothing.
        search->setText(QAccessible::Value, "beta");
        // The card is asked for again, since the search has replaced Alpha's card with Beta's.
        // Beta's file is missing, which is what disables its Play button.
        QAccessibleInterface* play =
            find_by_role_and_name(results->child(0), QAccessible::PushButton, "Play");
        QVERIFY(play->state().disabled);
        QVERIFY(play->actionInterface()->actionNames().isEmpty());
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLibraryWindow)
#include "test_library_window.moc"
