/*
 * Checks the colour arithmetic behind the themes without building a window, since the VexloApp
 * functions used here are static. Fixed values pin down the texts that ThemePalette::derived
 * gives, and a sweep over the pulse then holds the colours of ThemePalette::compute to those
 * texts. Further tests cover the blending, reading and writing of colour texts and the profile
 * table that all of this starts from. Results are compared as upper-case #RRGGBB texts or as
 * channel numbers, so a difference of one in a channel fails.
 */
#include "vexlo/ui/main_window/vexlo_app.h"
#include "vexlo/ui/theme/theme.h"

#include <QTest>

using namespace vexlo;

class TestThemeColors : public QObject {
    Q_OBJECT

private slots:
    // The two exact halves test the rounding from both sides. 94.5 must become 94 (5E), where
    // rounding halves up would give 95, and 171.5 must become 172 (AC), where cutting off the
    // fraction would give 171.
    void derived_colours_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<double>("pulse");
        QTest::addColumn<QStringList>("expected"); // accent, accent_soft, border, title_color (a prefix)
        // The accent's green and blue channels are exactly 94.5 here and go to the even 94.
        QTest::newRow("youtube at rest")
            << "youtube" << 0.0 << QStringList{"#FF5E5E", "#FFDEDB", "#F2C6C2", "#593938"};
        QTest::newRow("youtube at full glow")
            << "youtube" << 1.0 << QStringList{"#FF8C8C", "#FFD4D1", "#F4C3BF", "#7F5554"};
        // A green channel of exactly 171.5 goes to the even 172.
        QTest::newRow("normal at full glow") << "normal" << 1.0 << QStringList{"#75ACFA"};
        QTest::newRow("gamer at rest")
            << "gamer" << 0.0 << QStringList{"#37E2C4", "#2A3753", "#334268", "#D9F2FF"};
    }
    void derived_colours() {
        QFETCH(QString, profile);
        QFETCH(double, pulse);
        QFETCH(QStringList, expected);
        const ThemeColors* colors = find_profile(profile);
        QVERIFY(colors);
        const auto derived = ThemePalette::derived(*colors, pulse);
        const QStringList got{derived[0], derived[1], derived[2], derived[3]};
        // A row may list fewer than four colours, and just that many are compared. The row for
        // "normal" has one, so it checks the accent alone.
        QCOMPARE(got.mid(0, expected.size()), expected);
    }

    // The palette a pulse step paints with blends parsed colours; it must give the texts' colours
    // at every step of the wave, for every profile.
    void pulse_steps_paint_the_blended_colours() {
        // Fixes the number of profiles, so the loop cannot pass by running over an empty or
        // shortened list.
        QCOMPARE(profile_names().size(), 5);
        for (const QString& name : profile_names()) {
            const ThemeColors* colors = find_profile(name);
            QVERIFY(colors);
            // Covers 41 pulses from 0 to 1 in steps of 0.025, both ends included. The many values
            // in between bring out rounding differences that the ends alone could miss.
            for (int step = 0; step <= 40; ++step) {
                const double pulse = step / 40.0;
                const ThemePalette palette = ThemePalette::compute(*colors, pulse);
                const auto derived = ThemePalette::derived(*colors, pulse);
                // QColor::name() writes lower-case digits, while the derived texts are upper-case.
                // The order must follow derived(): accent, soft accent, border, title.
                const QStringList got{
                    palette.derived_accent.name().toUpper(), palette.accent_soft.name().toUpper(),
                    palette.derived_border.name().toUpper(), palette.title_color.name().toUpper()};
                QCOMPARE(got, QStringList(derived.begin(), derived.end()));
            }
        }
    }

    // The calls are made while the rows are built, so the test function has nothing left to do but
    // compare two texts.
    void blending_and_channel_texts_data() {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        // The weight is limited to the range 0 to 1. Unlimited, -0.5 would take green from 49 to
        // 49 - 0.5 * 130 = -16, and 1.5 would take it to 244, past the end colour's 179.
        QTest::newRow("weight below 0 gives the start")
            << VexloApp::_blend_color("#FF3131", "#FFB3B3", -0.5) << "#FF3131";
        QTest::newRow("weight above 1 gives the end")
            << VexloApp::_blend_color("#FF3131", "#FFB3B3", 1.5) << "#FFB3B3";
        QTest::newRow("halves go to the even neighbour, up")
            << VexloApp::_blend_color("#000000", "#030303", 0.5) << "#020202"; // 1.5 -> 2
        QTest::newRow("halves go to the even neighbour, down")
            << VexloApp::_blend_color("#000000", "#050505", 0.5) << "#020202"; // 2.5 -> 2
        // Channels outside 0 to 255 go to the nearest limit: -3 becomes 00 and 300 becomes FF.
        QTest::newRow("channels limited, two upper-case digits")
            << VexloApp::_rgb_to_hex(-3, 128, 300) << "#0080FF";
        QTest::newRow("small channels keep their leading zero")
            << VexloApp::_rgb_to_hex(1, 10, 171) << "#010AAB";
        QTest::newRow("lower-case input, repeated hash")
            << VexloApp::_blend_color("##ff3131", "#ffb3b3", 0) << "#FF3131";
    }
    void blending_and_channel_texts() {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    // Leading hashes are dropped however often they are repeated, and digits may be in either
    // case. Too few digits or a character that is not hexadecimal throws instead of giving a
    // partial colour.
    void reading_colour_texts() {
        QCOMPARE(VexloApp::_hex_to_rgb("#1570EF"), (std::array<int, 3>{0x15, 0x70, 0xEF}));
        QCOMPARE(VexloApp::_hex_to_rgb("##9ec5fe"), (std::array<int, 3>{0x9E, 0xC5, 0xFE}));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, VexloApp::_hex_to_rgb("#12345"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, VexloApp::_hex_to_rgb("#12G456"));
    }

    void every_profile_has_the_nine_roles_in_table_order() {
        QCOMPARE(profile_names(), (QStringList{"normal", "youtube", "gamer", "other", "anime"}));
        const QStringList roles{"accent", "accent_2",  "bg",      "border", "muted",
                                "panel",  "panel_alt", "success", "text"};
        for (const ProfileTheme& profile : PROFILE_THEMES) {
            QCOMPARE(profile.colors.keys(), roles);
            // Reading a colour and writing it again must give the same text. This holds the table
            // to one hash and six upper-case digits, the form in which other checks compare its
            // values.
            for (const QString& color : profile.colors)
                QCOMPARE(VexloApp::_rgb_to_hex(VexloApp::_hex_to_rgb(color)[0],
                                               VexloApp::_hex_to_rgb(color)[1],
                                               VexloApp::_hex_to_rgb(color)[2]),
                         color);
        }
    }
};

QTEST_MAIN(TestThemeColors)
#include "test_theme_colors.moc"
