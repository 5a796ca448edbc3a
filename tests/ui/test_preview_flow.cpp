// The preview card's flow over its controller, with no main window: the preview picture follows
// the thumbnail cache, and a preview's details fill the card.
#include "library_fixture.h"
#include "window_checks.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace vexlo;
using namespace vexlo::test;

class TestPreviewFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<LibraryFixture> fx_;
    std::unique_ptr<MainParts> rig_;

private slots:
    void init() {
        fx_ = std::make_unique<LibraryFixture>();
        rig_ = std::make_unique<MainParts>(*fx_);
    }
    void cleanup() {
        rig_.reset();
        fx_.reset();
    }

    // The preview picture: a placeholder, or the current preview's cached thumbnail once it
    // decodes, or a file named outright; each change is signalled.
    void the_preview_picture_follows_the_cache() {
        PreviewFlow& flow = rig_->preview;
        PictureCache& images = rig_->parts.images;
        QSignalSpy changed(&flow, &PreviewFlow::preview_image_changed);
        const QImage loading = images.placeholder(QSize(320, 180), "Loading");
        const QImage preview = images.placeholder(QSize(320, 180), "Preview");

        flow.show_preview_placeholder("Loading");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(*images.preview_image, loading);

        flow.show_preview_from_cache(); // no current preview
        QCOMPARE(*images.preview_image, preview);

        PreviewMetadata metadata;
        metadata.video_id = "abc";
        flow.set_preview(metadata);
        const QString cached = rig_->parts.storage.cached_thumbnail_path("abc");
        write_all(cached, "half a pictu"); // still being written, or damaged
        flow.show_preview_from_cache();
        QCOMPARE(*images.preview_image, preview);

        QFile::remove(cached);
        QFile::copy(solid_picture("png"), cached);
        flow.show_preview_from_cache();
        const QColor shown = images.preview_image->pixelColor(10, 10);
        QVERIFY2(std::abs(shown.red() - 0x33) <= 6 && std::abs(shown.green() - 0x66) <= 6 &&
                     std::abs(shown.blue() - 0xCC) <= 6,
                 qPrintable(shown.name()));
        QVERIFY(images.history_images.contains("preview:" + cached));

        // A forced path wins over the current preview's file.
        const QString other = rig_->parts.storage.cached_thumbnail_path("other");
        QImage red(320, 180, QImage::Format_RGB32);
        red.fill(QColor(255, 0, 0));
        QVERIFY(red.save(other, "PNG"));
        flow.show_preview_from_cache(other);
        QCOMPARE(images.preview_image->pixelColor(0, 0), QColor(255, 0, 0));
        QCOMPARE(changed.count(), 5);
    }
};

QTEST_MAIN(TestPreviewFlow)
#include "test_preview_flow.moc"
