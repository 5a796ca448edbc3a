#pragma once

// A library as a user's looks after a while: `count` entries, newest first, each with a cached
// thumbnail picture (a 480x360 JPEG, the size yt-dlp's usual thumbnails come in) and half of them
// with their file on disk. Written through the store, so the files are as the program writes them.
#include "vexlo/core/store/storage.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

inline void write_history_with_thumbnails(const QString& local_app_data, const QString& app_root, int count) {
    const QByteArray previous = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", local_app_data.toUtf8());
    {
        vexlo::AppStorage store(QStringLiteral("Vexlo Video downloader"), app_root);
        QDir().mkpath(app_root + QStringLiteral("/videos"));
        QList<vexlo::DownloadRecord> history;
        for (int i = 0; i < count; ++i) {
            vexlo::DownloadRecord r{
                QStringLiteral("Video number %1 with an ordinary title").arg(i),
                QStringLiteral("https://youtu.be/v%1").arg(i, 10, 10, QLatin1Char('0')),
                app_root + QStringLiteral("/videos/v%1.mp4").arg(i),
                QStringLiteral("2026-12-16 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'))};
            r.video_id = QStringLiteral("v%1").arg(i, 10, 10, QLatin1Char('0'));
            r.duration_text = QStringLiteral("4:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
            r.filesize_text = QStringLiteral("12.5 MB");
            r.file_type = QStringLiteral("MP4");
            r.resolution = QStringLiteral("1080p");
            r.status = QStringLiteral("Completed");
            history << r;
            if (i % 2 == 0) {
                QFile media(r.filepath);
                if (media.open(QIODevice::WriteOnly))
                    media.write("media");
            }
            QImage picture(480, 360, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
            QPainter painter(&picture); // some detail for the JPEG coder (no text: no font database here)
            for (int band = 0; band < 12; ++band)
                painter.fillRect(band * 40, (band * 53 + i * 7) % 300, 40, 60,
                                 QColor::fromHsv((i * 37 + band * 29) % 360, 200, 120));
            painter.end();
            picture.save(store.cached_thumbnail_path(r.video_id), "JPEG", 85);
        }
        store.save_history(history);
    }
    qputenv("LOCALAPPDATA", previous);
}
