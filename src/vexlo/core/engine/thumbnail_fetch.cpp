#include "vexlo/core/engine/controller.h"
#include "vexlo/core/engine/workers.h"
#include "vexlo/core/store/storage.h"

#include "vexlo/core/engine/online_module.h"

#include <QFileInfo>
#include <QUrl>

namespace vexlo {

void YtDlpController::fetch_thumbnail_async(const QString& thumbnail_url, const QString& target_path,
                                            const QString& event_name, int timeout_ms) {
    if (thumbnail_url.isEmpty())
        return;
    if (QFileInfo::exists(target_path)) {
        // Whatever is there counts as the thumbnail: a partial file never stands under this name.
        event_queue->post(EngineEvent::thumbnail_ready(target_path, event_name));
        return;
    }
    EngineTools tools = *this;
    start_worker([tools = std::move(tools), thumbnail_url, target_path, event_name, timeout_ms] {
        _fetch_thumbnail(tools, thumbnail_url, target_path, event_name, timeout_ms);
    });
}

void YtDlpController::_fetch_thumbnail(const EngineTools& tools, const QString& thumbnail_url,
                                       const QString& target_path, const QString& event_name, int timeout_ms,
                                       qint64 max_bytes) {
    try {
        const QUrl address(thumbnail_url, QUrl::StrictMode);
        if (!is_web_address(address))
            return;
        const std::optional<QByteArray> body = download_thumbnail(address, timeout_ms, max_bytes);
        if (!body)
            return;
        // Written through a temporary file, so the name appears only with the whole body behind it.
        write_file_atomically(target_path, *body);
        tools.event_queue->post(EngineEvent::thumbnail_ready(target_path, event_name));
    } catch (...) {
        // A thumbnail is a nicety: failures are not reported.
    }
}

} // namespace vexlo
