/*
 * Gathers a media file's size, resolution, type and duration as display texts, asking ffprobe
 * first and falling back on the file's name and size. read_with_ffprobe gives all details or none,
 * so _probe_media never mixes a half-read answer with the fall-back. An unreadable size is the one
 * failure raised to the caller, as an EngineError. The waits for ffprobe have no time limit, so
 * the calling thread blocks until it ends.
 */
#include "vexlo/core/engine/controller.h"

#include "vexlo/core/value_helpers.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <filesystem>
#include <system_error>

namespace vexlo {

namespace {

// The file's size in bytes; throws when it can no longer be read.
double file_size(const QString& path) {
    // The error_code form keeps the standard library from throwing its own exception for a failed
    // read: _probe_media catches only EngineError.
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::path(path.toStdU16String()), ec);
    if (ec)
        throw EngineError(
            ("Cannot read the size of " + path + ": " + QString::fromStdString(ec.message())).toStdString());
    return static_cast<double>(size);
}

// The extension without its dot, upper-cased; leading dots of a name do not start an extension.
QString type_of(const QString& path) {
    QString name = QFileInfo(path).fileName();
    // ".clip.mp4" becomes "clip.mp4" and gives "MP4"; ".mp4" becomes "mp4", has no dot left and
    // gives an empty type.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toUpper();
}

// What ffprobe said, or nothing when it failed in any way.
std::optional<MediaInfo> read_with_ffprobe(const EngineTools& tools, const QString& path) {
    QProcess process;
    tools.prepare_engine_child(process, tools.ffprobe,
                               {QStringLiteral("-v"), QStringLiteral("quiet"),
                                QStringLiteral("-print_format"), QStringLiteral("json"),
                                QStringLiteral("-show_format"), QStringLiteral("-show_streams"), path});
    // Error output must stay apart from standard output, which has to be pure JSON for the parser.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(-1))
        return std::nullopt;
    process.waitForFinished(-1);
    const QByteArray out = process.readAllStandardOutput();
    process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    // ffprobe writes JSON as UTF-8; the parser replaces any undecodable bytes.
    QJsonParseError parse_error{};
    const QJsonDocument document = QJsonDocument::fromJson(out, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    QJsonObject video;
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    // The first video stream supplies the height. If there is none, `video` stays an empty object.
    for (const QJsonValue& stream : streams) {
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == QLatin1String("video")) {
            video = stream.toObject();
            break;
        }
    }
    std::optional<double> duration;
    const QJsonValue duration_value =
        root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration"));
    // The duration is accepted as a number or as a text such as "12.345". A text that is no number
    // discards the whole answer, while a missing or empty one only makes the duration "Unknown".
    if (duration_value.isDouble()) {
        duration = duration_value.toDouble();
    } else if (duration_value.isString() && !duration_value.toString().isEmpty()) {
        bool ok = false;
        duration = duration_value.toString().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }

    MediaInfo info;
    info.filesize_text = format_bytes(file_size(path));
    const qint64 height = video.value(QStringLiteral("height")).toInteger();
    // A missing height reads as 0, so a file without a video stream is labelled "Audio"; 1080
    // gives "1080p".
    info.resolution = height != 0 ? QString::number(height) + QLatin1Char('p') : QStringLiteral("Audio");
    info.file_type = type_of(path);
    info.duration_text = duration ? format_duration(*duration) : QStringLiteral("Unknown");
    info.streams = static_cast<int>(streams.size());
    return info;
}

} // namespace

MediaInfo YtDlpController::_probe_media(const EngineTools& tools, const QString& file_path) {
    // A missing file is no error here: the caller gets a default MediaInfo.
    if (file_path.isEmpty() || !QFileInfo::exists(file_path))
        return {};
    try {
        if (auto info = read_with_ffprobe(tools, file_path))
            return *info;
    } catch (const EngineError&) {
        // The size could not be read; the fall-back below tries once more and reports it.
    }
    MediaInfo info;
    info.filesize_text = format_bytes(file_size(file_path));
    // Without ffprobe the name is the only hint, and only ".mp3" is taken as proof of audio. The
    // stream count keeps its default.
    info.resolution = file_path.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)
                          ? QStringLiteral("Audio")
                          : QStringLiteral("Unknown");
    info.file_type = type_of(file_path);
    info.duration_text = QStringLiteral("Unknown");
    return info;
}

} // namespace vexlo
