#pragma once

#include <QString>

// A file system that really fills up, for the tests of what the program does on a full disk: a
// small tmpfs mounted over a test folder. The mount lives in a mount namespace of the test's own,
// so it never shows outside the test and goes when the test ends. As root (CI) the test only needs
// a namespace of its own; as another user it also takes a user namespace in which it may mount
// (what `unshare -rm` does).

namespace vexlo::test {

// Moves this process into a private mount namespace. Call first thing in main(), while the
// process still has a single thread. Returns an empty text, or why mounts cannot be made here.
QString enter_private_mounts();

class SmallDisk {
public:
    // Mounts a tmpfs of `bytes` (rounded up to whole pages) over `folder`, which must exist.
    // error() says why when that fails.
    SmallDisk(const QString& folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString error() const { return error_; }
    QString folder() const { return folder_; }

    // Fills the disk with a filler file until the system says "No space left on device", leaving
    // `keep_free` bytes (rounded down to whole pages) unused. Returns whether it got there.
    bool fill(qint64 keep_free = 0);
    // Removes the filler: the space is back.
    void free_space();
    // The bytes an ordinary file may still take.
    qint64 free_bytes() const;

private:
    QString folder_;
    QString filler_;
    QString error_;
    bool mounted_ = false;
};

} // namespace vexlo::test
