// The network library's one exported name: the table the program's loader asks for.
#include "vexlo/core/engine/online_module.h"

#include <QtGlobal>

namespace {

vexlo::FetchOutcome fetch_in_pieces(const QUrl& address, const vexlo::FetchLimits& limits,
                                    const vexlo::FetchCancelled& cancelled, const vexlo::FetchSink& sink,
                                    const vexlo::FetchProgress& progress) {
    return vexlo::fetch_release_file(address, limits, cancelled, sink, progress);
}

vexlo::FetchOutcome fetch_whole(const QUrl& address, const vexlo::FetchLimits& limits,
                                const vexlo::FetchCancelled& cancelled, QByteArray& body) {
    return vexlo::fetch_release_file(address, limits, cancelled, body);
}

// Filled by position, so the entries must follow the member order of OnlineFunctions.
const vexlo::OnlineFunctions FUNCTIONS{
    vexlo::ONLINE_FUNCTIONS_VERSION, &fetch_in_pieces,           &fetch_whole,
    &vexlo::unpack_single_member,    &vexlo::download_thumbnail, &vexlo::unpack_selected_members};

} // namespace

// C linkage keeps the exported name unmangled, which lets load_module find it by the plain text
// "vexlo_online_functions"; renaming it means changing both places. The table is static, so the
// pointer stays valid while the library is loaded.
extern "C" Q_DECL_EXPORT const vexlo::OnlineFunctions* vexlo_online_functions() {
    return &FUNCTIONS;
}
