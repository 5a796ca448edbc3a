#pragma once

#include "vexlo/core/engine/engine_types.h"
#include "vexlo/core/profile_themes.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace vexlo {

// The "Formats" window: the video formats and the audio formats of one preview, with the total
// size of the chosen pair. "Use these" hands the chosen pair on, "Automatic" an unset pick (yt-dlp
// chooses again); both close the window, as "Close" and Esc do.
class FormatsWindow : public QWidget {
    Q_OBJECT
public:
    // The columns of the two lists, in order.
    static const QStringList VIDEO_COLUMNS;
    static const QStringList AUDIO_COLUMNS;

    // `preview`: the link's details with its formats; `current`: the pick in force (its rows start
    // chosen); `apply` receives the new pick.
    FormatsWindow(QWidget* owner, const PreviewMetadata& preview, const FormatPick& current,
                  const ThemeColors& profile, std::function<void(const FormatPick&)> apply);

    QTableWidget* video_list() const { return video_list_; }
    QTableWidget* audio_list() const { return audio_list_; }
    QLabel* total_label() const { return total_; }
    QPushButton* use_button() const { return use_button_; }
    QPushButton* automatic_button() const { return automatic_button_; }
    QPushButton* close_button() const { return close_button_; }
    // The pair the lists show chosen now.
    FormatPick chosen() const;

private:
    QTableWidget* add_list(const QString& name, const QString& caption, const QStringList& columns,
                           const QList<MediaFormat>& formats, bool video);
    // The row of a list's caption and its "Sort by" choice: the keyboard's and a screen reader's
    // way to the order a click on a column's header gives.
    QLayout* caption_row(QTableWidget* list, const QString& caption, const QStringList& columns);
    void choose_rows(const FormatPick& pick);
    void follow_choice();

    std::function<void(const FormatPick&)> apply_;
    QList<MediaFormat> video_formats_;
    QList<MediaFormat> audio_formats_;
    QTableWidget* video_list_ = nullptr;
    QTableWidget* audio_list_ = nullptr;
    QLabel* total_ = nullptr;
    QPushButton* use_button_ = nullptr;
    QPushButton* automatic_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

// What the status line says of a pick: "Formats picked: 137 (H.264, 1920x1080) + 140 (AAC, en)."
// or, for an unset one, that yt-dlp chooses.
QString pick_status_text(const FormatPick& pick, const QList<MediaFormat>& formats);

} // namespace vexlo
