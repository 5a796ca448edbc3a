/*
 * Turns the result of a save into what the user sees. persist() runs a save and hands its result
 * to outcome(), while saves made elsewhere report to outcome() directly. The file's enum value
 * picks both its texts and its flag, and that flag holds back repeated boxes.
 */
#include "vexlo/ui/main_window/save_warnings.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/store/storage.h"
#include "vexlo/widgets/dialogs.h"

#include <utility>

namespace vexlo {

namespace {

struct FileTexts {
    const char* status;
    const char* box; // %1: the file and the system's reason
};

// In the order of SaveWarnings::File.
constexpr std::array<FileTexts, 4> TEXTS{{
    {"Settings were not saved.",
     "Your settings could not be saved. They stay in use until the program closes.\n\n%1"},
    {"Options were not saved.",
     "Your options could not be saved. They stay in use until the program closes.\n\n%1"},
    {"The download library was not saved.",
     "The download library could not be saved. Its entries stay in this window and are saved with the "
     "next change.\n\n%1"},
    {"The download queue was not saved.",
     "The download queue could not be saved. Its items stay in this window and are saved with the next "
     "change.\n\n%1"},
}};

} // namespace

SaveWarnings::SaveWarnings(Dialogs& dialogs, QWidget* window, std::function<void(const QString&)> status,
                           QObject* parent)
    : QObject(parent), dialogs_(dialogs), window_(window), status_(std::move(status)) {}

bool SaveWarnings::persist(File file, const std::function<void()>& save) {
    try {
        // An exception other than StorageError leaves from here before outcome() runs, so the
        // file's flag stays as it was.
        save();
    } catch (const StorageError& e) {
        outcome(file, QString::fromUtf8(e.what()));
        return false;
    }
    outcome(file, QString());
    return true;
}

void SaveWarnings::outcome(File file, const QString& failure) {
    bool& warned = warned_[index(file)];
    if (failure.isEmpty()) {
        // A save that works arms the box again: fail, fail, work, fail gives boxes at the first
        // and the last.
        warned = false;
        return;
    }
    const FileTexts& texts = TEXTS[index(file)];
    status_(QString::fromUtf8(texts.status));
    if (warned)
        return;
    // Set before the box opens, so a failure arriving while it is up changes only the status line.
    warned = true;
    dialogs_.error(window_, APP_NAME, QString::fromUtf8(texts.box).arg(failure));
}

} // namespace vexlo
