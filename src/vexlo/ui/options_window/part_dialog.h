#pragma once

#include "vexlo/core/store/download_choices.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vexlo {

// The "Download part" dialog: the start and end of the part of the URL box's video to download.
// The times are checked before it closes (against the video's length when it is known); a wrong
// one says why and keeps the dialog open.
class PartDialog : public QDialog {
    Q_OBJECT
public:
    // `video_length`: the video's length in seconds, when its preview knows it.
    explicit PartDialog(QWidget* parent, std::optional<int> video_length = std::nullopt);

    QLineEdit* start_field() const { return start_; }
    QLineEdit* end_field() const { return end_; }
    QLabel* problem_label() const { return problem_; }
    QPushButton* download_button() const { return download_; }
    QPushButton* cancel_button() const { return cancel_; }
    // The part the fields name, once accepted.
    const VideoPart& part() const { return part_; }

private:
    void try_accept();

    QLineEdit* start_ = nullptr;
    QLineEdit* end_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* cancel_ = nullptr;
    VideoPart part_;
    std::optional<int> video_length_;
};

} // namespace vexlo
