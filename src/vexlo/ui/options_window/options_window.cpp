/*
 * Builds the window as one column of rows and ties each control to the user's options. A control
 * gets its kept value first and its change signal second, so opening the window writes nothing.
 * After that, an edit runs its store function, which goes through keep() into the shared options;
 * a refused text stops there and its reason is shown under the field. Lookups go by caption, so
 * the captions are keys as well as labels. The subtitle rows and the example name follow from
 * other controls and are refreshed once all rows exist.
 */
#include "vexlo/ui/options_window/options_window.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/engine/download_command.h"
#include "vexlo/ui/theme/theme.h"
#include "vexlo/ui/theme/themed_widgets.h"
#include "vexlo/widgets/bound_widgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

namespace vexlo {

namespace {

// Widest line, in pixels, of the example name and of the refusal texts before they wrap.
constexpr int WRAP_WIDTH = 560;

// The title and id an example name shows when no preview is open.
const QString EXAMPLE_TITLE = QStringLiteral("Video title");
const QString EXAMPLE_ID = QStringLiteral("a1B2c3D4e5F");

} // namespace

// Rows appear in the order of the calls below. `commands` is held by reference and used by each
// edit, so it must outlive the window.
OptionsWindow::OptionsWindow(QWidget* owner, OptionsCommands& commands, const ThemeColors& profile)
    : QWidget(owner, Qt::Window), commands_(commands) {
    setObjectName(QStringLiteral("options_window"));
    // Closing deletes the window, so a pointer to it must not be used after close() without a
    // guard such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Download options"));
    setAccessibleName(QStringLiteral("Download options"));
    setMinimumSize(560, 520);
    // The choices are taller than the window's least height: they scroll rather than squeeze.
    auto* shell = themed_window_shell(this, QColor(profile.value(QStringLiteral("bg"))), true);
    rows_ = new QVBoxLayout(shell);
    rows_->setContentsMargins(18, 18, 18, 18);
    rows_->setSpacing(8);
    rows_->addWidget(new ThemedLabel(StyleName::HeroTitle, QStringLiteral("Download options")), 0,
                     Qt::AlignLeft);

    // Read only while the rows are built. The store functions capture `this` and the new value,
    // not this reference.
    const DownloadChoices& chosen = commands_.user_options().choices;
    // The choice is kept first, then the rows that depend on it are enabled or disabled.
    add_check(QStringLiteral("Download subtitles"), chosen.subtitles, [this](bool on) {
        keep([on](DownloadChoices& c) { c.subtitles = on; });
        follow_subtitles();
    });
    // Blank text is refused, so the last accepted languages stay kept while the box is empty.
    // Outer spaces are dropped from the kept value but not from the box: " en.* " is kept as
    // "en.*". Nothing else needs this row's refusal label, hence the null.
    add_field(QStringLiteral("Languages"), chosen.subtitle_languages, nullptr, [this](const QString& text) {
        if (text.trimmed().isEmpty())
            return QStringLiteral("Name at least one language, for example en.*");
        // The change captures `text` by reference, so it has to be applied before keep() returns
        // and must not be queued.
        keep([&](DownloadChoices& c) { c.subtitle_languages = text.trimmed(); });
        return QString();
    });
    add_check(QStringLiteral("Include automatic subtitles"), chosen.auto_subtitles,
              [this](bool on) { keep([on](DownloadChoices& c) { c.auto_subtitles = on; }); });
    add_check(QStringLiteral("Embed in the file"), chosen.embed_subtitles,
              [this](bool on) { keep([on](DownloadChoices& c) { c.embed_subtitles = on; }); });
    rows_->addSpacing(6);
    add_check(QStringLiteral("Embed metadata"), chosen.embed_metadata,
              [this](bool on) { keep([on](DownloadChoices& c) { c.embed_metadata = on; }); });
    add_check(QStringLiteral("Embed thumbnail"), chosen.embed_thumbnail,
              [this](bool on) { keep([on](DownloadChoices& c) { c.embed_thumbnail = on; }); });
    add_check(QStringLiteral("Embed chapters"), chosen.embed_chapters,
              [this](bool on) { keep([on](DownloadChoices& c) { c.embed_chapters = on; }); });
    add_check(QStringLiteral("Remove sponsor segments (SponsorBlock)"), chosen.remove_sponsors,
              [this](bool on) { keep([on](DownloadChoices& c) { c.remove_sponsors = on; }); });
    rows_->addSpacing(6);
    // What yt-dlp's format sorting prefers for downloads without a pick of formats.
    add_preference(QStringLiteral("Preferred video codec"), video_codec_preferences(), chosen.video_codec,
                   [](DownloadChoices& c, const QString& key) { c.video_codec = key; });
    // The number travels as text: a kept 60 looks for the key "60", and choosing that entry turns
    // it back into 60. Zero or less looks for the empty key, and an empty key is stored as 0
    // because toInt() gives 0 for text that is no number.
    add_preference(QStringLiteral("Preferred frame rate"), frame_rate_preferences(),
                   chosen.max_frame_rate > 0 ? QString::number(chosen.max_frame_rate) : QString(),
                   [](DownloadChoices& c, const QString& key) { c.max_frame_rate = key.toInt(); });
    add_field(QStringLiteral("Preferred audio language"), chosen.audio_language, nullptr,
              [this](const QString& text) {
                  if (!is_language_code(text.trimmed()))
                      return QStringLiteral("Write a language code such as en or de, or leave it empty "
                                            "for yt-dlp's choice.");
                  keep([&](DownloadChoices& c) { c.audio_language = text.trimmed(); });
                  return QString();
              });
    rows_->addSpacing(6);
    // The example is refreshed after the keep, so it shows the new template at once. With a
    // refused text nothing was kept, and the example goes on showing the last accepted template.
    add_field(QStringLiteral("File name"), chosen.name_template, &name_problem_, [this](const QString& text) {
        const QString problem = name_template_problem(text);
        if (problem.isEmpty())
            keep([&](DownloadChoices& c) { c.name_template = text.trimmed(); });
        refresh_example();
        return problem;
    });
    // Made after the "File name" row, although that row's store function uses it through
    // refresh_example(). This works because the function first runs on an edit, not while the row
    // is built.
    example_ = new ThemedLabel(StyleName::Muted, QString(), WRAP_WIDTH);
    example_->setObjectName(QStringLiteral("file_name_example"));
    // A title may hold characters such as "<b>", which must be shown as they are and not read as
    // markup.
    example_->setTextFormat(Qt::PlainText);
    // add_field() put the refusal label right after the field's row. Inserting at that label's
    // index moves it down by one, so the order becomes field, example, refusal.
    rows_->insertWidget(rows_->indexOf(name_problem_), example_);
    // Kept exactly as typed, without the trimming the other fields do.
    add_field(QStringLiteral("Extra yt-dlp options"), chosen.extra_options, &extra_problem_,
              [this](const QString& text) {
                  const QString problem = extra_options_problem(text);
                  if (problem.isEmpty())
                      keep([&](DownloadChoices& c) { c.extra_options = text; });
                  return problem;
              });
    rows_->addSpacing(6);
    // `notify` lies beside `choices` in the options, where keep() cannot reach it, so this box
    // makes its own guarded change.
    add_check(QStringLiteral("Notify when a download ends"), commands_.user_options().notify,
              [this](bool on) {
                  commands_.guarded(QStringLiteral("Notify when a download ends"), [&] {
                      commands_.change_user_options([on](UserOptions& options) { options.notify = on; });
                  });
              });
    // Takes the spare height, so the rows stay together at the top and the button at the bottom.
    rows_->addStretch(1);

    auto* button_row = new QHBoxLayout;
    button_row->addStretch(1);
    // The entry carries the address of close_button_, so that the member can be set to the button
    // made from it. Its action is run directly, as closing changes no option.
    const QList<PopupButton> specs{
        {StyleName::Ghost, QStringLiteral("Close"), "close_button", &close_button_, [this] { close(); }},
    };
    for (ThemedButton* button :
         make_popup_buttons(specs, this, [](const std::function<void()>& run) { run(); }))
        button_row->addWidget(button);
    rows_->addLayout(button_row);

    // A plain QWidget does not close on Esc as a QDialog does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    // Both calls come last: the first looks up boxes by caption and the second writes to example_,
    // so all of them must exist.
    follow_subtitles();
    refresh_example();
}

// The caption is the visible text, the name a screen reader reads and the key check() searches
// for, so it must be unique among the boxes.
QCheckBox* OptionsWindow::add_check(const QString& caption, bool on, const std::function<void(bool)>& store) {
    auto* box = new QCheckBox(caption);
    box->setAccessibleName(caption);
    box->setChecked(on);
    box->setFocusPolicy(Qt::StrongFocus);
    Theme::instance().style_widget(box, StyleName::Muted);
    // toggled, unlike clicked, also comes when code changes the box, so such a change is stored
    // too.
    connect(box, &QCheckBox::toggled, this, store);
    rows_->addWidget(box);
    checks_ << box;
    return box;
}

// `store` keeps an accepted text and returns an empty string, or keeps nothing and returns the
// reason. `problem`, when not null, receives the label that shows this reason, for callers that
// place or expose it.
QLineEdit* OptionsWindow::add_field(const QString& caption, const QString& text, QLabel** problem,
                                    const std::function<QString(const QString&)>& store) {
    auto* row = new QHBoxLayout;
    auto* label = new ThemedLabel(StyleName::Muted, caption);
    auto* field = new ThemedField;
    field->setAccessibleName(caption);
    field->setText(text);
    label->setBuddy(field);
    row->addWidget(label);
    row->addWidget(field, 1);
    rows_->addLayout(row);
    fields_ << field;
    auto* why = new ThemedLabel(StyleName::Status, QString(), WRAP_WIDTH);
    why->setTextFormat(Qt::PlainText);
    // Named "<caption> problem"; the refusal itself is the description.
    why->set_caption(caption + QStringLiteral(" problem"));
    why->hide();
    rows_->addWidget(why);
    if (problem)
        *problem = why;
    // Kept as it is typed, pasted or set through the accessibility interface: a text the window
    // refuses says why and leaves the kept one.
    connect(field, &QLineEdit::textChanged, this, [why, store](const QString& typed) {
        const QString refusal = store(typed);
        why->set_text(refusal);
        why->setVisible(!refusal.isEmpty());
    });
    return field;
}

// The box lists the entries in their given order, so an index in the box is also the index of its
// entry.
QComboBox* OptionsWindow::add_preference(const QString& caption, const QList<PreferenceChoice>& entries,
                                         const QString& chosen_key,
                                         const std::function<void(DownloadChoices&, const QString&)>& store) {
    auto* row = new QHBoxLayout;
    auto* label = new ThemedLabel(StyleName::Muted, caption);
    auto* box = new ThemedCombo;
    box->setAccessibleName(caption);
    Theme::instance().style_widget(box, StyleName::Combo);
    for (const PreferenceChoice& entry : entries) {
        box->addItem(entry.label);
        // When no key matches, the box shows its first entry, but the kept value stays until the
        // user picks another.
        if (entry.key == chosen_key)
            box->setCurrentIndex(box->count() - 1);
    }
    box->setFocusPolicy(Qt::StrongFocus);
    label->setBuddy(box);
    row->addWidget(label);
    row->addWidget(box, 1);
    rows_->addLayout(row);
    choices_ << box;
    // However the entry changed: by mouse, by keyboard or through the accessibility interface.
    follow_assistive_choice(box);
    // The function holds its own copy of the entries, as the caller's list may be gone by then.
    // value() answers index -1, which means no entry, with a default one where at() would be out
    // of range.
    connect(box, &QComboBox::currentIndexChanged, this, [this, entries, store](int index) {
        const QString key = entries.value(index).key;
        keep([&](DownloadChoices& c) { store(c, key); });
    });
    return box;
}

QComboBox* OptionsWindow::choice(const QString& caption) const {
    for (QComboBox* box : choices_) {
        if (box->accessibleName() == caption)
            return box;
    }
    return nullptr;
}

QCheckBox* OptionsWindow::check(const QString& caption) const {
    for (QCheckBox* box : checks_) {
        if (box->text() == caption)
            return box;
    }
    return nullptr;
}

// Searched by accessible name, since a field's text is what the user typed.
QLineEdit* OptionsWindow::field(const QString& caption) const {
    for (QLineEdit* candidate : fields_) {
        if (candidate->accessibleName() == caption)
            return candidate;
    }
    return nullptr;
}

// The one way from the rows to the download choices: the change sees only `choices`, and the guard
// runs it under the window's name.
void OptionsWindow::keep(const std::function<void(DownloadChoices&)>& change) {
    commands_.guarded(QStringLiteral("Download options"), [&] {
        commands_.change_user_options([&](UserOptions& options) { change(options.choices); });
    });
}

// Only enables or disables the three rows; their kept values stay and show again when subtitles
// are turned back on. The captions must match the constructor's letter for letter, because the
// lookups return null for an unknown one and the result is used directly.
void OptionsWindow::follow_subtitles() {
    const bool on = check(QStringLiteral("Download subtitles"))->isChecked();
    field(QStringLiteral("Languages"))->setEnabled(on);
    check(QStringLiteral("Include automatic subtitles"))->setEnabled(on);
    check(QStringLiteral("Embed in the file"))->setEnabled(on);
}

// Works from the kept template, not from the field's text. Title and id switch together: a single
// video gives both, while no preview or a playlist gives "Video title" and the example id. Nothing
// here watches the preview or the format, so whoever changes them has to call this.
void OptionsWindow::refresh_example() {
    const PreviewMetadata& preview = commands_.preview_metadata();
    const bool shown = !preview.is_empty() && !preview.is_playlist();
    const QString name = example_file_name(
        commands_.user_options().choices.name_template, shown ? preview.title : EXAMPLE_TITLE,
        shown ? preview.video_id : EXAMPLE_ID, format_extension(commands_.chosen_format()));
    example_->setText(QStringLiteral("Example: %1").arg(name));
}

} // namespace vexlo
