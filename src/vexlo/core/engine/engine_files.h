#pragma once

#include <QFile>
#include <QList>
#include <QString>

namespace vexlo {

// The files of the per-user engine folder (yt-dlp, a JavaScript runtime), changed so that nothing
// outside the folder is ever touched: the folder must be a real folder of this user's, and a name
// in it that is a link (dangling or not) is moved or removed as the link, never followed.

// Empty when `folder` is a real folder (not a link) owned by this user; else a sentence's worth
// of why not, naming the folder.
QString engine_folder_problem(const QString& folder);
// Creates the folder when missing, then engine_folder_problem.
QString prepare_engine_folder(const QString& folder);

// A new file written into the engine folder before it is put in place. Where the system allows it
// the file has no name until finish(), so a program that ends in the middle leaves nothing
// behind; otherwise it is named ".<base>-update-<random>" (with the program extension on Windows)
// and removed by the destructor unless placed() was called.
class StagedFile {
public:
    StagedFile(const QString& folder, const QString& base_name);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Each returns an empty text when it worked, else why not (the folder and the system's words).
    QString open();
    QString write(const QByteArray& piece);
    // Writes everything out to the disk, names the file when it has no name yet, makes it
    // executable when asked, and closes it. path() then names it.
    QString finish(bool executable);
    QString path() const { return path_; }
    // It was put in place: the destructor leaves it alone.
    void placed() { owned_ = false; }

private:
    QString folder_;
    QString path_;
    QFile file_;
    bool named_ = false;
    bool owned_ = false; // path_ names a file of ours to remove on failure
};

// Puts the finished new file `fresh` at `target`. The entry standing at `target` (a file or a
// link) becomes `previous`; whatever stood at `previous` goes. When nothing stood at `target`,
// `previous` is removed too: there is no per-user copy to go back to. On failure everything is as
// it was. Empty, or why not.
QString put_in_place(const QString& fresh, const QString& target, const QString& previous);

// One name of a set of programs that are put in place, and go back, together (ffmpeg, ffprobe,
// ffplay): the new file, the name it goes to, and the name the copy it replaces is kept as.
// `fresh` empty: the new set has no such program, and the one at `target` goes aside as well.
struct Placement {
    QString fresh;
    QString target;
    QString previous;
};
// put_in_place for each of `set`, all or none: whatever stood at each previous goes first; on a
// failure every target is then as it was. Empty, or why not.
QString put_set_in_place(const QList<Placement>& set);

// What exchange_with_previous did.
enum class Exchange {
    Failed,
    Swapped,       // both names held an entry; they changed places
    CurrentAside,  // only `current` was there; it is now `previous`
    PreviousBack,  // only `previous` was there; it is now `current`
    NothingToSwap, // neither was there
};
// Exchanges the entries named `current` and `previous` of `base_name` (files or links, moved as
// such), both in one folder. `reason` says why it failed; then both are as they were.
Exchange exchange_with_previous(const QString& current, const QString& previous, const QString& base_name,
                                QString* reason);
// exchange_with_previous for each name of a set (its `fresh` is not used), all or none: when one
// fails the ones done are exchanged back. NothingToSwap when no name of the set held anything.
Exchange exchange_set_with_previous(const QList<Placement>& set, const QString& base_name, QString* reason);

// Removes new files an update of `base_name` could not finish (the program ended in the middle of
// one), as names: a link among them is removed as the link. Does nothing in a folder that fails
// engine_folder_problem.
void remove_staged_leftovers(const QString& folder, const QString& base_name);

} // namespace vexlo
