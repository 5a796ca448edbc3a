/*
 * Shows the formats of one previewed video in two sortable tables and hands the chosen pair of ids
 * to a callback. The constructor splits the formats into a video and an audio list, and add_list
 * turns each into a table whose first column holds the format id. That id is the link back to the
 * data: sorting moves the rows, so the selection is read as ids and looked up again in the lists.
 * Every selection change runs follow_choice, which updates the total size and the button that
 * accepts the pick. The pick leaves the window only through that callback.
 */
#include "vexlo/ui/options_window/formats_window.h"

#include "vexlo/core/value_helpers.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/themed_widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace vexlo {

// The order has to match the video row built in cells_of, because headers, cells and spoken
// summaries are paired by index. A new column needs a new cell at the same place.
const QStringList FormatsWindow::VIDEO_COLUMNS{
    QStringLiteral("ID"),          QStringLiteral("Container"), QStringLiteral("Resolution"),
    QStringLiteral("Frame rate"),  QStringLiteral("Range"),     QStringLiteral("Video codec"),
    QStringLiteral("Audio codec"), QStringLiteral("Bitrate"),   QStringLiteral("Size")};
// Paired by index with the audio row at the end of cells_of.
const QStringList FormatsWindow::AUDIO_COLUMNS{QStringLiteral("ID"),          QStringLiteral("Container"),
                                               QStringLiteral("Audio codec"), QStringLiteral("Bitrate"),
                                               QStringLiteral("Language"),    QStringLiteral("Size")};

namespace {

// The sort number has a role of its own, so the visible text can carry units or words without
// affecting the order.
constexpr int SORT_KEY_ROLE = Qt::UserRole + 1;

// A cell that sorts by its number where it has one (a resolution by its pixels, a size by its
// bytes), else by its text.
class FormatCell : public QTableWidgetItem {
public:
    FormatCell(const QString& text, std::optional<double> key) : QTableWidgetItem(text) {
        // Without a key the role stays unset, and data() then returns an invalid QVariant. That is
        // how the comparison below recognises a missing number.
        if (key)
            setData(SORT_KEY_ROLE, *key);
    }
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant mine = data(SORT_KEY_ROLE);
        const QVariant theirs = other.data(SORT_KEY_ROLE);
        // One number is enough to compare as numbers: the invalid side converts to 0, so an
        // unknown size comes before one of 5000000 bytes. Compared as text, "10 MB" would come
        // before "9 MB".
        if (mine.isValid() || theirs.isValid())
            return mine.toDouble() < theirs.toDouble(); // an unknown number sorts first
        // Columns without numbers sort as text, the ids included: "137" comes before "18".
        return QTableWidgetItem::operator<(other);
    }
};

struct Cell {
    QString text;
    // Empty where the column has no number or the number is not known.
    std::optional<double> key;
};

// Zero and negative values count as not known, so they get no sort key.
std::optional<double> known(double value) {
    return value > 0.0 ? std::optional<double>(value) : std::nullopt;
}

// Builds the cells of one row in the order of VIDEO_COLUMNS or AUDIO_COLUMNS. The id must stay
// first, because chosen_id and choose_rows read it from column 0.
QList<Cell> cells_of(const MediaFormat& f, bool video) {
    const std::optional<qint64> bytes = f.known_size();
    const std::optional<double> size =
        bytes ? std::optional<double>(static_cast<double>(*bytes)) : std::nullopt;
    const Cell bitrate{f.bitrate_text(), f.known_bitrate()};
    // The resolution key puts the width first and lets the height settle ties: 1920x1080 gives
    // 1920 * 100000 + 1080 = 192001080, and 1280x720 gives 128000720. The height must stay below
    // 100000 for this to hold. With both at 0 the key is 0, which known() turns into none.
    if (video)
        return {{f.id, {}},
                {f.container, {}},
                {f.resolution_text(), known(static_cast<double>(f.width) * 100000.0 + f.height)},
                {f.fps_text(), f.known_fps()},
                {f.dynamic_range_text(), {}},
                {f.video_codec_text(), {}},
                {f.audio_codec, {}},
                bitrate,
                {f.size_text(), size}};
    return {{f.id, {}}, {f.container, {}},       {f.audio_codec, {}},
            bitrate,    {f.language_text(), {}}, {f.size_text(), size}};
}

