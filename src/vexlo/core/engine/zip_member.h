#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace vexlo {

struct UnpackOutcome {
    bool ok = false;
    bool cancelled = false;
    QString reason;    // why not, in words that finish "Unpacking ... failed: "
    QStringList found; // unpack_selected_members: the chosen files the archive held, in its order
};

// Reads the zip archive in `archive` (open for reading, seekable) with libarchive and hands the
// bytes of its one member `member` to `sink` piece by piece (`sink` returns an empty text, or why it
// could not take them, which ends the unpacking). The archive must hold exactly that one member: a
// regular file named `member` with no folder in its name. Any other member, a name with a folder
// or "..", a link, or more than `max_bytes` unpacked is refused. `cancelled` is asked between pieces.
UnpackOutcome unpack_single_member(QIODevice& archive, const QString& member, qint64 max_bytes,
                                   const std::function<QString(const QByteArray&)>& sink,
                                   const std::function<bool()>& cancelled = {});

// The kinds of archive a release may come as.
enum class ArchiveFormat {
    Zip,   // read through its central directory, as unzip does
    TarXz, // a tar archive compressed with xz, read in one pass
};

// One file to take out of an archive, by its whole name there ("top/bin/ffmpeg").
struct ArchiveFile {
    QString name;
    bool required = false;
    qint64 max_bytes = 0; // the most it may hold unpacked
};

// Which members of a release archive are taken, and what the archive may hold besides.
struct ArchiveSelection {
    ArchiveFormat format = ArchiveFormat::Zip;
    QString folder;        // "top/": every member lies inside it (the folder itself may be listed)
    QString closed_folder; // "top/bin/": every member inside it is one of `files`
    QList<ArchiveFile> files;
};

// Reads the archive in `archive` (open for reading, seekable) with libarchive and hands the bytes
// of each file of `selection` to `sink` (with its index in `selection.files`) piece by piece; every
// other member is passed over unread. Refused: a member outside `selection.folder`, with an
// absolute name, a ".." or an empty part in its name; a link or anything but a file or a folder,
// anywhere in the archive; any other member in `selection.closed_folder`; a chosen file listed
// twice or larger than its `max_bytes`; a required one missing. Nothing of the archive names a
// place to write to: the sink decides where the bytes go. `cancelled` is asked between pieces.
UnpackOutcome unpack_selected_members(QIODevice& archive, const ArchiveSelection& selection,
                                      const std::function<QString(int, const QByteArray&)>& sink,
                                      const std::function<bool()>& cancelled = {});

} // namespace vexlo
