/*
 * Writes new program files into the per-user engine folder and trades them with the copies already
 * there, keeping one previous copy to go back to. A StagedFile goes through open(), write() and
 * finish() in that order; its path then serves as the fresh file of a placement, and its
 * destructor removes it unless placed() was called. Installing and going back are chains of
 * renames in which a failed step reverses the moves made before it. Text results are empty on
 * success and otherwise say why.
 */
#include "vexlo/core/engine/engine_files.h"

#include "vexlo/core/platform/folders.h"
#include "vexlo/core/platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

namespace vexlo {

namespace {

// For the base name "ffmpeg" this gives ".ffmpeg-update-". Staging, exchanging and cleaning up all
// build on it, so leftovers written under one prefix are found only while the prefix stays the
// same.
QString staged_prefix(const QString& base_name) {
    return QLatin1Char('.') + base_name + QStringLiteral("-update-");
}

// Base 36 keeps the name to digits and lower-case letters, at most 13 of them for 64 bits. It
// holds no hyphen, so a staged file cannot look like a "swap-" one.
QString random_suffix() {
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

QString engine_folder_problem(const QString& folder) {
    const QString why = platform::check_own_folder(folder);
    if (why.isEmpty())
        return QString();
    return QStringLiteral("the engine folder %1 is not a folder of this user's own (%2)")
        .arg(native(folder), why);
}

QString prepare_engine_folder(const QString& folder) {
    // Whatever already stands under the name skips the creation and is judged by the check below,
    // which a folder just made has to pass too.
    if (!platform::entry_exists(folder)) {
        const QString made = create_folder(folder);
        if (!made.isEmpty())
            return QStringLiteral("the folder %1 cannot be created (%2)").arg(native(folder), made);
    }
    return engine_folder_problem(folder);
}

StagedFile::StagedFile(const QString& folder, const QString& base_name)
    : folder_(folder),
      // With the tool's own extension: Windows runs only an ".exe" as a program.
      path_(QDir(folder).filePath(platform::tool_file_name(staged_prefix(base_name) + random_suffix()))) {}

StagedFile::~StagedFile() {
    // Closed first, since Windows may refuse to remove a file that is still open. While the file
    // has no name, owned_ is false and path_ is left alone.
    if (file_.isOpen())
        file_.close();
    if (owned_)
        platform::remove_entry(path_);
}

QString StagedFile::open() {
    // Success here leaves named_ and owned_ false, which is how finish() knows that it still has
    // to give the file its name.
    if (platform::open_unnamed_file(file_, folder_))
        return QString();
    file_.setFileName(path_);
    // NewOnly: an entry of that name, a link included, is never opened.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("no file can be written in %1 (%2)").arg(native(folder_), file_.errorString());
    named_ = true;
    // Set only once the open has worked: if the name was already taken, the entry belongs to
    // someone else and the destructor must not remove it.
    owned_ = true;
    return QString();
}

QString StagedFile::write(const QByteArray& piece) {
    // A call that succeeds does not reset errno, so without this an older, unrelated error could
    // be reported below.
    errno = 0;
    // A short count fails just as -1 does. QFile may hold the piece in its buffer, so a full disk
    // can show up as late as the flush in finish().
    if (file_.write(piece) == piece.size())
        return QString();
    // A file opened from a handle may carry no error text of its own: the system's.
    const QString why = errno != 0 ? qt_error_string(errno) : file_.errorString();
    return QStringLiteral("writing %1 failed (%2)").arg(native(folder_), why);
}

QString StagedFile::finish(bool executable) {
    // The flush hands Qt's buffer to the system and the sync sends it on to the disk. Both come
    // before the naming, so an unnamed file gets its name only when its content is complete.
    if (!file_.flush())
        return QStringLiteral("writing %1 failed (%2)").arg(native(folder_), file_.errorString());
    const QString synced = platform::sync_file_data(file_);
    if (!synced.isEmpty())
        return QStringLiteral("writing %1 failed (%2)").arg(native(folder_), synced);
    if (!named_) {
        const QString why = platform::name_unnamed_file(file_, path_);
        if (!why.isEmpty())
            return QStringLiteral("the new file cannot be named (%1)").arg(why);
        named_ = true;
        // From here the file has a name, so if the permissions fail next, the destructor has an
        // entry to remove.
        owned_ = true;
    }
    // On the open file, so the change reaches the file written and nothing else.
    if (executable &&
        !file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                              QFileDevice::ExeOther))
        return QStringLiteral("the new file cannot be made executable (%1)").arg(file_.errorString());
    file_.close();
    return QString();
}

QString put_in_place(const QString& fresh, const QString& target, const QString& previous) {
    // A set of one, so single and grouped installs share the same undo.
    return put_set_in_place({Placement{fresh, target, previous}});
}

QString put_set_in_place(const QList<Placement>& set) {
    // All the older previous copies go before any target moves, which frees those names for the
    // copies kept aside. The undo below does not bring them back; it restores the targets.
    for (const Placement& one : set) {
        const QString why = platform::remove_entry(one.previous);
        if (!why.isEmpty())
            return QStringLiteral("the older previous version cannot be removed (%1)").arg(why);
    }
    // Undoes the first `count` placements, the last first.
    QList<bool> had;
    // Reads had.at(i) for each index below `count`, so those steps must have recorded their
    // answer. The new file returns to its fresh name first, which frees the target for the old
    // copy. With three programs and a failure at index 2, index 1 is reversed and then index 0.
    const auto undo = [&](qsizetype count) {
        for (qsizetype i = count - 1; i >= 0; --i) {
            const Placement& one = set.at(i);
            if (!one.fresh.isEmpty())
                platform::move_entry(one.target, one.fresh, false);
            if (had.at(i))
                platform::move_entry(one.previous, one.target, false);
        }
    };
    for (qsizetype i = 0; i < set.size(); ++i) {
        const Placement& one = set.at(i);
        // Recorded before anything moves, as afterwards the target no longer tells whether an old
        // copy stood there.
        had << platform::entry_exists(one.target);
        if (had.last()) {
            const QString why = platform::move_entry(one.target, one.previous, false);
            if (!why.isEmpty()) {
                // This step has moved nothing yet, so only the earlier ones are reversed.
                undo(i);
                return QStringLiteral("the copy in use cannot be kept aside (%1)").arg(why);
            }
        }
        // The set has no such program: the old copy stays aside and the target stays vacant.
        if (one.fresh.isEmpty())
            continue;
        const QString why = platform::move_entry(one.fresh, one.target, false);
        if (!why.isEmpty()) {
            // This step is half done and undo(i) covers only the indexes below it, so its own old
            // copy goes back here.
            if (had.last())
                platform::move_entry(one.previous, one.target, false);
            undo(i);
            return QStringLiteral("the new copy cannot be renamed (%1)").arg(why);
        }
    }
    return QString();
}

Exchange exchange_with_previous(const QString& current, const QString& previous, const QString& base_name,
                                QString* reason) {
    // In the same folder as `current`, so the moves stay plain renames. The extra "swap-" marks a
    // complete copy, as opposed to a new file that may be half written.
    const QString aside = QFileInfo(current).dir().filePath(staged_prefix(base_name) +
                                                            QStringLiteral("swap-") + random_suffix());
    const bool has_current = platform::entry_exists(current);
    const bool has_previous = platform::entry_exists(previous);
    const auto fail = [&](const QString& what, const QString& why) {
        if (reason)
            *reason = QStringLiteral("%1 (%2)").arg(what, why);
        return Exchange::Failed;
    };
    const QString in_use_stuck = QStringLiteral("the copy in use cannot be moved");
    const QString previous_stuck = QStringLiteral("the previous version cannot be moved");
    if (!has_current && !has_previous)
        return Exchange::NothingToSwap;
    if (has_current && has_previous) {
        // Two names cannot trade places in one rename, so the copy in use steps aside, the
        // previous one takes its name, and the first then becomes the previous. If the second move
        // fails, the first is reversed.
        QString why = platform::move_entry(current, aside, false);
        if (!why.isEmpty())
            return fail(in_use_stuck, why);
        why = platform::move_entry(previous, current, false);
        if (!why.isEmpty()) {
            platform::move_entry(aside, current, false);
            return fail(previous_stuck, why);
        }
        // Should this last step fail, the other copy waits under the aside name, which clean-ups
        // of unfinished updates leave alone.
        platform::move_entry(aside, previous, false);
        return Exchange::Swapped;
    }
    // With one entry present it just changes name. A second call finds it under the other name and
    // moves it back, which the undo of a set relies on.
    if (has_current) {
        const QString why = platform::move_entry(current, previous, false);
        return why.isEmpty() ? Exchange::CurrentAside : fail(in_use_stuck, why);
    }
    const QString why = platform::move_entry(previous, current, false);
    return why.isEmpty() ? Exchange::PreviousBack : fail(previous_stuck, why);
}

Exchange exchange_set_with_previous(const QList<Placement>& set, const QString& base_name, QString* reason) {
    Exchange outcome = Exchange::NothingToSwap;
    for (qsizetype i = 0; i < set.size(); ++i) {
        const Exchange done = exchange_with_previous(set.at(i).target, set.at(i).previous, base_name, reason);
        if (done == Exchange::Failed) {
            // An exchange undoes itself: the ones done go back.
            for (qsizetype back = i - 1; back >= 0; --back)
                exchange_with_previous(set.at(back).target, set.at(back).previous, base_name, nullptr);
            return Exchange::Failed;
        }
        // One-sided moves count as Swapped too, so a set reports Failed, Swapped or NothingToSwap.
        // If ffmpeg changes places and ffplay has no entry at all, the result is Swapped.
        if (done != Exchange::NothingToSwap)
            outcome = Exchange::Swapped;
    }
    return outcome;
}

void remove_staged_leftovers(const QString& folder, const QString& base_name) {
    // Checked before listing, so nothing is removed through a folder that is a link or belongs to
    // another user.
    if (!engine_folder_problem(folder).isEmpty())
        return;
    const QString prefix = staged_prefix(base_name);
    const QDir dir(folder);
    // Hidden is needed because the names start with a dot, and System because Qt lists dangling
    // links only with it.
    const QStringList names = dir.entryList({prefix + QLatin1Char('*')},
                                            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // A "swap-" entry may be the sole remaining copy of a program, left by an exchange whose
        // last move failed.
        if (!name.startsWith(prefix + QStringLiteral("swap-")))
            platform::remove_entry(dir.filePath(name));
    }
}

} // namespace vexlo
