#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QWidget;

namespace vexlo {

class Dialogs;

// What the user is told when a file the program keeps cannot be written: the file's sentence in
// the status line at every failure, and a box over the main window at the first failure since
// the last save of that file that worked. The values in memory stay in use either way.
class SaveWarnings : public QObject {
    Q_OBJECT
public:
    enum class File { Settings, Options, History, Queue };

    // `status` shows a status line; the boxes go through `dialogs` over `window`.
    SaveWarnings(Dialogs& dialogs, QWidget* window, std::function<void(const QString&)> status,
                 QObject* parent = nullptr);

    // Runs `save` (a write of the store): true when it worked; a StorageError it throws is told
    // and gives false. Other failures pass on.
    bool persist(File file, const std::function<void()>& save);
    // The outcome of a save made elsewhere (the library's, the queue writer's): an empty
    // `failure` is a save that worked.
    void outcome(File file, const QString& failure);

    // Whether the user was told of a failure of `file` since its last save that worked.
    bool warned(File file) const { return warned_[index(file)]; }

private:
    static std::size_t index(File file) { return static_cast<std::size_t>(file); }

    Dialogs& dialogs_;
    QWidget* window_;
    std::function<void(const QString&)> status_;
    std::array<bool, 4> warned_{};
};

} // namespace vexlo
