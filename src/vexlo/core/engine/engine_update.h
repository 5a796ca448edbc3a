#pragma once

#include "vexlo/core/engine/release_fetch.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vexlo {

// Where a new yt-dlp comes from and how it is checked.
struct ReleaseChannel {
    QString base_url; // ends with "/": the release's files are fetched by their names below it
    QString asset;    // this platform's file of the release ("yt-dlp_linux", "yt-dlp", "yt-dlp.exe")
    QString keyring;  // the armoured public key the checksum list's signature must match
    QString gpgv;     // the signature checker; empty when the system has none
    // yt-dlp's own releases are signed: without a signature that can be fetched the update fails.
    // A mirror of one's own may be unsigned, and the result says so.
    bool require_signature = false;
    // Without gpgv the update fails (the package and the installer bring gpgv), rather than going
    // unchecked.
    bool require_gpgv = false;
    // What fetching the checksums and the program may take (tests make them short).
    FetchLimits list_limits = LIST_FETCH_LIMITS;
    FetchLimits program_limits = PROGRAM_FETCH_LIMITS;
};

inline const QString DEFAULT_RELEASE_BASE =
    QStringLiteral("https://github.com/yt-dlp/yt-dlp/releases/latest/download/");
inline const QString CHECKSUMS_NAME = QStringLiteral("SHA2-256SUMS");
inline const QString SIGNATURE_NAME = QStringLiteral("SHA2-256SUMS.sig");
// The key shipped with the program, relative to the application folder.
inline const QString SHIPPED_KEY = QStringLiteral("keys/yt-dlp-release.asc");
// A release server of one's own (tests) and, only together with it, a key of one's own.
inline constexpr const char* RELEASES_VARIABLE = "VEXLO_ENGINE_RELEASES";
inline constexpr const char* KEYRING_VARIABLE = "VEXLO_ENGINE_KEYRING";

// This platform's file of a release: the standalone "yt-dlp_linux" on Linux x86-64, "yt-dlp.exe"
// on Windows, the "yt-dlp" zipapp (run by the system's python3) elsewhere.
QString release_asset_name();
// The channel: VEXLO_ENGINE_RELEASES when set, else DEFAULT_RELEASE_BASE; the key shipped in
// `app_root`, or VEXLO_ENGINE_KEYRING when both variables are set; gpgv from `app_root` when it
// holds one (the Windows installer's), else from PATH. The default address requires a signature
// and gpgv; a mirror requires neither.
ReleaseChannel release_channel(const QString& app_root);

// The per-user folder's file names: the copy in use and the one it replaced.
QString user_yt_dlp_path(const QString& user_engine);
QString previous_yt_dlp_path(const QString& user_engine);

// The steps of an update, in order; a failure names the one it happened in.
enum class UpdateStep {
    Prepare,         // the per-user folder and the new file in it
    FetchChecksums,  // SHA2-256SUMS
    Download,        // the asset, into the new file
    VerifyChecksum,  // its SHA-256 against the list
    VerifySignature, // the list's signature (required on the default address)
    TryRun,          // made executable and run with --version
    Install,         // renamed into place, the replaced copy kept as the previous version
    Compare,         // "Check for updates": the copy in use against the list
    Swap,            // "Use previous version"
    Unpack,          // deno, ffmpeg: the programs out of the release's archive
};
// The step's name for the user; `tool` is the program updated ("yt-dlp", "deno" or "ffmpeg").
QString update_step_text(UpdateStep step, const QString& tool = QStringLiteral("yt-dlp"));

struct UpdateResult {
    bool ok = false;
    bool cancelled = false;
    UpdateStep step = UpdateStep::Prepare; // where it failed
    QString reason;                        // why (the system's or the server's words)
    QString message;                       // one sentence or two for the user
    bool update_available = false;         // a check: the release's file differs from the copy in use
    QString version;                       // an update: the version the new copy answered
};

// One update, check or swap as the window and its worker share it. Every member is safe to call
// from either thread and returns at once.
class UpdateTask {
public:
    struct Snapshot {
        UpdateStep step = UpdateStep::Prepare;
        qint64 received = 0;
        qint64 total = -1; // unknown
        std::optional<UpdateResult> result;
    };
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }
    Snapshot snapshot() const;

    void set_step(UpdateStep step);
    void set_progress(qint64 received, qint64 total);
    void finish(UpdateResult result);
    // Called on the task's thread after each change of the snapshot (and once at once, so a
    // change made before the listener came is not missed). It must not block.
    void set_listener(std::function<void()> listener);

