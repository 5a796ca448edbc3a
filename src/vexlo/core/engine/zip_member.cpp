/*
 * Unpacks a zip archive that must hold a single file of an expected name, streaming the bytes to a
 * callback. libarchive pulls the archive through two functions that read and seek the caller's
 * device. The main loop checks each header before it reads that member's data, then passes the
 * blocks on. Any failure returns at once with a reason, while success is known only when the walk
 * reaches the archive's end. The sink may therefore already hold bytes when a failure comes, and
 * its output counts only once `ok` is set.
 */
#include "vexlo/core/engine/zip_member.h"

#include <QIODevice>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <memory>

namespace vexlo {

namespace {

constexpr qint64 READ_PIECE = 64 * 1024;

// libarchive reads the archive through these, so it works on any open file (one without a name
// too) and never opens a path of its own.
struct Source {
    // Borrowed from the caller, who keeps it open during the unpacking.
    QIODevice* device = nullptr;
    QByteArray buffer;
};

// libarchive goes on using the returned block after this function ends, so the bytes live in
// `Source` and stay valid until the next read. A count of 0 tells it that the archive's data has
// ended.
la_ssize_t read_piece(struct archive* reader, void* data, const void** block) {
    auto* source = static_cast<Source*>(data);
    source->buffer.resize(READ_PIECE);
    const qint64 got = source->device->read(source->buffer.data(), READ_PIECE);
    if (got < 0) {
        archive_set_error(reader, EIO, "%s", qPrintable(source->device->errorString()));
        return ARCHIVE_FATAL;
    }
    *block = source->buffer.constData();
    return static_cast<la_ssize_t>(got);
}

// Returns the new absolute position. With SEEK_SET the offset is already the target; with SEEK_END
// in a device of 1000 bytes, an offset of -100 gives 900.
la_int64_t seek_to(struct archive*, void* data, la_int64_t offset, int whence) {
    auto* source = static_cast<Source*>(data);
    qint64 target = offset;
    if (whence == SEEK_CUR)
        target += source->device->pos();
    else if (whence == SEEK_END)
        target += source->device->size();
    if (target < 0 || !source->device->seek(target))
        return ARCHIVE_FATAL;
    return target;
}

struct ReaderFree {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};

// libarchive gives null when it has recorded no error text, hence the fallback.
QString archive_text(struct archive* reader) {
    const char* said = archive_error_string(reader);
    return said ? QString::fromUtf8(said) : QStringLiteral("unreadable data");
}

UnpackOutcome refused(const QString& why) {
    UnpackOutcome outcome;
    outcome.reason = why;
    return outcome;
}

// Why a member's name is not the plain file name `member`; empty when it is.
QString name_refusal(const QString& name, const QString& member) {
    // Two dots anywhere are enough, so "a..b" is refused too. The order picks the clearest reason:
    // with "tool.exe" expected, "bin/tool.exe" is reported for its folder and not just as a
    // different name.
    if (name.contains(QLatin1String("..")))
        return QStringLiteral("the archive's member \"%1\" leads out of its folder").arg(name);
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char(':')))
        return QStringLiteral("the archive's member \"%1\" has a folder in its name").arg(name);
    if (name != member)
        return QStringLiteral("the archive holds \"%1\", not %2").arg(name, member);
    return QString();
}

} // namespace

UnpackOutcome unpack_single_member(QIODevice& archive, const QString& member, qint64 max_bytes,
                                   const std::function<QString(const QByteArray&)>& sink,
                                   const std::function<bool()>& cancelled) {
    // The caller may have left the device at any position, for instance at the end after writing
    // it.
    if (!archive.seek(0))
        return refused(QStringLiteral("the archive cannot be read (%1)").arg(archive.errorString()));
    std::unique_ptr<struct archive, ReaderFree> reader(archive_read_new());
    if (!reader)
        return refused(QStringLiteral("the archive reader cannot start"));
    Source source{&archive, QByteArray()};
    // The seekable reader goes by the zip's central directory, as unzip does.
    archive_read_support_format_zip_seekable(reader.get());
    archive_read_set_read_callback(reader.get(), read_piece);
    archive_read_set_seek_callback(reader.get(), seek_to);
    archive_read_set_callback_data(reader.get(), &source);
    if (archive_read_open1(reader.get()) != ARCHIVE_OK)
        return refused(
            QStringLiteral("the file is not a readable zip archive (%1)").arg(archive_text(reader.get())));

    int members = 0;
    struct archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // ARCHIVE_WARN still delivers a usable entry, so only worse results end the unpacking.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return refused(QStringLiteral("the archive is damaged (%1)").arg(archive_text(reader.get())));
        const char* raw_name = archive_entry_pathname_utf8(entry);
        // The UTF-8 form is null when the name cannot be converted. If the raw name is missing
        // too, the name stays empty and fails the comparison with any non-empty `member`.
        if (!raw_name)
            raw_name = archive_entry_pathname(entry);
        const QString name = raw_name ? QString::fromUtf8(raw_name) : QString();
        // Counted before the name is checked, so a second member is refused even under the
        // expected name. By then the first one has already gone to the sink.
        if (++members > 1)
            return refused(
                QStringLiteral("the archive holds more than one file (\"%1\" besides %2)").arg(name, member));
        const QString bad_name = name_refusal(name, member);
        if (!bad_name.isEmpty())
            return refused(bad_name);
        // A hard link can carry the type of a regular file, so the type check below would not be
        // enough.
        if (archive_entry_symlink(entry) || archive_entry_hardlink(entry) ||
            archive_entry_filetype(entry) == AE_IFLNK)
            return refused(QStringLiteral("the archive's member %1 is a link").arg(name));
        if (archive_entry_filetype(entry) != AE_IFREG)
            return refused(QStringLiteral("the archive's member %1 is not a file").arg(name));
        const QString too_large =
            QStringLiteral("%1 is larger than %2 bytes unpacked").arg(name).arg(max_bytes);
        // An early refusal on the declared size, which may be absent or wrong; the running count
        // below is what enforces the limit.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > max_bytes)
            return refused(too_large);
        qint64 unpacked = 0;
        for (;;) {
            if (cancelled && cancelled()) {
                UnpackOutcome outcome = refused(QStringLiteral("cancelled"));
                outcome.cancelled = true;
                return outcome;
            }
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            // Ends this member only. The outer loop then asks for another header, to prove that
            // nothing follows.
            if (read == ARCHIVE_EOF)
                break;
            if (read != ARCHIVE_OK && read != ARCHIVE_WARN)
                return refused(QStringLiteral("the archive is damaged (%1)").arg(archive_text(reader.get())));
            // Zip members are written whole; an offset elsewhere is a damaged or crafted archive.
            if (offset != unpacked)
                return refused(QStringLiteral("the archive is damaged (a member with gaps)"));
            // The next block must start at this total: after a first block of 65536 bytes, only
            // offset 65536 is accepted.
            unpacked += static_cast<qint64>(size);
            if (unpacked > max_bytes)
                return refused(too_large);
            // The piece wraps libarchive's memory without copying it, and the next read may reuse
            // that memory. A sink that keeps the bytes after it returns must make a deep copy.
            const QString why =
                sink(QByteArray::fromRawData(static_cast<const char*>(block), static_cast<qsizetype>(size)));
            if (!why.isEmpty())
                return refused(why);
        }
    }
    if (members == 0)
        return refused(QStringLiteral("the archive holds no %1").arg(member));
    UnpackOutcome outcome;
    outcome.ok = true;
    return outcome;
}

} // namespace vexlo
