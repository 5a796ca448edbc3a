/*
 * Gives tests a disk that can run full, by mounting a size-limited tmpfs over a folder.
 * enter_private_mounts() must succeed first, so that the process may mount and the mount stays out
 * of other namespaces. A SmallDisk then mounts in its constructor and unmounts in its destructor;
 * in between, fill() and free_space() grow and remove one filler file.
 */
#include "small_disk.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vexlo::test {

namespace {

// Reads errno, so it must be called before another system call can overwrite it.
QString system_error(const char* what) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

bool write_proc_file(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel takes an id map in a single write, so a short write counts as a failure and is
    // not continued.
    const bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    ::close(fd);
    return written;
}

} // namespace

QString enter_private_mounts() {
    // The ids are read before unshare(), because in a new user namespace they show as the overflow
    // id until a map is written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0 || ::unshare(CLONE_NEWNS) != 0) {
        // Not root, or root without the right to mount (a restricted container): a user namespace
        // in which this process is root and may mount, with its ids mapped to the real ones.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return system_error("unshare (user and mount namespaces)");
        // User 1000 gives the map "0 1000 1": id 0 inside is id 1000 outside, for one id. An
        // unprivileged process must deny setgroups before the kernel accepts its group map.
        if (!write_proc_file("/proc/self/setgroups", "deny") ||
            !write_proc_file("/proc/self/uid_map", QByteArray::number(uid).prepend("0 ").append(" 1")) ||
            !write_proc_file("/proc/self/gid_map", QByteArray::number(gid).prepend("0 ").append(" 1")))
            return system_error("mapping the user namespace's ids");
    }
    // Mounts made from here on stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return system_error("making the mounts private");
    return QString();
}

SmallDisk::SmallDisk(const QString& folder, qint64 bytes) : folder_(folder) {
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("vexlo-small-disk", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        error_ = system_error("mounting a tmpfs");
        return;
    }
    mounted_ = true;
    filler_ = folder + QStringLiteral("/.filler");
}

SmallDisk::~SmallDisk() {
    // A lazy unmount works even while a file on the disk is still open, where a plain one would
    // report it as busy.
    if (mounted_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

bool SmallDisk::fill(qint64 keep_free) {
    if (!mounted_)
        return false;
    // Appending lets a second fill() go on from the end of an existing filler.
    const int fd =
        ::open(QFile::encodeName(filler_).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    const QByteArray chunk(static_cast<int>(page), 'f');
    bool full = false;
    while (true) {
        // With pages of 4096 bytes and `keep_free` 10000, writing goes on at 12288 free bytes and
        // stops at 8192, the two whole pages that fit.
        if (keep_free > 0 && free_bytes() <= keep_free) {
            full = true;
            break;
        }
        if (::write(fd, chunk.constData(), static_cast<size_t>(chunk.size())) < 0) {
            // Only a full disk counts as success; another write error ends the loop with false.
            full = errno == ENOSPC;
            break;
        }
    }
    // Page by page, then byte by byte: nothing is left for a new file when keep_free is 0.
    while (full && keep_free == 0 && ::write(fd, "f", 1) == 1) {
    }
    ::close(fd);
    return full;
}

void SmallDisk::free_space() {
    QFile::remove(filler_);
}

// Returns -1 when the file system cannot be queried. Otherwise free blocks times block size: 2
// blocks of 4096 make 8192.
qint64 SmallDisk::free_bytes() const {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder_).constData(), &info) != 0)
        return -1;
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

} // namespace vexlo::test