// What a row says to a screen reader: every column with its value.
QString row_summary(const QStringList& columns, const QList<Cell>& cells, bool video) {
    QStringList parts;
    // Starts at 1 because the id in column 0 already opens the sentence. Empty cells are left out,
    // giving for example "Audio format 140: Container m4a, Audio codec AAC".
    for (qsizetype i = 1; i < cells.size(); ++i) {
        if (!cells.at(i).text.isEmpty())
            parts << QStringLiteral("%1 %2").arg(columns.at(i), cells.at(i).text);
    }
    return QStringLiteral("%1 format %2: %3")
        .arg(video ? QStringLiteral("Video") : QStringLiteral("Audio"), cells.first().text,
             parts.join(QStringLiteral(", ")));
}

// The pointer refers into the list that was passed in, so it is good only while that list lives
// and is not changed. It is null when no format has the id.
const MediaFormat* find_format(const QList<MediaFormat>& formats, const QString& id) {
    for (const MediaFormat& format : formats) {
        if (format.id == id)
            return &format;
    }
    return nullptr;
}

QString chosen_id(const QTableWidget* list) {
    // Whole rows are selected, so this holds one item for each cell of the chosen row. Any of them
    // gives the row, and column 0 of that row gives the id, whatever the sorting.
    const QList<QTableWidgetItem*> chosen = list->selectedItems();
    return chosen.isEmpty() ? QString() : list->item(chosen.first()->row(), 0)->text();
}

// "137 (H.264, 1920x1080)", "140 (AAC, en)".
QString described(const QString& id, const QList<MediaFormat>& formats) {
    const MediaFormat* format = find_format(formats, id);
    // An id that is not in this list, such as a pick made for another video, is still shown, only
    // without details.
    if (!format)
        return id;
    QStringList what;
    // A format with both picture and sound is described by its picture alone; the audio details
    // are for formats without video.
    if (format->has_video())
        what << format->video_codec_text() << format->resolution_text();
    if (format->has_audio() && !format->has_video())
        what << format->audio_codec << format->language_text();
    // Formats may have no text for a codec or a language. Without this step an audio format with
    // no language would read "140 (AAC, )".
    what.removeAll(QString());
    return what.isEmpty() ? id : QStringLiteral("%1 (%2)").arg(id, what.join(QStringLiteral(", ")));
}

} // namespace

QString pick_status_text(const FormatPick& pick, const QList<MediaFormat>& formats) {
    if (!pick.is_set())
        return QStringLiteral("No formats picked: yt-dlp chooses them.");
    QStringList parts;
    // Video comes first, and a part that was not picked is skipped. Both together read "137
    // (H.264, 1920x1080) + 140 (AAC, en)", one alone has no plus sign.
    for (const QString& id : {pick.video_id, pick.audio_id}) {
        if (!id.isEmpty())
            parts << described(id, formats);
    }
    return QStringLiteral("Formats picked: %1.").arg(parts.join(QStringLiteral(" + ")));
}

