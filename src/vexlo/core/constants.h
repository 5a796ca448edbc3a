#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace vexlo {

inline const QString APP_NAME = QStringLiteral("Vexlo Video downloader");
// The project version, set by the build from its project declaration.
inline const QString APP_VERSION = QStringLiteral(VEXLO_VERSION);
// Windows names; the platform layer maps them to the local program names.
inline const QString MAIN_EXE_NAME = QStringLiteral("Vexlo Video downloader.exe");
inline const QString LAUNCHER_EXE_NAME = QStringLiteral("Vexlo Launcher.exe");
// The uninstaller the Windows installer writes into the application folder: its presence marks an
// installed copy.
inline const QString UNINSTALLER_EXE_NAME = QStringLiteral("Uninstall Vexlo.exe");
inline const QString CLI_LAUNCHER_NAME = QStringLiteral("Open Vexlo Console.cmd");

inline const QString FORMAT_MP4_VIDEO = QStringLiteral("MP4 Video");
inline const QString FORMAT_MP3_AUDIO = QStringLiteral("MP3 Audio");
inline const QStringList FORMAT_OPTIONS = {FORMAT_MP4_VIDEO,
                                           FORMAT_MP3_AUDIO,
                                           QStringLiteral("M4A Audio"),
                                           QStringLiteral("Opus Audio"),
                                           QStringLiteral("FLAC Audio"),
                                           QStringLiteral("WAV Audio")};

// The audio formats: the format list's label and the codec yt-dlp converts to (also the file's
// extension).
struct AudioFormat {
    QString label;
    QString codec;
};
inline const QList<AudioFormat> AUDIO_FORMATS = {
    {FORMAT_MP3_AUDIO, QStringLiteral("mp3")},
    {QStringLiteral("M4A Audio"), QStringLiteral("m4a")},
    {QStringLiteral("Opus Audio"), QStringLiteral("opus")},
    {QStringLiteral("FLAC Audio"), QStringLiteral("flac")},
    {QStringLiteral("WAV Audio"), QStringLiteral("wav")},
};

// The codec of an audio format's label; empty for video.
inline QString audio_codec_for(const QString& file_mode) {
    for (const AudioFormat& format : AUDIO_FORMATS) {
        if (format.label == file_mode)
            return format.codec;
    }
    return QString();
}

// The extension of the file a format gives.
inline QString format_extension(const QString& file_mode) {
    const QString codec = audio_codec_for(file_mode);
    return codec.isEmpty() ? QStringLiteral("mp4") : codec;
}
inline const QStringList RESOLUTION_OPTIONS = {QStringLiteral("360p"), QStringLiteral("720p"),
                                               QStringLiteral("1080p"), QStringLiteral("Best available")};

// The title of an entry or a preview that has none.
inline const QString UNKNOWN_TITLE = QStringLiteral("Unknown title");
// The message of a failure that carries no text of its own.
inline const QString UNEXPECTED_ERROR = QStringLiteral("Unexpected error.");

struct SpeedOption {
    QString label;
    QString rate; // empty: no cap
};

inline const QList<SpeedOption> SPEED_OPTIONS = {
    {QStringLiteral("2 Mbps"), QStringLiteral("250K")},
    {QStringLiteral("4 Mbps"), QStringLiteral("500K")},
    {QStringLiteral("10 Mbps"), QStringLiteral("1250K")},
    {QStringLiteral("25 Mbps"), QStringLiteral("3125K")},
    {QStringLiteral("50 Mbps"), QStringLiteral("6250K")},
    {QStringLiteral("Unlimited"), QString()},
};

// yt-dlp's rate limit for a speed choice's label: empty for "Unlimited" and for a label not listed.
inline QString speed_rate_for(const QString& label) {
    for (const SpeedOption& option : SPEED_OPTIONS) {
        if (option.label == label)
            return option.rate;
    }
    return QString();
}

} // namespace vexlo