private:
    void changed();
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    Snapshot state_;
    std::mutex listener_mutex_;
    std::function<void()> listener_;
};

// A failed step of an install of `tool`: "<step> failed: <why>. The <tool> in use is unchanged."
UpdateResult update_failure(UpdateStep step, const QString& reason, const QString& tool);
// A cancelled one: `sentence` ("Update cancelled.") and that the copy in use is unchanged.
UpdateResult update_cancelled(UpdateStep step, const QString& tool, const QString& sentence);

// The parts of an update that installing deno and ffmpeg share (with release_fetch.h and
// engine_files.h).

// A new program's answer to its version question.
struct TrialRun {
    bool ok = false;
    bool cancelled = false;
    QString reason;  // why it failed
    QString version; // the first line it printed
};
// Runs the new `program` (already executable) with `question` (--version unless told), for at
// most `timeout_ms`. Blocks: workers only.
TrialRun run_version_trial(const QString& program, int timeout_ms, UpdateTask& task,
                           const QString& question = QStringLiteral("--version"));

// The SHA-256 a sha256sum list ("<hex>  <name>" lines) gives for `name`, lower case; empty when
// the list names it with no 64-hex-digit checksum, or not at all.
QByteArray listed_checksum(const QByteArray& list, const QString& name);

// How the failures of one program's install read: "<step> failed: <why>. The <tool> in use is
// unchanged.", and `cancelled_sentence` when it was cancelled.
struct InstallVoice {
    QString tool;
    QString cancelled_sentence;
    UpdateResult failure(UpdateStep step, const QString& reason) const;
    UpdateResult cancelled(UpdateStep step) const;
    // A fetch that failed or was cancelled.
    UpdateResult fetch_failure(UpdateStep step, const FetchOutcome& fetched) const;
};

class StagedFile;
// Downloads the channel's asset into `file` (open) within the channel's limits, its progress told
// to `task`, and checks its SHA-256 against `expected`. Empty when both went well.
std::optional<UpdateResult> download_checked(const ReleaseChannel& channel, const QByteArray& expected,
                                             StagedFile& file, UpdateTask& task, const InstallVoice& voice);

// Exchanges `current` and `previous` (of the program `base_name`) in the per-user folder, which
// must be this user's own; empty when it worked, else why not (both are then as they were).
QString swap_with_previous(const QString& user_engine, const QString& current, const QString& previous,
                           const QString& base_name);
struct Placement;
// The same for a set of programs that go back together (engine_files.h), all or none.
QString swap_set_with_previous(const QString& user_engine, const QList<Placement>& set,
                               const QString& base_name);

// The bodies the workers run; they block on the network, the disk and child processes. Each
// leaves the copy in use untouched unless it ends well, and leaves no new file behind when it
// fails or is cancelled.
UpdateResult check_for_update(const ReleaseChannel& channel, const QString& yt_dlp_in_use, UpdateTask& task);
UpdateResult install_update(const ReleaseChannel& channel, const QString& user_engine, UpdateTask& task);
UpdateResult use_previous_version(const QString& user_engine);
// Removes new files an update of yt-dlp, deno or ffmpeg could not finish (the program ended in the
// middle of one).
void remove_update_leftovers(const QString& user_engine);

// Starts `body` on a worker thread below the window's priority; the task reports its outcome (an
// exception becomes a failure of the step it happened in).
std::shared_ptr<UpdateTask> run_update_async(std::function<UpdateResult(UpdateTask&)> body);
// The same for a swap ("Use previous ..."), whose task is at the Swap step from the start.
std::shared_ptr<UpdateTask> run_swap_async(std::function<UpdateResult()> swap);
// The channel of a release that publishes checksums only (deno, ffmpeg): the address in the
// environment variable `variable` when set, else `default_base` (either ending in "/"); `asset`.
ReleaseChannel checksum_only_channel(const char* variable, const QString& default_base, const QString& asset);
// Start the bodies on worker threads; the task reports the outcome.
std::shared_ptr<UpdateTask> check_for_update_async(const ReleaseChannel& channel,
                                                   const QString& yt_dlp_in_use);
std::shared_ptr<UpdateTask> install_update_async(const ReleaseChannel& channel, const QString& user_engine);
std::shared_ptr<UpdateTask> use_previous_version_async(const QString& user_engine);

// The binary form of an armoured OpenPGP block (what gpgv reads); empty when it is not one.
QByteArray dearmor(const QByteArray& armoured);

// How long a new yt-dlp may take to answer --version.
inline constexpr int TRY_RUN_TIMEOUT_MS = 20000;

} // namespace vexlo
