/*
 * Builds the real window against a temporary folder and checks how the theme's pulse, a phase that
 * moves by 0.18 at a tick, reaches the painted pixels, the theme menu, the theme list and the
 * saved settings. The init slot prepares the folder, make_app builds a window on it, and saved
 * reads the settings file back from disk. Tests either call _animate_theme for a tick at a known
 * moment or wait for the timer to fire. The painted palette lives in the shared Theme::instance(),
 * so a window has to be built or a theme applied before its state means anything to a test.
 */
#include "scripted_dialogs.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/theme_animator.h"
#include "window_checks.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Reads the profile name stored in the checked action, not its label. No checked action gives an
// empty text, which is how a test sees that the menu marks nothing.
QString marked_theme(VexloApp& app) {
    QAction* checked = app.ui().theme_actions->checkedAction();
    return checked ? checked->data().toString() : QString();
}

// Renders the widget afresh instead of reading the screen, so the colour is that of the current
// palette even if no paint event has run yet.
QColor pixel(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixelColor(at);
}

} // namespace

class TestThemeAnimation : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<ScriptedDialogs> dialogs_;

    // Settings must be on disk before the window is built, because it takes its profile from them
    // as it starts. With no settings given no file is written and the window starts on its
    // defaults, with "youtube" marked.
    std::unique_ptr<VexloApp> make_app(const QByteArray& settings = {}) {
        if (!settings.isEmpty()) {
            QDir().mkpath(dir_->filePath("local/Vexlo Video downloader"));
            // The file object ends with this block, which flushes and closes it before the window
            // reads the settings.
            QFile file(dir_->filePath("local/Vexlo Video downloader/settings.json"));
            file.open(QIODevice::WriteOnly);
            file.write(settings);
        }
        return make_window(dir_->filePath("app"), dialogs_);
    }

    // A new storage reads the file again, so a test compares what was really written and not what
    // the window holds in memory.
    AppSettings saved() {
        return AppStorage("Vexlo Video downloader", dir_->filePath("app")).load_settings("unused");
    }

