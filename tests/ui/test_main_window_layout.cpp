/*
 * Builds the main window over a temporary folder and checks its controls, bindings, menus,
 * smallest layout, accessible texts, theme pulse and its links to yt-dlp and ffplay. init() makes
 * a new folder, points LOCALAPPDATA into it and creates the scripted dialogs; settings or history
 * must be written before the window is built, because it reads them then. The tests act through
 * keys, clicks, menu entries, bound variables or queued events, and read the outcome from widgets,
 * variables, grabbed pixels and the recorded dialog calls. The theme's timer starts with the
 * window, so a test that needs fixed colours has to stop it first.
 */
#include "fixtures.h"
#include "scripted_dialogs.h"
#include "vexlo/core/constants.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/card_list/history_list.h"
#include "vexlo/ui/engine_window/engine_window.h"
#include "vexlo/ui/main_window/url_entry.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/main_window/wheel_router.h"
#include "vexlo/ui/player_window/player_window.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/theme_animator.h"
#include "vexlo/ui/theme/themed_widgets.h"
#include "window_checks.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <system_error>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Gives the texts in list order, whichever entry is chosen, so a comparison checks both content
// and order.
QStringList items(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// A menu as the user sees it: entries by text, "-" for a separator, "Name>" for a submenu.
QStringList entries(const QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions())
        out << (action->isSeparator() ? QString("-")
                : action->menu()      ? action->text() + ">"
                                      : action->text());
    return out;
}

// Returns a marker text when there is no interface, so that a comparison fails with a readable
// message instead of a null pointer being used.
QString accessible_name(QObject* object) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString("<no interface>");
}

} // namespace