FormatsWindow::FormatsWindow(QWidget* owner, const PreviewMetadata& preview, const FormatPick& current,
                             const ThemeColors& profile, std::function<void(const FormatPick&)> apply)
    : QWidget(owner, Qt::Window), apply_(std::move(apply)) {
    setObjectName(QStringLiteral("formats_window"));
    // Closing also destroys the window, so whoever opened it must not keep a plain pointer to it
    // beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Formats"));
    setAccessibleName(QStringLiteral("Formats"));
    fit_to_screen(this, QSize(900, 620), QSize(640, 460));
    for (const MediaFormat& format : preview.formats) {
        // A format with both picture and sound goes to the video list only, and one with neither
        // is left out. No format is listed twice.
        if (format.has_video())
            video_formats_ << format;
        else if (format.has_audio())
            audio_formats_ << format;
    }
    auto* shell = themed_window_shell(this, QColor(profile.value(QStringLiteral("bg"))));
    auto* rows = new QVBoxLayout(shell);
    rows->setContentsMargins(18, 18, 18, 18);
    rows->setSpacing(8);
    rows->addWidget(new ThemedLabel(StyleName::HeroTitle, QStringLiteral("Formats")), 0, Qt::AlignLeft);
    auto* title = new ThemedLabel(StyleName::Muted, or_unknown(preview.title), 620);
    // The title comes from the video's page, so it is shown as plain text and any markup in it is
    // not interpreted.
    title->setTextFormat(Qt::PlainText);
    rows->addWidget(title, 0, Qt::AlignLeft);
    video_list_ = add_list(QStringLiteral("video_formats"), QStringLiteral("Video formats"), VIDEO_COLUMNS,
                           video_formats_, true);
    rows->addLayout(caption_row(video_list_, QStringLiteral("Video formats"), VIDEO_COLUMNS));
    rows->addWidget(video_list_, 3);
    audio_list_ = add_list(QStringLiteral("audio_formats"), QStringLiteral("Audio formats"), AUDIO_COLUMNS,
                           audio_formats_, false);
    rows->addLayout(caption_row(audio_list_, QStringLiteral("Audio formats"), AUDIO_COLUMNS));
    rows->addWidget(audio_list_, 2);
    total_ = new ThemedLabel(StyleName::Status, QString());
    total_->setObjectName(QStringLiteral("formats_total"));
    total_->setTextFormat(Qt::PlainText);
    rows->addWidget(total_, 0, Qt::AlignLeft);

    auto* button_row = new QHBoxLayout;
    button_row->setSpacing(10);
    button_row->addStretch(1);
    // The first two buttons call apply_ before close(), so the pick is read while the tables are
    // still there. "Automatic" hands over an empty pick, which pick_status_text words as yt-dlp
    // choosing; "Close" leaves the former pick as it was.
    const QList<PopupButton> specs{
        {StyleName::Accent, QStringLiteral("Use these"), "formats_use_button", &use_button_,
         [this] {
             apply_(chosen());
             close();
         }},
        {StyleName::Ghost, QStringLiteral("Automatic"), "formats_automatic_button", &automatic_button_,
         [this] {
             apply_(FormatPick{});
             close();
         }},
        {StyleName::Ghost, QStringLiteral("Close"), "close_button", &close_button_, [this] { close(); }},
    };
    for (ThemedButton* button :
         make_popup_buttons(specs, this, [](const std::function<void()>& run) { run(); }))
        button_row->addWidget(button);
    rows->addLayout(button_row);
    // A plain QWidget does not close on Escape by itself. This way out does not call apply_
    // either.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    // Selecting a row triggers follow_choice, which uses both tables, total_ and use_button_. All
    // of them have to exist before this call.
    choose_rows(current);
    // Needed for an empty pick or one whose ids are not listed: no row is selected then, no signal
    // comes, and the total and the button would stay unset.
    follow_choice();
}

QTableWidget* FormatsWindow::add_list(const QString& name, const QString& caption, const QStringList& columns,
                                      const QList<MediaFormat>& formats, bool video) {
    // Made without a parent; adding it to the constructor's layout gives it one.
    auto* list = new QTableWidget(static_cast<int>(formats.size()), static_cast<int>(columns.size()));
    list->setObjectName(name);
    list->setAccessibleName(caption);
    list->setHorizontalHeaderLabels(columns);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of stepping through the cells.
    list->setTabKeyNavigation(false);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    Theme::instance().style_widget(list, StyleName::ListArea);
    for (int row = 0; row < formats.size(); ++row) {
        const QList<Cell> cells = cells_of(formats.at(row), video);
        const QString summary = row_summary(columns, cells, video);
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new FormatCell(cells.at(column).text, cells.at(column).key);
            // The first cell speaks for the whole row; the others give only their column and
            // value.
            item->setData(Qt::AccessibleTextRole,
                          column == 0
                              ? summary
                              : QStringLiteral("%1 %2").arg(columns.at(column), cells.at(column).text));
            item->setToolTip(summary);
            list->setItem(row, column, item);
        }
    }
    list->resizeColumnsToContents();
    // Sorted by a click on a column's header (again: the other way); yt-dlp's own order until then.
    list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Sorting is turned on only after all rows are filled. If it were on earlier, setting an item
    // could move its row at once, and the remaining cells would land in another format's row.
    list->setSortingEnabled(true);
    connect(list, &QTableWidget::itemSelectionChanged, this, &FormatsWindow::follow_choice);
    return list;
}