private slots:
    // Runs before each test. Replacing dir_ deletes the previous folder with its settings, so a
    // profile saved by one test cannot become the starting profile of the next.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        dialogs_ = std::make_shared<ScriptedDialogs>();
    }

    // The window starts the pulse as it is built.
    void the_window_starts_the_pulse() {
        auto app = make_app();
        QVERIFY(app->theme_animator().job());
        QVERIFY(app->theme_animator().job()->isActive());
        // The timer has to sit below the window in the object tree, so that it is destroyed along
        // with it.
        QCOMPARE(app->findChildren<QTimer*>().count(app->theme_animator().job()), 1);
        const double before = app->theme_animator().phase();
        app->_animate_theme();
        QVERIFY(std::abs(app->theme_animator().phase() - (before + 0.18)) < 1e-12);
        // The pulse rests while the window is off screen.
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        QVERIFY(!app->theme_animator().resting());
        app->hide();
        // The check is repeated while events run, so it does not depend on the rest beginning
        // inside hide() itself.
        QTRY_VERIFY(app->theme_animator().resting());
        QVERIFY(!app->theme_animator().job()->isActive());
    }

    // Applying a profile restarts the wave and paints its first tick at once. The phase is then
    // 0.18 and the pulse (sin(0.18) + 1) / 2 = (0.1790 + 1) / 2, about 0.5895, so the derived
    // colours can be worked out in advance.
    void right_after_applying_the_colours_are_those_of_the_first_tick() {
        auto app = make_app();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->theme_animator().job()->stop();  // keep the pulse still while the pixels are read
        app->vars().theme_var->set("normal"); // ticks follow the theme choice
        app->apply_theme("normal");
        // Applying the theme arms the timer again, so it is stopped a second time. A later tick
        // would move the pulse away from the phase of 0.18 that the expected colours are built on.
        app->theme_animator().job()->stop();
        const double pulse = (std::sin(0.18) + 1) / 2;
        QVERIFY(std::abs(pulse - 0.5895) < 1e-4);
        QVERIFY(std::abs(Theme::instance().pulse() - pulse) < 1e-12);
        QCOMPARE(app->theme_animator().phase(), 0.18);
        const ThemeColors& normal = *find_profile("normal");
        const auto expected = ThemePalette::derived(normal, pulse);
        // Makes sure that the accent at this pulse differs from the one at pulse 0. Otherwise the
        // pixel check below would also pass for a button painted without the pulse.
        QVERIFY(expected[0] != ThemePalette::derived(normal, 0)[0]);
        // The Start download button's face and the footer show the pulsing colours as painted.
        QCOMPARE(pixel(app->ui().download_button, {2, 2}).name(QColor::HexRgb).toUpper(), expected[0]);
        QWidget* footer = app->findChild<QWidget*>("footer");
        QCOMPARE(pixel(footer, {2, 2}).name(QColor::HexRgb).toUpper(), expected[1]);
        // The shell and the sidebar take the profile's own colours and not derived ones, so they
        // are compared with the table's values directly.
        QCOMPARE(pixel(app->ui().shell, {2, 2}).name(QColor::HexRgb).toUpper(), normal.value("bg"));
        QCOMPARE(pixel(app->ui().sidebar, {2, 2}).name(QColor::HexRgb).toUpper(), normal.value("panel_alt"));
        // A disabled Accent button takes the profile's border and muted colours.
        app->ui().download_button->setEnabled(false);
        QCOMPARE(pixel(app->ui().download_button, {2, 2}).name(QColor::HexRgb).toUpper(),
                 normal.value("border"));
    }

    void choosing_in_the_list_marks_the_menu_and_the_other_way_round() {
        auto app = make_app();
        QCOMPARE(marked_theme(*app), QString("youtube"));
        // Qt emits activated for a user's choice, not when code changes the index, so the signal
        // is sent by hand to stand for a pick in the list.
        app->ui().theme_combo->activated(app->ui().theme_combo->findText("anime"));
        QCOMPARE(app->vars().theme_var->get(), QString("anime"));
        QCOMPARE(marked_theme(*app), QString("anime"));
        QCOMPARE(saved().theme_profile, QString("anime"));
        QVERIFY(app->vars().footer_var->get().contains("Theme: anime"));
        QCOMPARE(Theme::instance().profile(), *find_profile("anime"));

        app->ui().theme_actions->actions().at(2)->trigger(); // Gamer
        QCOMPARE(app->vars().theme_var->get(), QString("gamer"));
        QCOMPARE(app->ui().theme_combo->currentText(), QString("gamer"));
        QCOMPARE(marked_theme(*app), QString("gamer"));
        QCOMPARE(saved().theme_profile, QString("gamer"));
        QCOMPARE(app->vars().status_var->get(), QString("Ready to download.")); // the save is a silent one
    }

    void picking_the_active_profile_again_saves_and_restarts_the_wave() {
        auto app = make_app();
        app->set_theme_profile("other");
        for (int i = 0; i < 5; ++i)
            app->_animate_theme();
        // The restart leaves 0.18 and five ticks add 0.90, so the phase is about 1.08. That is
        // clear of the limit of 0.90 and far from a full turn, where it would wrap round.
        QVERIFY(app->theme_animator().phase() > 0.18 * 5);
        // The profile in the file is "other" before and after, so it cannot show whether a save
        // took place. A changed destination can.
        app->vars().destination_var->set("/srv/new-place");
        app->ui().theme_actions->actions().at(3)->trigger(); // Other, already marked
        QCOMPARE(marked_theme(*app), QString("other"));
        QCOMPARE(app->theme_animator().phase(), 0.18);
        QCOMPARE(saved().download_path, QString("/srv/new-place"));
        // A third destination keeps the save made through the menu from satisfying the check on
        // the list.
        app->vars().destination_var->set("/srv/third");
        app->ui().theme_combo->activated(app->ui().theme_combo->findText("other"));
        QCOMPARE(app->theme_animator().phase(), 0.18);
        QCOMPARE(saved().download_path, QString("/srv/third"));
    }

    // The unknown name stays in the variable, the footer and the file, while the colours fall back
    // to youtube. The menu marks nothing and the list has no current entry, so the list shows the
    // name as its placeholder text.
    void an_unknown_saved_profile_paints_youtube_and_stays_as_it_is() {
        auto app = make_app("{\"theme_profile\": \"neon\"}");
        QCOMPARE(app->vars().theme_var->get(), QString("neon"));
        QCOMPARE(app->_theme(), *find_profile("youtube"));
        QCOMPARE(Theme::instance().profile(), *find_profile("youtube"));
        QCOMPARE(marked_theme(*app), QString());
        QCOMPARE(app->ui().theme_combo->currentIndex(), -1);
        QCOMPARE(app->ui().theme_combo->placeholderText(), QString("neon"));
        QVERIFY(app->vars().footer_var->get().contains("Theme: neon"));
        // Saving must write "neon" back. Writing the fallback's name would replace the user's
        // setting without a choice having been made.
        app->save_defaults(false);
        QCOMPARE(saved().theme_profile, QString("neon"));
        app->set_theme_profile("normal");
        QCOMPARE(marked_theme(*app), QString("normal"));
        QCOMPARE(app->ui().theme_combo->currentText(), QString("normal"));
    }

    void a_tick_repaints_only_visible_pulsing_widgets() {
        auto app = make_app();
        app->_animate_theme();
        QCOMPARE(Theme::instance().last_repaint_count(), 0); // nothing shown yet
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->_animate_theme();
        // No events run between the tick and this read, so the timer cannot slip in another tick.
        // The total depends on how many widgets the window has, so it gets just a lower bound and
        // the next count is compared with it.
        const int shown = Theme::instance().last_repaint_count();
        QVERIFY(shown > 10);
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
        QVERIFY(QTest::qWaitForWindowExposed(library));
        app->hide();
        // Lets the events that follow hiding be handled first, so that a pulse wrongly put to rest
        // would already show in the next check.
        QCoreApplication::processEvents();
        QVERIFY(!app->theme_animator().resting());
        const double before = app->theme_animator().phase();
        QTRY_VERIFY_WITH_TIMEOUT(app->theme_animator().phase() != before, 2000);
        library->close();
        QTRY_VERIFY(app->theme_animator().resting());
        QVERIFY(!app->theme_animator().job()->isActive());
    }

    // A tick repaints only parts of some widgets (a field's frame, a list's arrow, a title); the
    // window on screen must then look exactly as a full repaint at the same pulse would draw it.
    void partial_repaints_match_a_full_repaint() {
        auto app = make_app(R"({"theme_profile": "gamer"})");
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        // At 40 the bar has both a filled and an empty part to compare.
        app->ui().progress_bar->setValue(40);
        QCoreApplication::processEvents();
        for (int tick = 0; tick < 7; ++tick) {
            app->_animate_theme();
            // Repaints asked for by a tick wait for the event loop. Running it after each tick
            // paints every step separately, so leftovers of an earlier pulse would stay visible;
            // without it the seven requests would merge.
            QCoreApplication::processEvents();
        }
        // Reads what the screen holds after the partial repaints, while the grab below draws the
        // whole window anew. No events run between the two, so both show the same pulse, and the
        // common format lets their pixels be compared directly.
        const QImage shown =
            app->screen()->grabWindow(app->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage full = app->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), full.size());
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                if (shown.pixel(x, y) != full.pixel(x, y)) {
                    // Names the widget under the first differing pixel for the failure text. The
                    // result is null where no child covers the point, and then the window itself
                    // is named.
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
};

QTEST_MAIN(TestThemeAnimation)
#include "test_theme_animation.moc"
