// Fetches one address through the engine's fetch and says what it got, and whether Qt Network was
// mapped into the process before and after:
//     fetch_once <address>   ->   "before: no" / "ok <bytes>" or "failed <reason>" / "after: yes"
// Linked with the core alone, as the main program is: the network library comes in on first use.
#include "vexlo/core/engine/release_fetch.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

bool network_mapped() {
#ifdef Q_OS_WIN
    return GetModuleHandleW(L"Qt6Network.dll") != nullptr;
#else
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Network");
#endif
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    std::printf("before: %s\n", network_mapped() ? "yes" : "no");
    QByteArray body;
    const vexlo::FetchOutcome outcome =
        vexlo::fetch_release_file(QUrl(QString::fromLocal8Bit(argv[1])), vexlo::LIST_FETCH_LIMITS, {}, body);
    if (outcome.ok)
        std::printf("ok %lld\n", static_cast<long long>(body.size()));
    else
        std::printf("failed %s\n", qPrintable(outcome.reason));
    std::printf("after: %s\n", network_mapped() ? "yes" : "no");
    return 0;
}
