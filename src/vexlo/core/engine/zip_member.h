#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace vexlo {

struct UnpackOutcome {
    bool ok = false;
    bool cancelled = false;
    QString reason; // why not, in words that finish "Unpacking ... failed: "
};

// Reads the zip archive in `archive` (open for reading, seekable) with libarchive and hands the
// bytes of its one member `member` to `sink` piece by piece (`sink` returns an empty text, or why it
// could not take them, which ends the unpacking). The archive must hold exactly that one member: a
// regular file named `member` with no folder in its name. Any other member, a name with a folder
// or "..", a link, or more than `max_bytes` unpacked is refused. `cancelled` is asked between pieces.
UnpackOutcome unpack_single_member(QIODevice& archive, const QString& member, qint64 max_bytes,
                                   const std::function<QString(const QByteArray&)>& sink,
                                   const std::function<bool()>& cancelled = {});

} // namespace vexlo
