// Pictures: decoding by content, the centred cover crop, the placeholders in the theme's colours
// and the history thumbnails, over a picture cache and a store of their own, without a window.
#include "fixtures.h"
#include "vexlo/core/constants.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/ui/main_window/picture_cache.h"
#include "vexlo/ui/main_window/thumbnails.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Blue marks what a crop has to cut away. The other four colours have a blue channel of 0, and so
// has any mix of them, so smoothing between quadrants cannot be mistaken for a leftover strip.
const QColor RED(255, 0, 0), GREEN(0, 255, 0), YELLOW(255, 255, 0), BLACK(0, 0, 0), BLUE(0, 0, 255);

// Blue everywhere except `painted`, which holds four quadrants without any blue in them.
QImage quadrant_picture(QSize size, QRect painted) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(BLUE);
    QPainter p(&image);
    // Integer halves may leave a remainder, which goes to the right and lower quadrants. A width
    // of 5 is split into 2 and 3, so no blue column stays inside the painted area.
    const int half_w = painted.width() / 2, half_h = painted.height() / 2;
    p.fillRect(painted.x(), painted.y(), half_w, half_h, RED);
    p.fillRect(painted.x() + half_w, painted.y(), painted.width() - half_w, half_h, GREEN);
    p.fillRect(painted.x(), painted.y() + half_h, half_w, painted.height() - half_h, YELLOW);
    p.fillRect(painted.x() + half_w, painted.y() + half_h, painted.width() - half_w,
               painted.height() - half_h, BLACK);
    return image;
}

// Compares channel by channel, limit included, because lossy formats and scaling shift colours
// slightly. Exact comparison is kept for pictures that are drawn and not decoded.
bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestThumbnails : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<AppStorage> storage_;
    // Declared after the store, so it is destroyed first and its path callback does not outlive
    // the store it calls.
    std::unique_ptr<PictureCache> images_;
    QString theme_ = QStringLiteral("youtube"); // the theme choice placeholders take their colours from

    // Varies just what the history thumbnails depend on: the id and the path form the key, and the
    // file type gives the placeholder's label.
    static DownloadRecord entry(const QString& video_id, const QString& filepath, const QString& file_type) {
        DownloadRecord record("Title", "https://youtu.be/x", filepath, "2026-01-01 10:00:00");
        record.video_id = video_id;
        record.file_type = file_type;
        return record;
    }