// Builds the caption line with a box that sorts the table and follows its header. Its entries are
// added in column order, so an index in the box is also the column number.
QLayout* FormatsWindow::caption_row(QTableWidget* list, const QString& caption, const QStringList& columns) {
    auto* row = new QHBoxLayout;
    row->addWidget(new ThemedLabel(StyleName::CardTitle, caption), 0, Qt::AlignLeft);
    row->addStretch(1);
    row->addWidget(new ThemedLabel(StyleName::Muted, QStringLiteral("Sort by")));
    auto* box = new ThemedCombo;
    box->setObjectName(list->objectName() + QStringLiteral("_sort"));
    box->setAccessibleName(QStringLiteral("Sort %1 by").arg(caption.toLower()));
    box->setAccessibleDescription(QStringLiteral("Choosing the sorted column again reverses the order."));
    Theme::instance().style_widget(box, StyleName::Combo);
    box->setPlaceholderText(QStringLiteral("yt-dlp's order"));
    box->addItems(columns);
    // Selects nothing, so the placeholder text shows until a column is sorted.
    box->setCurrentIndex(-1);
    QHeaderView* header = list->horizontalHeader();
    // As a click on the header: a new column sorts up, the sorted one turns round.
    connect(box, &QComboBox::activated, list, [list, header](int column) {
        // `activated` is also emitted when the current entry is chosen again, which makes turning
        // round possible. Choosing Size sorts up, choosing it again sorts down, and a third time
        // sorts up.
        const bool again = header->sortIndicatorSection() == column;
        const Qt::SortOrder order = again && header->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        list->sortByColumn(column, order);
    });
    connect(header, &QHeaderView::sortIndicatorChanged, box, [box](int column) {
        // The header is the one source of the sort state, and the box only copies it. With its
        // signals blocked, a click on the header does not come back as a change of the box.
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(column);
    });
    row->addWidget(box);
    return row;
}

FormatPick FormatsWindow::chosen() const {
    // An id is empty where its table has no selected row, so a pick can hold one format or none.
    return FormatPick{chosen_id(video_list_), chosen_id(audio_list_)};
}

void FormatsWindow::choose_rows(const FormatPick& pick) {
    for (QTableWidget* list : {video_list_, audio_list_}) {
        const QString& id = list == video_list_ ? pick.video_id : pick.audio_id;
        for (int row = 0; row < list->rowCount(); ++row) {
            // An empty id selects nothing, and so does one that is not listed.
            if (!id.isEmpty() && list->item(row, 0)->text() == id) {
                list->selectRow(row);
                // Makes the picked row the current one too, so the arrow keys go on from there.
                list->setCurrentCell(row, 0);
            }
        }
    }
}

void FormatsWindow::follow_choice() {
    const FormatPick pick = chosen();
    const MediaFormat* video = find_format(video_formats_, pick.video_id);
    const MediaFormat* audio = find_format(audio_formats_, pick.audio_id);
    // Only ids yt-dlp reads as one format each can be handed on.
    use_button_->setEnabled(pick.is_set() && (pick.video_id.isEmpty() || FormatPick::fits(pick.video_id)) &&
                            (pick.audio_id.isEmpty() || FormatPick::fits(pick.audio_id)));
    // Nothing is selected in either table, so there is no size to add up yet.
    if (!video && !audio) {
        total_->setText(QStringLiteral("Total size: choose a video format and an audio format."));
        return;
    }
    // Each known size is at most MAX_MEDIA_BYTES: their sum cannot overflow.
    qint64 bytes = 0;
    bool estimate = false;
    for (const MediaFormat* format : {video, audio}) {
        // With one table unselected, the total is the size of the other format alone.
        if (!format)
            continue;
        const std::optional<qint64> size = format->known_size();
        // One unknown size makes the whole total unknown, because the sum of the rest would look
        // like the full size.
        if (!size) {
            total_->setText(QStringLiteral("Total size: Unknown"));
            return;
        }
        bytes += *size;
        // A single estimated size is enough to mark the sum: an exact video with an estimated
        // audio track still reads "about".
        estimate = estimate || format->size_is_estimate;
    }
    total_->setText(
        QStringLiteral("Total size: %1%2")
            .arg(estimate ? QStringLiteral("about ") : QString(), format_bytes(static_cast<double>(bytes))));
}

} // namespace vexlo
