#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <mutex>

namespace vexlo {

// Which running download job writes which files. yt-dlp names a job's output before it writes
// anything; the job claims that name's stem ("<folder>/<title> [id]."), under which yt-dlp writes
// every file of the job (".part", ".f137.mp4", ".en.srt", the thumbnail ...). A second job that
// would write under the same stem is refused its claim and stops before it writes a byte. A
// clean-up removes only files the job owns. Safe to use from any thread.
class OutputClaims {
public:
    static OutputClaims& instance();

    // Claims the stem of `output_path` for `job`; false when another job holds it. A job may hold
    // several (a link with several videos).
    bool claim(quint64 job, const QString& output_path);
    // Lets go of every claim of the job.
    void release(quint64 job);
    // A file some job saved: no clean-up of any job removes it from now on.
    void note_saved(const QString& path);
    // Whether `path` is the job's to remove: of the stems claimed now that its name begins with,
    // the longest is the job's, and no job saved it.
    bool owns(quint64 job, const QString& path) const;

private:
    struct Claim {
        quint64 job = 0;
        QString stem; // the folder and the name's stem, as key() gives it
    };
    static QString key(const QString& path);

    mutable std::mutex mutex_;
    QList<Claim> claims_;
    QSet<QString> saved_;
};

} // namespace vexlo
