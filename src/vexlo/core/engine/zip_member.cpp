/*
 * Unpacks chosen members of a zip or tar.xz archive through libarchive, handing their bytes to a
 * caller's sink and refusing archives whose contents differ from what the caller expects. Both
 * entry points open a reader over the caller's device, step through the headers, check each name
 * and type, and only then copy a wanted member. The first failed check ends the run with a reason.
 * Checks go on while bytes are already flowing, so output counts as good only once the final
 * outcome has `ok` set.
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
    // Borrowed from the caller, never closed or deleted here.
    QIODevice* device = nullptr;
    // Holds the piece last handed to libarchive, which reads it in place after read_piece has
    // returned. It therefore lives here and not in the callback.
    QByteArray buffer;
};

// Zero bytes read is returned as 0, which libarchive takes as the end of the data. A device error
// is stored on the reader, so that archive_text can later show the device's own words.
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

// Turns libarchive's three kinds of seek into the absolute position QIODevice wants, and returns
// that position. In a device of 1000 bytes, offset -22 from SEEK_END gives 978; with SEEK_SET the
// offset is already the target.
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

// libarchive may have no message for a failure, hence the fall-back.
QString archive_text(struct archive* reader) {
    const char* said = archive_error_string(reader);
    return said ? QString::fromUtf8(said) : QStringLiteral("unreadable data");
}

UnpackOutcome refused(const QString& why) {
    UnpackOutcome outcome;
    outcome.reason = why;
    return outcome;
}

// The reason is filled as well, but `cancelled` is what tells this outcome from a refusal.
UnpackOutcome cancelled_outcome() {
    UnpackOutcome outcome = refused(QStringLiteral("cancelled"));
    outcome.cancelled = true;
    return outcome;
}

using Reader = std::unique_ptr<struct archive, ReaderFree>;

// Opens `archive` for reading as `format`; empty, or why not. `source` must outlive the reader.
QString open_reader(Reader& reader, Source& source, ArchiveFormat format) {
    // The caller may have left the device at any position, and the archive is read from its first
    // byte.
    if (!source.device->seek(0))
        return QStringLiteral("the archive cannot be read (%1)").arg(source.device->errorString());
    reader.reset(archive_read_new());
    if (!reader)
        return QStringLiteral("the archive reader cannot start");
    if (format == ArchiveFormat::Zip) {
        // The seekable reader goes by the zip's central directory, as unzip does.
        archive_read_support_format_zip_seekable(reader.get());
    } else {
        archive_read_support_format_tar(reader.get());
        // ARCHIVE_WARN: the library has no xz of its own and would start an outside program.
        if (archive_read_support_filter_xz(reader.get()) != ARCHIVE_OK)
            return QStringLiteral("this system's libarchive cannot read xz");
    }
    // The callbacks and their data must be in place before the open call, which already reads
    // through them.
    archive_read_set_read_callback(reader.get(), read_piece);
    archive_read_set_seek_callback(reader.get(), seek_to);
    archive_read_set_callback_data(reader.get(), &source);
    if (archive_read_open1(reader.get()) != ARCHIVE_OK)
        return QStringLiteral("the file is not a readable %1 archive (%2)")
            .arg(format == ArchiveFormat::Zip ? QStringLiteral("zip") : QStringLiteral("tar.xz"),
                 archive_text(reader.get()));
    return QString();
}

// The next member's header; false at the end. `why` is set when the archive is damaged.
bool next_member(struct archive* reader, struct archive_entry*& entry, QString& name, QString& why) {
    // The entry belongs to the reader and is reused for the next header, so the name is copied out
    // into a QString.
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF)
        return false;
    // A warning still leaves a usable header; every other status but OK counts as damage.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        why = QStringLiteral("the archive is damaged (%1)").arg(archive_text(reader));
        return false;
    }
    // The UTF-8 form is null when the stored name cannot be converted; the raw bytes are tried
    // then. With neither, the name is empty, and path_refusal turns that down as an empty part.
    const char* raw_name = archive_entry_pathname_utf8(entry);
    if (!raw_name)
        raw_name = archive_entry_pathname(entry);
    name = raw_name ? QString::fromUtf8(raw_name) : QString();
    return true;
}

// The link targets are checked besides the type, because a hard link in a tar can carry the type
// of a regular file.
bool is_link(struct archive_entry* entry) {
    return archive_entry_symlink(entry) || archive_entry_hardlink(entry) ||
           archive_entry_filetype(entry) == AE_IFLNK;
}

// Hands the bytes of the member just read to `sink`, at most `max_bytes` of them.
UnpackOutcome copy_member(struct archive* reader, struct archive_entry* entry, const QString& name,
                          qint64 max_bytes, const std::function<QString(const QByteArray&)>& sink,
                          const std::function<bool()>& cancelled) {
    const QString too_large = QStringLiteral("%1 is larger than %2 bytes unpacked").arg(name).arg(max_bytes);
    // A declared size that is too large is refused before the sink gets a byte. The size may be
    // unset, so the loop below also counts what really comes out.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > max_bytes)
        return refused(too_large);
    qint64 unpacked = 0;
    for (;;) {
        if (cancelled && cancelled())
            return cancelled_outcome();
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int read = archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF)
            break;
        if (read != ARCHIVE_OK && read != ARCHIVE_WARN)
            return refused(QStringLiteral("the archive is damaged (%1)").arg(archive_text(reader)));
        // Release members are written whole; an offset elsewhere is a damaged or crafted archive.
        if (offset != unpacked)
            return refused(QStringLiteral("the archive is damaged (a member with gaps)"));
        unpacked += static_cast<qint64>(size);
        // Checked before the sink is called. With a limit of 100 and two blocks of 60, the sink
        // gets the first 60; the second makes 120 and is refused, leaving the sink with a partial
        // file.
        if (unpacked > max_bytes)
            return refused(too_large);
        // fromRawData copies nothing: the piece points into libarchive's memory, which the next
        // read may reuse. A sink that keeps the bytes must make a deep copy.
        const QString why =
            sink(QByteArray::fromRawData(static_cast<const char*>(block), static_cast<qsizetype>(size)));
        if (!why.isEmpty())
            return refused(why);
    }
    UnpackOutcome outcome;
    outcome.ok = true;
    return outcome;
}

// Why a member's name is not the plain file name `member`; empty when it is.
QString name_refusal(const QString& name, const QString& member) {
    // Stricter than path_refusal: two dots anywhere are refused, even in "a..b".
    if (name.contains(QLatin1String("..")))
        return QStringLiteral("the archive's member \"%1\" leads out of its folder").arg(name);
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char(':')))
        return QStringLiteral("the archive's member \"%1\" has a folder in its name").arg(name);
    if (name != member)
        return QStringLiteral("the archive holds \"%1\", not %2").arg(name, member);
    return QString();
}

// Why a member's name is no plain relative name inside `folder`; empty when it is. `name` loses a
// leading "./" and, for a folder, its closing "/".
QString path_refusal(QString& name, const QString& folder) {
    // Changes the caller's `name`, so later comparisons see the cleaned form: "./top/bin/" becomes
    // "top/bin". Only one "./" is dropped; "././x" keeps a "." part and is refused below.
    if (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':')))
        return QStringLiteral("the archive's member \"%1\" has an absolute name").arg(name);
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("the archive's member \"%1\" has a backslash in its name").arg(name);
    // Only one slash is cut, so "top//" still leaves an empty part for the check below.
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral("..")))
        return QStringLiteral("the archive's member \"%1\" leads out of its folder").arg(name);
    if (parts.contains(QString()) || parts.contains(QStringLiteral(".")))
        return QStringLiteral("the archive's member \"%1\" has an empty part in its name").arg(name);
    // The added slash lets the folder's own entry "top" match "top/", while "topper" does not.
    // `folder` must end in a slash for this to hold.
    if (!(name + QLatin1Char('/')).startsWith(folder))
        return QStringLiteral("the archive's member \"%1\" is outside %2").arg(name, folder);
    return QString();
}

} // namespace

UnpackOutcome unpack_single_member(QIODevice& archive, const QString& member, qint64 max_bytes,
                                   const std::function<QString(const QByteArray&)>& sink,
                                   const std::function<bool()>& cancelled) {
    // Declared before the reader, so it is destroyed after it; the reader holds its address.
    Source source{&archive, QByteArray()};
    Reader reader;
    if (const QString why = open_reader(reader, source, ArchiveFormat::Zip); !why.isEmpty())
        return refused(why);
    int members = 0;
    struct archive_entry* entry = nullptr;
    QString name;
    QString damaged;
    while (next_member(reader.get(), entry, name, damaged)) {
        // A second member is noticed only after the first was copied, so the sink may have
        // received a whole file when this refusal comes.
        if (++members > 1)
            return refused(
                QStringLiteral("the archive holds more than one file (\"%1\" besides %2)").arg(name, member));
        const QString bad_name = name_refusal(name, member);
        if (!bad_name.isEmpty())
            return refused(bad_name);
        if (is_link(entry))
            return refused(QStringLiteral("the archive's member %1 is a link").arg(name));
        if (archive_entry_filetype(entry) != AE_IFREG)
            return refused(QStringLiteral("the archive's member %1 is not a file").arg(name));
        const UnpackOutcome copied = copy_member(reader.get(), entry, name, max_bytes, sink, cancelled);
        if (!copied.ok)
            return copied;
    }
    // Asked before the count, so that an archive damaged at its first header is reported as
    // damaged and not as empty.
    if (!damaged.isEmpty())
        return refused(damaged);
    if (members == 0)
        return refused(QStringLiteral("the archive holds no %1").arg(member));
    UnpackOutcome outcome;
    outcome.ok = true;
    return outcome;
}

UnpackOutcome unpack_selected_members(QIODevice& archive, const ArchiveSelection& selection,
                                      const std::function<QString(int, const QByteArray&)>& sink,
                                      const std::function<bool()>& cancelled) {
    Source source{&archive, QByteArray()};
    Reader reader;
    if (const QString why = open_reader(reader, source, selection.format); !why.isEmpty())
        return refused(why);
    QStringList found;
    struct archive_entry* entry = nullptr;
    QString name;
    QString damaged;
    while (next_member(reader.get(), entry, name, damaged)) {
        // Asked for each member too, since copy_member never runs for those passed over, and a
        // tar.xz must still decompress their data.
        if (cancelled && cancelled())
            return cancelled_outcome();
        if (const QString bad_name = path_refusal(name, selection.folder); !bad_name.isEmpty())
            return refused(bad_name);
        if (is_link(entry))
            return refused(QStringLiteral("the archive's member %1 is a link").arg(name));
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR)
            return refused(QStringLiteral("the archive's member %1 is not a file").arg(name));
        // The index into `selection.files`, which is also what the sink gets to tell the files
        // apart; -1 when the member is not wanted.
        int chosen = -1;
        for (int i = 0; i < selection.files.size(); ++i) {
            if (selection.files.at(i).name == name)
                chosen = i;
        }
        // With "top/bin/" closed, "top/bin/other" is inside, while the folder's own entry
        // "top/bin" and a neighbour "top/binary" are not.
        const bool in_closed = (name + QLatin1Char('/')).startsWith(selection.closed_folder) &&
                               name + QLatin1Char('/') != selection.closed_folder;
        // A folder bearing a chosen file's name is not taken as that file. Subfolders of the
        // closed folder are refused here as well.
        if (chosen < 0 || type != AE_IFREG) {
            if (in_closed)
                return refused(QStringLiteral("the archive holds another program, \"%1\"").arg(name));
            continue; // passed over: the reader skips its data
        }
        // Stops a second copy before its bytes are appended to the first in the sink.
        if (found.contains(name))
            return refused(QStringLiteral("the archive holds %1 twice").arg(name));
        found << name;
        // The limit applies to each file by itself; there is none on the sum of them.
        const UnpackOutcome copied = copy_member(
            reader.get(), entry, name, selection.files.at(chosen).max_bytes,
            [&](const QByteArray& piece) { return sink(chosen, piece); }, cancelled);
        if (!copied.ok)
            return copied;
    }
    if (!damaged.isEmpty())
        return refused(damaged);
    // Checked after the whole archive has been read, as members may come in any order. A missing
    // optional file is no failure; the caller sees it by its absence from `found`.
    for (const ArchiveFile& file : selection.files) {
        if (file.required && !found.contains(file.name))
            return refused(QStringLiteral("the archive holds no %1").arg(file.name));
    }
    UnpackOutcome outcome;
    outcome.ok = true;
    outcome.found = found;
    return outcome;
}

} // namespace vexlo