private slots:
    // Gives each test, and each data row, an empty picture folder and an empty cache. The
    // environment variable is set before the store is built, so that its files land in the
    // temporary folder. The theme is reset because the placeholder test changes it.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir_->filePath("app"));
        qputenv("LOCALAPPDATA", dir_->filePath("local").toUtf8());
        storage_ = std::make_unique<AppStorage>(APP_NAME, dir_->filePath("app"));
        theme_ = QStringLiteral("youtube");
        // Both callbacks read the members when they are called, so a test can assign theme_
        // afterwards and the same cache uses the new choice.
        images_ = std::make_unique<PictureCache>(
            [this] { return theme_; },
            [this](const QString& video_id) { return storage_->cached_thumbnail_path(video_id); });
    }

    void decodes_by_content_not_by_name_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("WebP") << solid_picture("webp");
        QTest::newRow("PNG") << solid_picture("png");
        QTest::newRow("JPEG") << solid_picture("jpeg");
    }

    // The cache path ends in .jpg whatever the content is, so a WebP or PNG file lies there under
    // a misleading name. Decoding has to go by the bytes; going by the suffix would fail for two
    // of the three rows.
    void decodes_by_content_not_by_name() {
        QFETCH(QString, source);
        const QString cached = storage_->cached_thumbnail_path("vid");
        QVERIFY(cached.endsWith(".jpg"));
        QFile::copy(source, cached);
        const std::optional<QImage> image = images_->load(cached, QSize(320, 180), "history:vid:");
        QVERIFY(image.has_value());
        QCOMPARE(image->size(), QSize(320, 180));
        QCOMPARE(image->format(), QImage::Format_RGB32);
        QVERIFY2(near(image->pixelColor(160, 90), QColor(0x33, 0x66, 0xCC)),
                 qPrintable(image->pixelColor(160, 90).name()));
        // A picture that decodes is remembered under the key passed to load().
        QVERIFY(images_->history_images.contains("history:vid:"));
    }

    void cover_crop_keeps_the_centre_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QRect>("painted"); // the rest is blue and must be cut away
        QTest::addColumn<QSize>("target");
        QTest::addColumn<bool>("unscaled"); // then the result is exactly the painted area

        // At 320 pixels wide, 16:9 needs 180 of the 240 rows. The other 60 are cut as 30 at the
        // top and 30 at the bottom, so the kept area starts at y = 30.
        QTest::newRow("4:3 loses strips at top and bottom")
            << QSize(320, 240) << QRect(0, 30, 320, 180) << QSize(320, 180) << true;
        // At 180 rows, 16:9 needs 320 of the 480 columns, so 80 go on either side.
        QTest::newRow("wider than 16:9 loses strips at left and right")
            << QSize(480, 180) << QRect(80, 0, 320, 180) << QSize(320, 180) << true;
        QTest::newRow("4:3 shrunk") << QSize(1280, 960) << QRect(0, 120, 1280, 720) << QSize(320, 180)
                                    << false;
        QTest::newRow("16:9 shrunk to a history thumbnail")
            << QSize(1280, 720) << QRect(0, 0, 1280, 720) << QSize(170, 96) << false;
        // 170x96 is not quite 16:9. A width of 640 keeps about 640 * 96 / 170 = 361.4 rows,
        // starting near y = 59.3. The painted area runs from 58 to 422, a little beyond that on
        // both sides, so blending at the edges does not pull in blue.
        QTest::newRow("4:3 to a history thumbnail, uneven cut")
            << QSize(640, 480) << QRect(0, 58, 640, 364) << QSize(170, 96) << false;
        QTest::newRow("small source enlarged")
            << QSize(64, 48) << QRect(0, 6, 64, 36) << QSize(320, 180) << false;
    }

    void cover_crop_keeps_the_centre() {
        QFETCH(QSize, source);
        QFETCH(QRect, painted);
        QFETCH(QSize, target);
        QFETCH(bool, unscaled);
        const QImage picture = quadrant_picture(source, painted);
        const QImage result = cover_crop(picture, target);
        QCOMPARE(result.size(), target);
        // Without scaling no pixel may change, so the result must equal the cut-out area exactly.
        if (unscaled)
            QCOMPARE(result, picture.copy(painted));
        const int w = target.width(), h = target.height();
        // One corner from each quadrant shows that the picture is neither mirrored nor turned,
        // which the search for blue below could not tell.
        QCOMPARE(result.pixelColor(0, 0), RED);
        QCOMPARE(result.pixelColor(w - 1, 0), GREEN);
        QCOMPARE(result.pixelColor(0, h - 1), YELLOW);
        QCOMPARE(result.pixelColor(w - 1, h - 1), BLACK);
        // Looks at every pixel, because a crop that is off by a single row or column leaves just a
        // thin blue line at one edge.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (qBlue(result.pixel(x, y)) != 0)
                    QFAIL(qPrintable(QString("blue strip left at %1,%2").arg(x).arg(y)));
            }
        }
    }

    // Large JPEGs take a faster, reduced decode; the picture must still be the centred crop.
    void a_large_jpeg_keeps_the_centre_data() {
        QTest::addColumn<QSize>("target");
        QTest::newRow("preview") << QSize(320, 180);
        QTest::newRow("history") << QSize(170, 96);
    }

    void a_large_jpeg_keeps_the_centre() {
        QFETCH(QSize, target);
        const QString cached = storage_->cached_thumbnail_path("big");
        // The source keeps 120 blue rows above and below the painted part, so a reduced decode
        // followed by a crop in the wrong place would bring blue into the corners.
        QVERIFY(quadrant_picture(QSize(1280, 960), QRect(0, 120, 1280, 720)).save(cached, "JPEG", 95));
        const std::optional<QImage> image = images_->load(cached, target, "history:big:");
        QVERIFY(image.has_value());
        QCOMPARE(image->size(), target);
        const int w = target.width(), h = target.height();
        // The corners are read one pixel inwards and with a wider tolerance. For 170x96 the crop
        // keeps about 1280 * 96 / 170 = 722.8 rows, slightly more than the 720 painted ones, so
        // the outermost rows can carry some blue, and JPEG blurs sharp colour edges as well.
        const QList<std::pair<QPoint, QColor>> corners{
            {{1, 1}, RED}, {{w - 2, 1}, GREEN}, {{1, h - 2}, YELLOW}, {{w - 2, h - 2}, BLACK}};
        for (const auto& [point, colour] : corners)
            QVERIFY2(near(image->pixelColor(point), colour, 16), qPrintable(image->pixelColor(point).name()));
    }

    void placeholders_are_drawn_in_the_theme_and_cached_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("panel_alt");
        QTest::addColumn<QColor>("border");
        QTest::newRow("youtube") << "youtube" << QColor("#FFE2DE") << QColor("#F1C8C3");
        QTest::newRow("gamer") << "gamer" << QColor("#232844") << QColor("#2C345B");
        QTest::newRow("unknown name: youtube colours") << "neon" << QColor("#FFE2DE") << QColor("#F1C8C3");
    }

    void placeholders_are_drawn_in_the_theme_and_cached() {
        QFETCH(QString, theme);
        QFETCH(QColor, panel_alt);
        QFETCH(QColor, border);
        theme_ = theme;
        const QImage image = images_->placeholder(QSize(320, 180), "Preview");
        QCOMPARE(image.size(), QSize(320, 180));
        // The frame is two pixels wide: columns 0 and 1 and columns 318 and 319 have the border
        // colour, and the panel colour begins at (2, 2).
        QCOMPARE(image.pixelColor(0, 0), border);
        QCOMPARE(image.pixelColor(1, 90), border);
        QCOMPARE(image.pixelColor(319, 179), border);
        QCOMPARE(image.pixelColor(318, 1), border);
        QCOMPARE(image.pixelColor(2, 2), panel_alt);
        QCOMPARE(image.pixelColor(160, 40), panel_alt);
        // The label is drawn from x = 16, y = 82 on.
        int inked_label = 0, inked_elsewhere = 0;
        // Walks the area inside the frame and counts what is not plain panel colour, smoothed
        // letter edges included. Ink may lie only in the label's band, from x = 16 and from y = 82
        // to 99. The lower bound of 20 shows that a text was drawn without depending on the font's
        // exact shapes.
        for (int y = 2; y < 178; ++y) {
            for (int x = 2; x < 318; ++x) {
                if (image.pixelColor(x, y) == panel_alt)
                    continue;
                (x >= 16 && y >= 82 && y < 100 ? inked_label : inked_elsewhere) += 1;
            }
        }
        QVERIFY(inked_label > 20);
        QCOMPARE(inked_elsewhere, 0);

        // The key holds the chosen name, not the profile that supplies the colours. For "neon" it
        // ends in "neon" although the picture is painted in youtube's colours.
        const QString key = "placeholder:320x180:Preview:" + theme;
        QCOMPARE(images_->placeholder_key(QSize(320, 180), "Preview"), key);
        QVERIFY(images_->placeholder_cache.contains(key));
        // Equal cache keys mean the same image data, which is stricter than equal pixels: a second
        // drawing that looks the same would fail here.
        QCOMPARE(images_->placeholder(QSize(320, 180), "Preview").cacheKey(),
                 image.cacheKey()); // not redrawn
        QVERIFY(images_->placeholder(QSize(320, 180), "Loading").cacheKey() != image.cacheKey());
        QVERIFY(images_->placeholder(QSize(170, 96), "Preview").size() == QSize(170, 96));
    }

    void history_thumbnails() {
        const DownloadRecord video = entry("vid", "/media/a.mp4", "MP4");
        const QString key = PictureCache::history_key(video);
        QCOMPARE(key, QString("history:vid:/media/a.mp4"));

        // No cache file yet: the file-type placeholder, not remembered as the entry's picture.
        const QImage first = images_->history_thumbnail(video);
        // Images are compared by their pixels, so the expected placeholder can be asked for under
        // a key of its own.
        QCOMPARE(first, images_->placeholder(QSize(170, 96), "MP4", "fresh key"));
        // Remembering the placeholder here would hide the real picture once its file arrives.
        QVERIFY(!images_->history_images.contains(key));

        // A broken file is tried again at the next drawing.
        const QString cached = storage_->cached_thumbnail_path("vid");
        write_all(cached, "not a picture");
        // Content that cannot be decoded gives the same placeholder as a file that is not there,
        // and again nothing is remembered.
        QCOMPARE(images_->history_thumbnail(video), first);
        QVERIFY(!images_->history_images.contains(key));

        // Once the file decodes it is shown and remembered, even after the file goes away.
        QFile::remove(cached);
        // QFile::copy does not overwrite, so the broken file had to be removed before this one
        // could take its place.
        QFile::copy(solid_picture("webp"), cached);
        const QImage decoded = images_->history_thumbnail(video);
        QCOMPARE(decoded.size(), QSize(170, 96));
        QVERIFY(near(decoded.pixelColor(85, 48), QColor(0x33, 0x66, 0xCC)));
        QVERIFY(images_->history_images.contains(key));
        QFile::remove(cached);
        // With the file gone a new decode would fail, so the same image data can only come from
        // the remembered pictures.
        QCOMPARE(images_->history_thumbnail(video).cacheKey(), decoded.cacheKey());

        // Same id, another path: decoded afresh under its own key (here: the file is gone).
        const DownloadRecord moved = entry("vid", "/elsewhere/a.mp4", "MP4");
        // The remembered picture belongs to the other path and must not be used for this one. Both
        // entries have the type MP4, so the placeholder equals the very first one.
        QCOMPARE(images_->history_thumbnail(moved), first);

        // No id: a placeholder with the file type, or "Media".
        QCOMPARE(images_->history_thumbnail(entry("", "/x.mp3", "MP3")),
                 images_->placeholder(QSize(170, 96), "MP3", "another key"));
        QCOMPARE(images_->history_thumbnail(entry("", "/y.bin", "")),
                 images_->placeholder(QSize(170, 96), "Media", "a third key"));
    }
};

// Supplies the application object that Qt needs for fonts, without which the placeholder labels
// could not be drawn.
QTEST_MAIN(TestThumbnails)
#include "test_thumbnails.moc"