// There is no cleanup(): the windows are locals of the tests and are gone before the next init()
// replaces the folder and the dialogs they work with.
class TestMainWindowLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Shared with the window, so the recorded calls can be read even when no window came up or
    // after it has gone.
    std::shared_ptr<ScriptedDialogs> dialogs_;

    // Has to run before make_app(). The path is the data folder below the LOCALAPPDATA that init()
    // sets, and the file is closed on return, so the window reads the whole text.
    void write_settings(const QByteArray& json) {
        QDir().mkpath(dir_->filePath("local/Vexlo Video downloader"));
        QFile file(dir_->filePath("local/Vexlo Video downloader/settings.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

    std::unique_ptr<VexloApp> make_app() { return make_window(dir_->filePath("app"), dialogs_); }

    // grab() has the widget paint itself into a picture, so the result does not depend on what
    // covers it on screen. The point is in the widget's own coordinates.
    static QColor pixel(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

    // Finds a top menu by its exact title. An unknown title gives null, and most callers use the
    // result without a test, so the titles they pass must exist.
    QMenu* cascade(VexloApp& app, const QString& title) {
        for (QAction* action : app.ui().menu_bar->actions())
            if (action->text() == title)
                return action->menu();
        return nullptr;
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        // The variable belongs to the whole process and outlives a test, so it is set again each
        // time; otherwise the value left by start_failure_shows_its_box() or an older folder would
        // still apply.
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }

    // A data folder that cannot be made ends the start with a box over no window, with the reason.
    void start_failure_shows_its_box() {
        // A plain file at this path makes it impossible to create a folder below it, whatever the
        // rights of the user running the test.
        write_all(dir_->filePath("blocker"), "a file where the data folder should go");
        qputenv("LOCALAPPDATA", dir_->filePath("blocker").toUtf8());
        AppOptions options;
        options.app_root = dir_->filePath("app");
        options.dialogs = dialogs_;
        QVERIFY(!open_main_window(options));
        const QString folder = QDir::toNativeSeparators(dir_->filePath("blocker/Vexlo Video downloader"));
        // The wording of the system error differs between platforms, so the expected text is taken
        // from the same error code instead of being written out.
        const QString reason =
            QString::fromLocal8Bit(std::make_error_code(std::errc::not_a_directory).message());
        QCOMPARE(dialogs_->calls.size(), 1);
        QCOMPARE(dialogs_->calls[0].kind, QString("error"));
        QCOMPARE(dialogs_->calls[0].title, QString("Vexlo Video downloader"));
        // No main window exists yet, so the box has no parent.
        QVERIFY(dialogs_->calls[0].parent.isNull());
        QCOMPARE(dialogs_->calls[0].text,
                 "Vexlo could not start.\n\nCould not create the folder " + folder + ": " + reason);

        // With a folder that can be made, the window opens without a box.
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        // The same options now succeed, so only the data folder made the difference. The count of
        // calls stays at 1 from the first attempt.
        QVERIFY(open_main_window(options));
        QCOMPARE(dialogs_->calls.size(), 1);
    }

    void controls_exist_with_their_names_texts_and_first_values() {
        // No download folder is among these settings, and the folder box below is therefore
        // expected to show the application folder.
        write_settings("{\"preferred_format\": \"MP3 Audio\", \"preferred_resolution\": \"720p\", "
                       "\"speed_label\": \"Unlimited\", \"theme_profile\": \"gamer\", \"last_used_url\": "
                       "\"https://youtu.be/a\"}");
        auto app = make_app();
        auto* url = app->findChild<QLineEdit*>("url_entry");
        QCOMPARE(url, app->ui().url_entry);
        QCOMPARE(url->text(), QString("https://youtu.be/a"));
        QCOMPARE(app->findChild<QLineEdit*>("destination_entry")->text(),
                 QDir::toNativeSeparators(dir_->filePath("app")));
        QCOMPARE(app->findChild<QPushButton*>("download_button")->text(), QString("Start download"));
        QCOMPARE(app->findChild<QComboBox*>("format_combo")->currentText(), QString("MP3 Audio"));
        QCOMPARE(app->findChild<QComboBox*>("resolution_combo")->currentText(), QString("720p"));
        QVERIFY(!app->ui().resolution_combo->isEnabled()); // MP3 saved: starts disabled
        QCOMPARE(app->findChild<QComboBox*>("speed_combo")->currentText(), QString("Unlimited"));
        QCOMPARE(app->findChild<QComboBox*>("theme_combo")->currentText(), QString("gamer"));
        QCOMPARE(app->findChild<QProgressBar*>("progress_bar")->value(), 0);
        QCOMPARE(app->ui().progress_bar->maximum(), 100);
        QVERIFY(app->findChild<QLabel*>("preview_thumb"));
        QCOMPARE(app->findChild<QLabel*>("stats_label")->text(),
                 QString("Downloaded: --   Total: --\nSpeed: --   ETA: --   Elapsed: --"));
        QVERIFY(app->findChild<QWidget*>("history_list"));
        // The dashboard list is the wheel scope of its card's panel.
        QCOMPARE(app->wheel_router()->scopes().size(), 1);
        QCOMPARE(app->wheel_router()->scopes()[0].area.data(), app->ui().history_host);
        QCOMPARE(app->wheel_router()->scopes()[0].list.data(), app->ui().history_list->view());
        for (const char* name : {"shell", "sidebar", "main", "menu_bar"})
            QVERIFY2(app->findChild<QWidget*>(name), name);

        // The footer is compared with its variable instead of a fixed text, since its summary
        // depends on the folder and the settings; the theme in it is checked separately.
        const QList<std::pair<const char*, QString>> labels = {
            {"clipboard_label", "Click the URL box to auto-paste a copied YouTube link."},
            {"status_label", "Ready to download."},
            {"preview_title_label", "Paste a YouTube URL and click Preview"},
            {"preview_meta_label", "Title, thumbnail, duration, size, format, and resolution show here."},
            {"progress_label", "Waiting for a download."},
            {"timing_label", "ETA and timing show here."},
            {"footer_label", app->vars().footer_var->get()},
        };
        for (const auto& [name, text] : labels)
            QCOMPARE(app->findChild<QLabel*>(name)->text(), text);
        QVERIFY(app->vars().footer_var->get().contains("Theme: gamer"));
        // The labels follow their bound texts.
        app->vars().status_var->set("Defaults saved.");
        app->vars().progress_var->set("Downloading 5%");
        QCOMPARE(app->findChild<QLabel*>("status_label")->text(), QString("Defaults saved."));
        QCOMPARE(app->findChild<QLabel*>("progress_label")->text(), QString("Downloading 5%"));
    }

    void lists_offer_the_table_labels_in_order() {
        auto app = make_app();
        // "MP4 Video" must stay first: boxes_and_lists_are_bound_both_ways() chooses it by index
        // 0.
        QCOMPARE(items(app->ui().format_combo), (QStringList{"MP4 Video", "MP3 Audio", "M4A Audio",
                                                             "Opus Audio", "FLAC Audio", "WAV Audio"}));
        QCOMPARE(items(app->ui().resolution_combo), (QStringList{"360p", "720p", "1080p", "Best available"}));
        QCOMPARE(items(app->ui().speed_combo),
                 (QStringList{"2 Mbps", "4 Mbps", "10 Mbps", "25 Mbps", "50 Mbps", "Unlimited"}));
        QCOMPARE(items(app->ui().theme_combo), (QStringList{"normal", "youtube", "gamer", "other", "anime"}));
        // A list that cannot be edited lets the user choose only an offered value. Other values
        // can come only from the variables, as "4K" does in the next test.
        for (QComboBox* combo : {app->ui().format_combo, app->ui().resolution_combo, app->ui().speed_combo,
                                 app->ui().theme_combo})
            QVERIFY(!combo->isEditable());
    }

    void boxes_and_lists_are_bound_both_ways() {
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        // The box may already hold a link, and typing would add to it.
        app->ui().url_entry->clear();
        QTest::keyClicks(app->ui().url_entry, "https://youtu.be/typed");
        QCOMPARE(app->vars().url_var->get(), QString("https://youtu.be/typed"));
        app->vars().destination_var->set("/srv/videos");
        QCOMPARE(app->ui().destination_entry->text(), QString("/srv/videos"));

        // Choosing an audio format disables the resolution list; MP4 enables it again.
        for (const char* audio : {"MP3 Audio", "M4A Audio", "Opus Audio", "FLAC Audio", "WAV Audio"}) {
            // Sends the signal that QComboBox emits for a choice made by the user. The current
            // index is not moved here, so the format variable must follow the index that the
            // signal carries.
            app->ui().format_combo->activated(app->ui().format_combo->findText(audio));
            QCOMPARE(app->vars().format_var->get(), QString(audio));
            QVERIFY(!app->ui().resolution_combo->isEnabled());
            // setCurrentIndex() alone does not emit activated(), so going back to MP4 takes both
            // calls: one for the shown entry and one for the window's reaction.
            app->ui().format_combo->setCurrentIndex(0);
            app->ui().format_combo->activated(0);
            QVERIFY(app->ui().resolution_combo->isEnabled());
        }

        // A value the list does not offer is shown as it is, with no entry chosen.
        app->vars().resolution_var->set("4K");
        // Index -1 means no entry is chosen, and the placeholder then carries the unknown value.
        // Setting an offered value afterwards must select its entry again.
        QCOMPARE(app->ui().resolution_combo->currentIndex(), -1);
        QCOMPARE(app->ui().resolution_combo->placeholderText(), QString("4K"));
        app->vars().resolution_var->set("360p");
        QCOMPARE(app->ui().resolution_combo->currentText(), QString("360p"));
    }

    void log_pane_is_read_only_with_its_intro_line() {
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        auto* log = app->findChild<QPlainTextEdit*>("log_text");
        QCOMPARE(log, app->ui().log_text);
        QCOMPARE(log->toPlainText(), QString("Progress messages from yt-dlp appear here.\n"));
        QVERIFY(log->isReadOnly());
        log->setFocus();
        QTest::keyClicks(log, "typed");
        QCOMPARE(log->toPlainText(), QString("Progress messages from yt-dlp appear here.\n"));
        // Enter in the folder box changes nothing.
        const QString folder = app->ui().destination_entry->text();
        // Return could set off a command elsewhere in the window; the folder and the status line
        // both staying as they were shows that none reported anything.
        QTest::keyClick(app->ui().destination_entry, Qt::Key_Return);
        QCOMPARE(app->ui().destination_entry->text(), folder);
        QCOMPARE(app->vars().status_var->get(), QString("Ready to download."));
    }

    void sidebar_keeps_its_column_at_the_minimum_size() {
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->resize(app->minimumSize());
        // The window system may apply a new size later, so the test waits for it before measuring.
        QTRY_COMPARE(app->size(), QSize(1320, 840));
        QCoreApplication::processEvents();
        // The sidebar's column is what lies left of the main column without the two spaces: with
        // the main column starting at 326, it is 326 - 18 - 18 = 290, the least allowed.
        const int column = app->ui().main->geometry().left() - 18 /* shell padding */ - 18 /* gap */;
        QVERIFY2(column >= 290, qPrintable(QString::number(column)));
        QVERIFY(app->ui().sidebar->width() >= 200);
        QVERIFY(app->ui().sidebar->geometry().right() < app->ui().main->geometry().left());
        // QRect::right() is left + width - 1, hence the extra 1: in a shell 1320 wide, with 18 of
        // padding, the last pixel column of the main part is 1301.
        QCOMPARE(app->ui().main->geometry().right(),
                 app->ui().shell->width() - 18 - 1); // main column fills the rest
    }

    // At the smallest window a status line longer than its room is cut with an ellipsis before the
    // footer's summary; the whole text is then its tooltip and accessible description.
    void long_status_stays_clear_of_the_footer_summary_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("cut");
        QTest::newRow("300 characters") << QString("Status words ").repeated(23).left(300) << true;
        QTest::newRow("kept-aside notice")
            << "An unreadable library file was kept aside as /home/someone/.local/share/Vexlo Video "
               "downloader/"
               "history.unreadable-20261216-101500.json and a fresh library was started in its place"
            << true;
        QTest::newRow("short") << QString("Defaults saved.") << false;
    }
    void long_status_stays_clear_of_the_footer_summary() {
        QFETCH(QString, status);
        QFETCH(bool, cut);
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->resize(app->minimumSize());
        QTRY_COMPARE(app->size(), QSize(1320, 840));
        app->vars().destination_var->set("/srv/videos"); // a summary of known width, whatever the test folder
        app->refresh_footer();
        app->vars().status_var->set(status);
        QCoreApplication::processEvents();
        auto* label = app->findChild<ThemedLabel*>("status_label");
        auto* summary = app->findChild<QLabel*>("footer_label");
        QWidget* footer = app->findChild<QWidget*>("footer");
        QVERIFY(label && summary && footer);
        // text() keeps the whole status; only the drawing is shortened, and shown_text() tells
        // what is drawn.
        QCOMPARE(label->text(), status);
        QVERIFY(label->geometry().right() < summary->geometry().left());
        QVERIFY(label->geometry().left() >= 0);
        QVERIFY(summary->geometry().right() < footer->width());
        const QString shown = label->shown_text();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
        if (cut) {
            // Cut to the room there is: it reaches up to the summary.
            QVERIFY(summary->geometry().left() - label->geometry().right() < 24);
            // U+2026 is the single ellipsis character. Without it, what is shown must be an
            // unchanged beginning of the status, so nothing is left out from the middle.
            QVERIFY(shown.endsWith(QChar(0x2026)));
            QVERIFY(status.startsWith(shown.chopped(1)));
            // The shortened text with its ellipsis must fit the label's inner width, or the
            // painting would still cut it off.
            QVERIFY(QFontMetrics(label->font()).horizontalAdvance(shown) <= label->contentsRect().width());
            QCOMPARE(label->toolTip(), status);
            QCOMPARE(face->text(QAccessible::Description), status);
        } else {
            // A status that fits gets no tooltip and no description, which would only repeat what
            // can be read already.
            QCOMPARE(shown, status);
            QCOMPARE(label->toolTip(), QString());
            QCOMPARE(face->text(QAccessible::Description), QString());
        }
        // A short line after a cut one drops the note again.
        app->vars().status_var->set("Ready.");
        // The label was cut a moment ago in two of the rows, so the old tooltip must be cleared
        // and not just left unset.
        QCOMPARE(label->shown_text(), QString("Ready."));
        QCOMPARE(label->toolTip(), QString());
    }

    void menu_bar_lists_cascades_entries_and_separators_in_order() {
        auto app = make_app();
        QCOMPARE(app->menuBar(), app->ui().menu_bar);
        QStringList titles;
        for (QAction* action : app->ui().menu_bar->actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{"File", "Edit", "View", "Tools", "Help"}));
        QCOMPARE(entries(cascade(*app, "File")),
                 (QStringList{"Open directory", "Open app data", "-", "Export downloads", "Import downloads",
                              "-", "Exit"}));
        QCOMPARE(entries(cascade(*app, "Edit")),
                 (QStringList{"Paste copied URL", "Copy current URL", "Clear URL box", "-", "Save defaults",
                              "Clear progress log"}));
        QCOMPARE(entries(cascade(*app, "View")),
                 (QStringList{"Open download library", "Download queue", "Refresh dashboard",
                              "Open download folder", "-", "Theme>"}));
        QCOMPARE(
            entries(cascade(*app, "Tools")),
            (QStringList{"Preview current URL", "Start download", "Cancel download", "Add to download queue",
                         "Download part...", "Download options...", "Choose formats...", "Open CLI console",
                         "-", "Stop video player", "Open engine folder", "Update yt-dlp...",
                         "Cookies from browser>", "Set up Vexlo..."}));
        QCOMPARE(entries(cascade(*app, "Help")), (QStringList{"How to use Vexlo", "-", "About Vexlo"}));
        // The Theme submenu is taken as the last entry of View, as the list above requires. Its
        // entries are capitalised, while the theme list in the window offers the same names in
        // small letters.
        QMenu* themes = cascade(*app, "View")->actions().last()->menu();
        QCOMPARE(entries(themes), (QStringList{"Normal", "Youtube", "Gamer", "Other", "Anime"}));
        QAction* cookies_entry = menu_entry(app.get(), "Cookies from browser", "Tools");
        QVERIFY(cookies_entry);
        QMenu* cookies = cookies_entry->menu();
        QVERIFY(cookies);
        QCOMPARE(entries(cookies), (QStringList{"None", "Firefox", "Chrome", "Chromium", "Brave", "Edge",
                                                "Opera", "Vivaldi", "-", "Cookies file..."}));
        // Every entry is enabled, but for "Choose formats...", which waits for a preview.
        for (QMenu* menu : app->ui().menu_bar->findChildren<QMenu*>()) {
            // findChildren() also goes down into submenus, so the themes and the cookie choices
            // are covered by both checks.
            QVERIFY(!menu->isTearOffEnabled());
            for (QAction* action : menu->actions())
                QCOMPARE(action->isEnabled(), action->text() != "Choose formats...");
        }
    }

    // Every `Menu > "Entry"` (and `Menu > "Cascade" > "Entry"`) the README quotes is in the menus
    // (its hint table: test_readme).
    void quoted_menu_entries_exist() {
        QFile file(QStringLiteral(VEXLO_SOURCE_DIR "/README.md"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // An empty README would quote nothing, and the loop below would then pass without checking
        // anything.
        QVERIFY(!text.isEmpty());
        auto app = make_app();
        QVERIFY(app);

        // For View > "Theme" > "Gamer" the first group is View and the second is the rest, with
        // all its steps. The second pattern then takes the rest apart into Theme and Gamer.
        static const QRegularExpression path(
            QStringLiteral("\\b(File|Edit|View|Tools|Help)((?: > \"[^\"\\n]+\")+)"));
        static const QRegularExpression step(QStringLiteral(" > \"([^\"\\n]+)\""));
        QStringList checked;
        for (auto match = path.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            // Holds the menu to look in and moves down with each step: Theme is looked up in View,
            // then Gamer in Theme. The name hides the cascade() method inside this loop.
            QString cascade = found.captured(1);
            for (auto steps = step.globalMatch(found.captured(2)); steps.hasNext();) {
                const QString entry = steps.next().captured(1);
                if (!menu_entry(app.get(), entry, cascade))
                    QFAIL(qPrintable(
                        QStringLiteral("The README quotes %1, but the menu \"%2\" has no entry \"%3\"")
                            .arg(found.captured(0), cascade, entry)));
                cascade = entry;
            }
            // Only paths whose steps were all found get here, because a missing entry has already
            // ended the test.
            checked << found.captured(0);
        }
        // The check reads what the README quotes: it must find the entries a user is sent to.
        for (const QString& known :
             {QStringLiteral("Tools > \"Cancel download\""), QStringLiteral("View > \"Download queue\""),
              QStringLiteral("Tools > \"Update yt-dlp...\"")})
            QVERIFY2(checked.contains(known), qPrintable(known));
    }

    // Every text the main window shows reaches assistive technology, and so do the texts a
    // download's progress and failure change (the pop-ups: test_label_accessibility, which says how).
    void labels_are_read_and_their_changes_told() {
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        const int read_first = check_readable(app.get(), "main window");
        // A failed check inside a helper function returns only from that helper, so the test has
        // to ask for itself whether to go on. The same is done after check_told().
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(read_first > 0, "no label was checked");
        // Taken before the events, so that check_told() can find which labels have changed since
        // then.
        const LabelTexts before = label_texts(app.get());
        // A download runs, shows progress and fails: the card and the status line change.
        const DownloadRequest request{
            "https://youtu.be/abc", dir_->path(), "MP4 Video", "720p", QString(), QString(), {}, {}, {}};
        // Gives the events below a job the window knows. No download is started by the test: the
        // handle is an empty one, and the progress and the failure are posted by hand.
        const quint64 job = app->downloads().track(request, std::make_shared<DownloadHandle>()).id;
        app->queue()->post(
            EngineEvent::progress_update(DownloadProgress{26.1, "2.61MiB", "10MiB", "00:20", "1MiB/s"})
                .from_job(job));
        // Takes the posted events from the queue at once, without waiting for the window to do so.
        // Progress is handled before the error is posted, so both go through the labels one after
        // the other.
        app->poll_events();
        app->queue()->post(
            EngineEvent::error("yt-dlp stopped before the download finished.", ErrorSource::Download)
                .from_job(job));
        app->poll_events();
        QCoreApplication::processEvents();
        const int changed = check_told(app.get(), before, "main window");
        if (QTest::currentTestFailed())
            return;
        // If no label had changed, check_told() would have had nothing to compare, and its success
        // would mean nothing.
        QVERIFY2(changed > 0, "the change changed no label");
        // The texts put in by the failure must be readable as well, not only those present at the
        // start.
        QVERIFY(check_readable(app.get(), "main window after the change") > 0);
    }

    // ---- The theme's pulse as the window runs it, and its colours on screen (the pulse's own
    // rules: test_theme_animator; the theme choices: test_window_commands).

    // The window starts the pulse as it is built.
    void the_window_starts_the_pulse() {
        auto app = make_app();
        QVERIFY(app->findChild<ThemeAnimator*>()->job());
        QVERIFY(app->findChild<ThemeAnimator*>()->job()->isActive());
        // The timer must be found exactly once among the window's child objects, so it goes when
        // the window goes.
        QCOMPARE(app->findChildren<QTimer*>().count(app->findChild<ThemeAnimator*>()->job()), 1);
        const double before = app->findChild<ThemeAnimator*>()->phase();
        // One call is one tick and adds 0.18 to the phase. The tolerance allows for the rounding
        // of the addition.
        app->_animate_theme();
        QVERIFY(std::abs(app->findChild<ThemeAnimator*>()->phase() - (before + 0.18)) < 1e-12);
        // The pulse rests while the window is off screen.
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        QVERIFY(!app->findChild<ThemeAnimator*>()->resting());
        app->hide();
        // Hiding may be noticed only when events are handled, so the test waits for the rest and
        // then checks that the timer is really stopped.
        QTRY_VERIFY(app->findChild<ThemeAnimator*>()->resting());
        QVERIFY(!app->findChild<ThemeAnimator*>()->job()->isActive());
    }

    void right_after_applying_the_colours_are_those_of_the_first_tick() {
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->findChild<ThemeAnimator*>()->job()->stop(); // keep the pulse still while the pixels are read
        app->vars().theme_var->set("normal");            // ticks follow the theme choice
        app->apply_theme("normal");
        // Stopped a second time in case applying the theme has started the job again; a later tick
        // would change the colours between the checks.
        app->findChild<ThemeAnimator*>()->job()->stop();
        // The sine runs from -1 to 1 and is brought into 0 to 1. One step from phase 0 gives
        // sin(0.18) = 0.1790, and (0.1790 + 1) / 2 = 0.5895.
        const double pulse = (std::sin(0.18) + 1) / 2;
        QVERIFY(std::abs(pulse - 0.5895) < 1e-4);
        QVERIFY(std::abs(Theme::instance().pulse() - pulse) < 1e-12);
        QCOMPARE(app->findChild<ThemeAnimator*>()->phase(), 0.18);
        const ThemeColors& normal = *find_profile("normal");
        const auto expected = ThemePalette::derived(normal, pulse);
        // The button colour must differ from the one at pulse 0, or the pixel check below could
        // not tell a pulsing button from a still one.
        QVERIFY(expected[0] != ThemePalette::derived(normal, 0)[0]);
        // The Start download button's face and the footer show the pulsing colours as painted.
        QCOMPARE(pixel(app->ui().download_button, {2, 2}).name(QColor::HexRgb).toUpper(), expected[0]);
        // The second derived colour belongs to the footer, the first to the button. The point 2,2
        // lies close to the corner, away from the text.
        QWidget* footer = app->findChild<QWidget*>("footer");
        QCOMPARE(pixel(footer, {2, 2}).name(QColor::HexRgb).toUpper(), expected[1]);
        // The shell and the sidebar take their colours straight from the profile, so they do not
        // change with the pulse.
        QCOMPARE(pixel(app->ui().shell, {2, 2}).name(QColor::HexRgb).toUpper(), normal.value("bg"));
        QCOMPARE(pixel(app->ui().sidebar, {2, 2}).name(QColor::HexRgb).toUpper(), normal.value("panel_alt"));
        // A disabled Accent button takes the profile's border and muted colours.
        app->ui().download_button->setEnabled(false);
        QCOMPARE(pixel(app->ui().download_button, {2, 2}).name(QColor::HexRgb).toUpper(),
                 normal.value("border"));
    }

    void a_tick_repaints_only_visible_pulsing_widgets() {
        auto app = make_app();
        app->_animate_theme();
        QCOMPARE(Theme::instance().last_repaint_count(), 0); // nothing shown yet
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->_animate_theme();
        const int shown = Theme::instance().last_repaint_count();
        // Makes sure that a good number of widgets pulse, so that the difference taken below is
        // measured against a real count.
        QVERIFY(shown > 10);
        // Hiding the footer hides its children too, so the pulsing status line inside it drops out
        // of the count together with the footer itself.
        app->findChild<QWidget*>("footer")->hide();
        app->_animate_theme();
        QCOMPARE(Theme::instance().last_repaint_count(), shown - 2); // the footer and its status line
    }

    // The pop-up windows pulse too: while the library window shows, hiding the main window
    // leaves the wave running; closing the library then rests it.
    void the_pulse_goes_on_while_a_pop_up_window_shows() {
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        QVERIFY(trigger_menu_entry(app.get(), "Open download library", "View"));
        QWidget* library = app->library_window();
        QVERIFY(library);
        // The library has to be on screen before the main window is hidden; otherwise there could
        // be a moment with no window showing, and the pulse might rest.
        QVERIFY(QTest::qWaitForWindowExposed(library));
        app->hide();
        QCoreApplication::processEvents();
        QVERIFY(!app->findChild<ThemeAnimator*>()->resting());
        const double before = app->findChild<ThemeAnimator*>()->phase();
        // No tick is called by hand here: the phase can change only if the timer itself is still
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<ThemeAnimator*>()->phase() != before, 2000);
        library->close();
        QTRY_VERIFY(app->findChild<ThemeAnimator*>()->resting());
        QVERIFY(!app->findChild<ThemeAnimator*>()->job()->isActive());
    }

    // A tick repaints only parts of some widgets (a field's frame, a list's arrow, a title); the
    // window on screen must then look exactly as a full repaint at the same pulse would draw it.
    void partial_repaints_match_a_full_repaint() {
        write_settings(R"({"theme_profile": "gamer"})");
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        // A partly filled bar has both a filled and an empty part to compare.
        app->ui().progress_bar->setValue(40);
        QCoreApplication::processEvents();
        // Events are handled after each tick, so that every partial repaint reaches the screen and
        // anything it leaves behind stays visible for the comparison.
        for (int tick = 0; tick < 7; ++tick) {
            app->_animate_theme();
            QCoreApplication::processEvents();
        }
        // This picture is read from the screen, with the partial repaints in it, while grab()
        // below draws the whole window anew. The test handles no events between the two, so that a
        // timer tick does not change the pulse. Both pictures are brought to the same format
        // without transparency.
        const QImage shown =
            app->screen()->grabWindow(app->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage full = app->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The loops take their limits from one picture and read both, so the sizes must be equal
        // first.
        QCOMPARE(shown.size(), full.size());
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                if (shown.pixel(x, y) != full.pixel(x, y)) {
                    // Names the widget at the first differing pixel, because the coordinates alone
                    // would not tell which painting code to look at.
                    QWidget* under = app->childAt(x, y);
                    QFAIL(qPrintable(
                        QString("pixel %1,%2 differs (%3 shown, %4 expected) in %5")
                            .arg(x)
                            .arg(y)
                            .arg(QColor(shown.pixel(x, y)).name(), QColor(full.pixel(x, y)).name(),
                                 under ? under->objectName() + " " + under->metaObject()->className()
                                       : QString("the window"))));
                }
    }
    void menu_and_buttons_run_their_commands() {
        auto app = make_app();
        // Cleared before each of the two ways to save: both write the same text, so an old one
        // would hide a command that did not run.
        app->vars().status_var->set("");
        // Separators count as actions: paste 0, copy 1, clear 2, separator 3, save 4. A new entry
        // above it in the Edit menu moves this index.
        cascade(*app, "Edit")->actions().at(4)->trigger(); // Save defaults
        QCOMPARE(app->vars().status_var->get(), QString("Defaults saved."));
        app->vars().status_var->set("");
        app->findChild<QPushButton*>("save_defaults_button")->click();
        QCOMPARE(app->vars().status_var->get(), QString("Defaults saved."));
        // The window is shown first, since a window that was never visible would pass the check
        // after Exit.
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        cascade(*app, "File")->actions().last()->trigger(); // Exit
        QVERIFY(!app->isVisible());
    }

    // The engine's commands as the window wires them: the start-up notice of an old yt-dlp in the
    // log (when the start asks for the check), and Tools > "Update yt-dlp..." opening the engine
    // window over the main window, which closes with it.
    void the_engine_is_wired_to_the_window() {
#ifdef Q_OS_WIN
        QSKIP(
            "Debian's yt-dlp answers the version check: a Windows program under Wine reads nothing from it");
#endif
        // The tools have to be in place before the window opens, because the version check is part
        // of the start.
        link_engine_tools(dir_->filePath("app/engine"));
        AppOptions options;
        options.app_root = dir_->filePath("app");
        options.dialogs = dialogs_;
        options.engine_check_at_start = true;
        auto app = open_main_window(options);
        QVERIFY(app);
        // The check runs beside the window. First its work has to end, then poll_events() brings
        // the result into the log; reading the log earlier could miss the line.
        QVERIFY(wait_settled(*app));
        app->poll_events();
        const QStringList lines = app->ui().log_text->toPlainText().split('\n', Qt::SkipEmptyParts);
        // The notice must appear once and not repeat. The number of days depends on the date of
        // the run, so the pattern accepts any.
        QCOMPARE(lines.filter(QRegularExpression("^yt-dlp 2023\\.03\\.04 is \\d+ days old: ")).size(), 1);

        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        QVERIFY(trigger_menu_entry(app.get(), "Update yt-dlp...", "Tools"));
        // QPointer shows whether the engine window was really destroyed and not just hidden: it
        // must be null right after the main window closes.
        QPointer<QWidget> engine = app->findChild<EngineWindow*>();
        QVERIFY(engine);
        QCOMPARE(engine->objectName(), QString("engine_window"));
        QCOMPARE(engine->parentWidget(), app.get());
        QVERIFY(engine->isVisible());
        app->close();
        QVERIFY(engine.isNull());
        QVERIFY(!app->findChild<EngineWindow*>());
    }

    // Tools > "Stop video player" stops the ffplay of the open player window, whose status then
    // follows; with nothing playing it does nothing.
    void stop_video_player_from_the_tools_menu() {
#ifdef Q_OS_WIN
        QSKIP("Debian's ffplay plays: a Windows program under Wine gets no handle to it "
              "(windows.test_windows_platform stops the player's stand-in)");
#endif
        link_engine_tools(dir_->filePath("engine"), {"ffplay"});
        const QString clip = dir_->filePath("menu.mp4");
        // The copy has a path that no other process uses, so processes_with_argument() finds only
        // the player started by this test.
        QVERIFY(QFile::copy(long_clip(), clip));
        // Saved before the window is made, so the library loads the entry and id_at(0) refers to
        // it.
        AppStorage(APP_NAME, dir_->filePath("app"))
            .save_history({DownloadRecord("Clip", "https://youtu.be/clip", clip, "2026-12-16 10:00:00")});
        auto app = make_window(dir_->filePath("app"), dialogs_, dir_->filePath("engine"));
        app->open_player_window(app->library().id_at(0));
        auto* window = qobject_cast<PlayerWindow*>(app->player_window());
        QVERIFY(window);
        // Starting a program takes time, so the test waits for the process; stopping it before it
        // runs would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(processes_with_argument(clip).size() == 1, 10000);
        QAction* stop = menu_entry(app.get(), "Stop video player", "Tools");
        QVERIFY(stop);
        stop->trigger();
        // Checked without waiting: by the time the menu command returns, the process must be gone.
        QVERIFY(processes_with_argument(clip).isEmpty());
        QVERIFY(!app->controller().player_running());
        // The player window learns of the end a little later, so only its status text gets time to
        // follow.
        QTRY_COMPARE_WITH_TIMEOUT(window->status_text(),
                                  QString("Playback finished. You can play it again or close this player."),
                                  3000);
        stop->trigger(); // nothing plays: nothing happens
        QVERIFY(dialogs_->calls.isEmpty());
    }

    // The URL box reports the focus gains the user causes and left-button releases over it;
    // a click into the box without the focus gives both, a focus move by the program neither.
    void url_box_reports_user_focus_and_releases() {
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        auto* box = qobject_cast<UrlEntry*>(app->ui().url_entry);
        QVERIFY(box);
        // The box must start without the focus, or the click below would bring no focus gain. The
        // move is made before the spies exist, so it is not counted.
        app->ui().destination_entry->setFocus(Qt::OtherFocusReason);
        QSignalSpy focus(box, &UrlEntry::focus_gained_by_user);
        QSignalSpy released(box, &UrlEntry::left_button_released);
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        // One click into the box without the focus gives both signals, once each.
        QCOMPARE(focus.size(), 1);
        QCOMPARE(released.size(), 1);
        QTest::mouseClick(box, Qt::RightButton, {}, box->rect().center());
        // The release of the right button is not reported, so the count stays where the left click
        // put it.
        QCOMPARE(released.size(), 1);
        app->ui().destination_entry->setFocus(Qt::OtherFocusReason);
        // The box does gain the focus here, but by the program and not by the user, and the count
        // must stay at 1.
        box->setFocus(Qt::OtherFocusReason);
        QCOMPARE(focus.size(), 1);
        // Tab from the control before it.
        QWidget* before = box->previousInFocusChain();
        // Labels, panels and hidden or disabled controls are in the chain too. They are skipped
        // until a widget is found from which Tab leads straight to the box.
        while (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible() || !before->isEnabled())
            before = before->previousInFocusChain();
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(box->hasFocus());
        // Tab counts as a move by the user like a click does, so the count goes from 1 to 2.
        QCOMPARE(focus.size(), 2);
    }

    void controls_carry_accessible_names() {
        auto app = make_app();
        const QList<std::pair<QObject*, QString>> named = {
            {app->ui().url_entry, "YouTube URL"},       {app->ui().destination_entry, "Download folder"},
            {app->ui().format_combo, "Format"},         {app->ui().resolution_combo, "Resolution"},
            {app->ui().speed_combo, "Speed"},           {app->ui().theme_combo, "Theme"},
            {app->ui().log_text, "Progress log"},       {app->ui().progress_bar, "Download progress"},
            {app->ui().preview_thumb, "Video preview"},
        };
        // (On Linux a list's accessible interface reports its current entry as name, so the
        // widget's own name is compared.)
        for (const auto& [object, name] : named)
            QCOMPARE(static_cast<QWidget*>(object)->accessibleName(), name);
        QCOMPARE(accessible_name(app->ui().url_entry), QString("YouTube URL"));
        // The buttons get no separate names: the caption is what is read, so changing a caption
        // changes both.
        for (QPushButton* button : app->findChildren<QPushButton*>())
            QCOMPARE(accessible_name(button), button->text());
        // A name set on a label would be read in place of its text and would not follow it when
        // the text changes. The preview picture is the exception, since its name says what it is.
        for (QLabel* label : app->findChildren<QLabel*>())
            if (label != app->ui().preview_thumb)
                QVERIFY2(label->accessibleName().isEmpty(), qPrintable(label->text()));
        QMenu* file = cascade(*app, "File");
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(file);
        QVERIFY(menu);
        QCOMPARE(menu->child(0)->text(QAccessible::Name), QString("Open directory"));
    }
};

// Runs the private slots in the order they are declared, in one process, which is why settings
// such as LOCALAPPDATA have to be renewed in init().
QTEST_MAIN(TestMainWindowLayout)
#include "test_main_window_layout.moc"
