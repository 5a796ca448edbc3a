/*
 * Records which job holds which output stem and which files were saved, and decides from both
 * whether a job may remove a file. Stems and paths alike go through key(), so different spellings
 * of one path compare equal. One mutex guards both containers, and release() drops a job's claims
 * but keeps the saved files on record.
 */
#include "vexlo/core/engine/output_claims.h"

#include "vexlo/core/platform/platform.h"

#include <QDir>
#include <QFileInfo>

namespace vexlo {

OutputClaims& OutputClaims::instance() {
    static OutputClaims claims;
    return claims;
}

QString OutputClaims::key(const QString& path) {
    const QString clean = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
    return platform::file_name_case() == Qt::CaseInsensitive ? clean.toCaseFolded() : clean;
}

bool OutputClaims::claim(quint64 job, const QString& output_path) {
    const QFileInfo output(QDir::fromNativeSeparators(output_path));
    if (output.completeBaseName().isEmpty())
        return false;
    // The closing dot keeps "clip." from also covering "clip2.mp4".
    const QString stem =
        key(output.absolutePath() + QLatin1Char('/') + output.completeBaseName()) + QLatin1Char('.');
    std::lock_guard lock(mutex_);
    for (const Claim& claim : std::as_const(claims_)) {
        // Claiming a stem again succeeds for its holder and adds no second entry.
        if (claim.stem == stem)
            return claim.job == job;
    }
    claims_.append({job, stem});
    return true;
}

void OutputClaims::release(quint64 job) {
    std::lock_guard lock(mutex_);
    claims_.removeIf([job](const Claim& claim) { return claim.job == job; });
}

void OutputClaims::note_saved(const QString& path) {
    if (path.isEmpty())
        return;
    std::lock_guard lock(mutex_);
    saved_.insert(key(path));
}

bool OutputClaims::owns(quint64 job, const QString& path) const {
    const QString file = key(path);
    std::lock_guard lock(mutex_);
    if (saved_.contains(file))
        return false;
    const Claim* owner = nullptr;
    for (const Claim& claim : claims_) {
        // With "a." and "a.b." claimed, "a.b.mp4" begins with both; the longer stem decides.
        if (file.startsWith(claim.stem) && (!owner || claim.stem.size() > owner->stem.size()))
            owner = &claim;
    }
    return owner && owner->job == job;
}

} // namespace vexlo
