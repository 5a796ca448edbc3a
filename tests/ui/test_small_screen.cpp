// The windows on a laptop's screen of 1280x720 (a 1920x1080 screen at 150 %; ctest gives this
// program an offscreen screen of that size): each window opens inside the screen's free area, at
// its first size and at its smallest, and every control of the main and library windows and of
// the pop-ups lies on the screen, clear of the others and scrolled into view where the window
// scrolls, with every label showing its whole text.
#include "library_fixture.h"
#include "screen_checks.h"
#include "vexlo/core/engine/engine_events.h"
#include "vexlo/core/engine/media_formats.h"
#include "vexlo/ui/engine_window/engine_window.h"
#include "vexlo/ui/library_window/library_window.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/options_window/formats_window.h"
#include "vexlo/ui/options_window/options_window.h"
#include "vexlo/ui/queue_window/queue_window.h"
#include "window_checks.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

const QRect SCREEN(0, 0, 1280, 720);

QList<DownloadRecord> history(LibraryFixture& fx) {
    QList<DownloadRecord> out;
    for (int i = 0; i < 6; ++i) {
        const QString name = QString("clip%1.mp4").arg(i);
        DownloadRecord entry = library_entry(
            QString("A clip with a title long enough to wrap on a narrow card, number %1").arg(i),
            QString("https://youtu.be/clip%1").arg(i),
            i % 2 ? fx.path("videos/" + name) : fx.make_file(name), // every other file is gone
            QString("2026-12-16 1%1:00:00").arg(i));
        entry.resolution = "1080p";
        out << entry;
    }
    return out;
}

QString rect_text(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    std::unique_ptr<VexloApp> app_;

    // The window fits the screen's free area with its frame, at its size and at its smallest, and
    // shows every control whole; `least` controls at the least are found.
    static void check_window(QWidget* window, int least) {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect free = window->screen()->availableGeometry();
        QVERIFY2(window->minimumWidth() <= free.width() && window->minimumHeight() <= free.height(),
                 qPrintable(QString("%1x%2").arg(window->minimumWidth()).arg(window->minimumHeight())));
        for (const QSize size : {window->size(), window->minimumSize()}) {
            window->resize(size);
            QTRY_COMPARE(window->size(), size);
            // The page refits after the layout settles (a queued step): let it run.
            QTest::qWait(200);
            QVERIFY2(free.contains(window->frameGeometry()),
                     qPrintable(window->objectName() + " at " + rect_text(window->frameGeometry())));
            int checked = 0;
            const QStringList problems = unreachable_controls(window, free, &checked);
            QVERIFY2(problems.isEmpty(), qPrintable(window->objectName() + ":\n" + problems.join('\n')));
            QVERIFY2(checked >= least, qPrintable(window->objectName() + ": " + QString::number(checked)));
        }
    }

private slots:
    void initTestCase() {
        // The screen ctest names; run by hand, the program needs the same:
        // QT_QPA_PLATFORM=offscreen:configfile=tests/support/screens/laptop.json
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), SCREEN);
    }
    void init() {
        fx_ = std::make_unique<LibraryFixture>(false);
        app_ = fx_->make_app(history(*fx_));
        QVERIFY(app_);
    }
    void cleanup() {
        app_.reset();
        fx_.reset();
    }

    // The main window is cut to the screen and its content scrolls: the dashboard list, the log
    // and the footer at the bottom are reached by scrolling, as a keyboard user's Tab reaches them.
    void main_window() {
        QVERIFY(app_->width() <= SCREEN.width() && app_->height() <= SCREEN.height());
        check_window(app_.get(), 30);
        if (QTest::currentTestFailed())
            return;
        auto* page = app_->findChild<QScrollArea*>("page_scroll");
        QVERIFY(page);
        QCOMPARE(page->widget(), app_->ui().shell);
        // The whole layout is on the page: it is taller than the room, so the page scrolls.
        QScrollBar* bar = page->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // Tab goes through every control from the URL box on, each scrolled into view as it gets
        // the focus, down to the bottom.
        bar->setValue(0);
        app_->ui().url_entry->setFocus(Qt::TabFocusReason);
        int lowest = 0;
        QSet<QWidget*> reached;
        for (int step = 0; step < 60; ++step) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            QTest::keyClick(focused, Qt::Key_Tab);
            focused = QApplication::focusWidget();
            if (!focused || !page->widget()->isAncestorOf(focused))
                continue;
            reached.insert(focused);
            const QRect seen(focused->mapTo(page->viewport(), QPoint(0, 0)), focused->size());
            QVERIFY2(page->viewport()->rect().contains(seen),
                     qPrintable(focused->objectName() + " at " + rect_text(seen)));
            lowest = std::max(lowest, bar->value());
        }
        QVERIFY(reached.contains(app_->ui().history_list->view()));
        QVERIFY2(lowest > 0, "Tab never scrolled the page");
    }

    void library_window() {
        QVERIFY(trigger_menu_entry(app_.get(), "Open download library", "View"));
        auto* library = qobject_cast<LibraryWindow*>(app_->library_window());
        QVERIFY(library);
        QCOMPARE(shown_titles(*library).size(), 6);
        check_window(library, 8); // the cards' buttons are drawn in the results list
        if (QTest::currentTestFailed())
            return;
    }

    // The pop-ups fit too.
    void pop_ups_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("cascade");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("least");
        QTest::newRow("queue") << "Download queue"
                               << "View"
                               << "queue_window" << 5;
        QTest::newRow("engine") << "Update yt-dlp..."
                                << "Tools"
                                << "engine_window" << 10;
        QTest::newRow("options") << "Download options..."
                                 << "Tools"
                                 << "options_window" << 5;
        QTest::newRow("set-up") << "Set up Vexlo..."
                                << "Tools"
                                << "setup_window" << 3;
        QTest::newRow("formats") << "Choose formats..."
                                 << "Tools"
                                 << "formats_window" << 5;
    }
    void pop_ups() {
        QFETCH(QString, entry);
        QFETCH(QString, cascade);
        QFETCH(QString, name);
        QFETCH(int, least);
        // A preview with formats, for "Choose formats...".
        PreviewMetadata preview;
        preview.title = "Clip";
        preview.url = "https://youtu.be/clip0";
        preview.formats = formats_from_json(QJsonDocument::fromJson(R"({"formats": [
            {"format_id": "137", "ext": "mp4", "width": 1920, "height": 1080, "fps": 30, "vcodec": "avc1",
             "acodec": "none", "tbr": 4400, "filesize": 52428800},
            {"format_id": "140", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "tbr": 129.5,
             "filesize": 3145728}]})")
                                                .object());
        app_->handle_event(EngineEvent::metadata(preview));
        QVERIFY(trigger_menu_entry(app_.get(), entry, cascade));
        QWidget* window = nullptr;
        QTRY_VERIFY((window = app_->findChild<QWidget*>(name)) && window->isVisible());
        if (auto* engine = qobject_cast<EngineWindow*>(window))
            QTRY_VERIFY_WITH_TIMEOUT(engine->facts_shown(), 30000);
        check_window(window, least);
        if (QTest::currentTestFailed())
            return;
        window->close();
    }
};

QTEST_MAIN(TestSmallScreen)
#include "test_small_screen.moc"
