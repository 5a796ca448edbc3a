#pragma once

#include "vexlo/core/engine/engine_update.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace vexlo {

// deno's releases: per system a zip holding only the program, with "<zip>.sha256sum" beside it.
// They are not signed; the checksum is all there is to check.
inline const QString DEFAULT_DENO_RELEASE_BASE =
    QStringLiteral("https://github.com/denoland/deno/releases/latest/download/");
// A release server of one's own (tests, mirrors).
inline constexpr const char* DENO_RELEASES_VARIABLE = "VEXLO_DENO_RELEASES";
// The most the unpacked program may hold (the zip's fetch has its own cap).
inline constexpr qint64 MAX_DENO_BYTES = 512LL * 1024 * 1024;
// How long the new deno may take to answer --version.
inline constexpr int DENO_TRY_RUN_TIMEOUT_MS = 20000;

// The channel: VEXLO_DENO_RELEASES when set, else DEFAULT_DENO_RELEASE_BASE; this system's zip.
// No key: deno signs nothing.
ReleaseChannel deno_release_channel();

// The SHA-256 a "<zip>.sha256sum" file gives, lower case: the one 64-hex-digit word in it, from a
// sha256sum line ("<hex>  <name>") or PowerShell's list ("Algorithm : SHA256", "Hash : <HEX>",
// "Path : ..."). Empty when it holds none, or two different ones.
QByteArray deno_checksum_from(const QByteArray& text);

// Fetches the checksum, downloads the zip into the per-user engine folder, checks its SHA-256,
// unpacks its one program, runs it with --version (accepted at 2.3.0 or newer) and puts it in
// place, keeping the copy it replaces as "deno-previous". Blocks: workers only. Leaves the deno in
// use untouched and no new file behind unless it ends well.
UpdateResult install_deno(const ReleaseChannel& channel, const QString& user_engine, UpdateTask& task);
std::shared_ptr<UpdateTask> install_deno_async(const ReleaseChannel& channel, const QString& user_engine);

// Swaps the per-user deno and the one it replaced ("Use previous deno"); press again to swap back.
UpdateResult use_previous_deno(const QString& user_engine);
std::shared_ptr<UpdateTask> use_previous_deno_async(const QString& user_engine);

} // namespace vexlo
