/*
 * Builds and runs a small launcher window that starts the main program, opens a command window or
 * opens the download folder. launch creates the QApplication and then the window, whose
 * constructor loads the settings before building the widgets that show them. Each button click
 * passes through _guarded, which turns an exception into an error dialog. An action that succeeds
 * sets status_var, and its change signal updates the footer label.
 */
#include "vexlo/launcher/startup_app.h"

#include "vexlo/core/constants.h"
#include "vexlo/core/platform/platform.h"
#include "vexlo/launcher/wrapped_label.h"
#include "vexlo/widgets/app_paths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace vexlo {

namespace {

// "Vexlo Launcher": the launcher's program name without its ".exe" ending.
QString launcher_title() {
    // completeBaseName cuts only the last suffix, so a dot earlier in the name would be kept.
    return QFileInfo(LAUNCHER_EXE_NAME).completeBaseName();
}

// The selectors in STYLE_SHEET spell this property name out, so the two must change together or no
// named style matches.
const QString STYLE_PROPERTY = QStringLiteral("launcherStyle");

// The fixed named styles. Fonts are set on the widgets (see style_font), so that a system without
// Bahnschrift falls back to its default family as the main window does.
const QString STYLE_SHEET = QStringLiteral(R"(
QMainWindow { background-color: #F7F8FC; }
QWidget[launcherStyle="Shell"] { background-color: #F7F8FC; }
QWidget[launcherStyle="Card"] { background-color: #FFFFFF; }
QLabel[launcherStyle="Hero"] { background-color: #FFFFFF; color: #101828; }
QLabel[launcherStyle="Body"] { background-color: #FFFFFF; color: #475467; }
QLabel[launcherStyle="Title"] { background-color: #FFFFFF; color: #101828; }
QLabel[launcherStyle="Value"] { background-color: #FFFFFF; color: #0B6BFF; }
QLabel[launcherStyle="Status"] { background-color: #F7F8FC; color: #344054; }
QPushButton[launcherStyle="Accent"] { background-color: #0B6BFF; color: #FFFFFF; border: 0px; padding: 14px 16px; }
QPushButton[launcherStyle="Accent"]:hover { background-color: #79A9FF; color: #101828; }
QPushButton[launcherStyle="Ghost"] { background-color: #EAF1FF; color: #0F172A; border: 0px; padding: 12px 14px; }
QPushButton[launcherStyle="Ghost"]:hover { background-color: #CFE0FF; }
QPushButton[launcherStyle="Accent"]:focus { border: 2px solid #101828; padding: 12px 14px; }
QPushButton[launcherStyle="Ghost"]:focus { border: 2px solid #0B6BFF; padding: 10px 12px; }
)");

// Qt tries the families in order. The explicit weight applies to whichever family is found, so
// semibold text stays heavier than the rest on a fallback font too.
QFont style_font(bool semibold, int points) {
    QFont font;
    if (semibold) {
        font.setFamilies({QStringLiteral("Bahnschrift SemiBold"), QStringLiteral("Bahnschrift")});
        font.setWeight(QFont::DemiBold);
    } else {
        font.setFamilies({QStringLiteral("Bahnschrift")});
    }
    font.setPointSize(points);
    return font;
}

// Marks a widget with a named style, gives it the matching font and returns the same pointer, so a
// widget can be created, styled and added in one expression. "Shell" and "Card" match no font
// branch and keep the font they would have anyway. A new text style needs both a rule in
// STYLE_SHEET and a branch here.
template <typename W> W* styled(W* widget, const QString& style, const QString& name = QString()) {
    // Qt evaluates property selectors when it polishes a widget, so the property is set right
    // after creation. Changing it on a widget already shown would not restyle it without a
    // repolish.
    widget->setProperty(STYLE_PROPERTY.toLatin1().constData(), style);
    // Lets the style sheet paint the background even for a widget class that does not draw a
    // styled background itself.
    widget->setAttribute(Qt::WA_StyledBackground);
    if (!name.isEmpty())
        widget->setObjectName(name);
    if (style == QLatin1String("Hero"))
        widget->setFont(style_font(true, 24));
    else if (style == QLatin1String("Body"))
        widget->setFont(style_font(false, 11));
    else if (style == QLatin1String("Accent"))
        widget->setFont(style_font(true, 11));
    else if (style == QLatin1String("Ghost") || style == QLatin1String("Status"))
        widget->setFont(style_font(true, 10));
    else if (style == QLatin1String("Title") || style == QLatin1String("Value"))
        widget->setFont(style_font(true, 12));
    return widget;
}

QWidget* panel(const QString& style, QWidget* parent) {
    return styled(new QWidget(parent), style);
}

} // namespace

// The order matters: the storage needs app_root, the settings come from the storage, and _build_ui
// reads both the settings and status_var. A StorageError from creating the data folder leaves the
// constructor and is reported by launch, since no window exists yet to show it.
StartupApp::StartupApp(const StartupOptions& options) : QMainWindow(nullptr) {
    app_root = options.app_root.isEmpty() ? _project_root() : options.app_root;
    program_dir_ =
        options.program_dir.isEmpty() ? QCoreApplication::applicationDirPath() : options.program_dir;
    storage = std::make_unique<AppStorage>(APP_NAME, app_root); // creates the data folder; writes no file
    settings = storage->load_settings(default_download_path(app_root));
    dialogs_ = options.dialogs ? options.dialogs : std::make_shared<QtDialogs>();
    status_var = new BoundText(QStringLiteral("Launcher ready."), this);

    setWindowTitle(launcher_title());
    resize(780, 520);
    setMinimumSize(720, 480);
    setFont(style_font(false, 10));
    _configure_styles();
    _build_ui();
    // Where the fonts are larger than Bahnschrift (a system without it), the window grows to
    // show everything rather than squeeze the cards.
    QLayout* rows = centralWidget()->layout();
    // The height is worked out separately for each width because wrapped text needs more lines
    // when narrower. If the rows need 610 at width 720 and 590 at width 780, the minimum becomes
    // 720 by 610; the 590 asked for next is then raised to 610 by that minimum.
    setMinimumSize(720, std::max(480, rows->totalHeightForWidth(720)));
    resize(780, std::max(520, rows->totalHeightForWidth(780)));
}

// The folder label and the actions that need the folder all ask here, so they agree on the
// fallback when none is saved. The folder is not checked for existence; open_downloads_folder
// creates it before opening it.
QString StartupApp::download_folder() const {
    return settings.download_path.isEmpty() ? default_download_path(app_root) : settings.download_path;
}

void StartupApp::_configure_styles() {
    setStyleSheet(STYLE_SHEET);
}

// Runs once, after settings and status_var are set. Every widget ends up under the window, which
// owns and deletes it, so the member pointers to buttons and labels are borrowed and must not be
// deleted separately.
void StartupApp::_build_ui() {
    auto* shell = panel(QStringLiteral("Shell"), this);
    shell->setObjectName(QStringLiteral("shell"));
    setCentralWidget(shell);
    auto* rows = new QVBoxLayout(shell);
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setSpacing(0);

    // Hero card: title, introduction, the three actions.
    auto* hero = panel(QStringLiteral("Card"), shell);
    auto* hero_rows = new QVBoxLayout(hero);
    hero_rows->setContentsMargins(22, 22, 22, 22);
    hero_rows->setSpacing(0);
    hero_rows->addWidget(
        styled(new QLabel(launcher_title(), hero), QStringLiteral("Hero"), QStringLiteral("hero_title")));
    hero_rows->addSpacing(8);
    intro_label = styled(
        new WrappedLabel(QStringLiteral("This is the easy startup %1. Open the full downloader, launch "
                                        "the yt-dlp command window, or jump straight to your "
                                        "downloads.")
                             .arg(platform::launcher_kind_name()),
                         680, hero),
        QStringLiteral("Body"), QStringLiteral("intro_label"));
    hero_rows->addWidget(intro_label);
    hero_rows->addSpacing(18);

    auto* actions = panel(QStringLiteral("Card"), hero);
    auto* action_grid = new QGridLayout(actions);
    action_grid->setContentsMargins(0, 0, 0, 0);
    action_grid->setHorizontalSpacing(10);
    start_button = styled(new QPushButton(QStringLiteral("Start downloader"), actions),
                          QStringLiteral("Accent"), QStringLiteral("start_button"));
    cli_button = styled(new QPushButton(QStringLiteral("Open CLI"), actions), QStringLiteral("Ghost"),
                        QStringLiteral("cli_button"));
    downloads_button = styled(new QPushButton(QStringLiteral("Open downloads"), actions),
                              QStringLiteral("Ghost"), QStringLiteral("downloads_button"));
    const QList<QPushButton*> buttons{start_button, cli_button, downloads_button};
    for (int column = 0; column < buttons.size(); ++column) {
        // The expanding width together with the equal column stretch lets the three buttons share
        // the whole row, while their height stays at the size hint.
        buttons[column]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons[column]->setCursor(Qt::PointingHandCursor);
        action_grid->addWidget(buttons[column], 0, column);
        action_grid->setColumnStretch(column, 1);
    }
    // Exceptions must not travel through Qt's event loop, so each action runs inside _guarded
    // rather than being connected directly.
    connect(start_button, &QPushButton::clicked, this, [this] { _guarded([this] { launch_main_app(); }); });
    connect(cli_button, &QPushButton::clicked, this, [this] { _guarded([this] { open_cli(); }); });
    connect(downloads_button, &QPushButton::clicked, this,
            [this] { _guarded([this] { open_downloads_folder(); }); });
    hero_rows->addWidget(actions);
    rows->addWidget(hero);
    rows->addSpacing(16);

    // Info card: the names this system uses and the download folder.
    auto* info = panel(QStringLiteral("Card"), shell);
    info->setObjectName(QStringLiteral("info_card"));
    auto* info_grid = new QGridLayout(info);
    info_grid->setContentsMargins(18, 18, 18, 18);
    info_grid->setSpacing(0);
    // The grid layout must already be on the card here, because _info_block fetches it from the
    // parent.
    _info_block(info, 0, QStringLiteral("Main app"), platform::program_file_name(MAIN_EXE_NAME));
    _info_block(info, 1, QStringLiteral("CLI window"), platform::console_script_name());
    QWidget* folder_block = _info_block(info, 2, QStringLiteral("Download folder"), download_folder());
    folder_block->setObjectName(QStringLiteral("download_folder_block"));
    // The title in the block is a plain QLabel, so the value is the one WrappedLabel found. A
    // second WrappedLabel in _info_block would make this lookup ambiguous.
    download_folder_label = folder_block->findChild<WrappedLabel*>();
    download_folder_label->setObjectName(QStringLiteral("download_folder_label"));
    rows->addWidget(info);
    rows->addSpacing(16);

    // Quick-start card: takes the spare height.
    auto* quick = panel(QStringLiteral("Card"), shell);
    quick->setObjectName(QStringLiteral("quick_start_card"));
    auto* quick_rows = new QVBoxLayout(quick);
    quick_rows->setContentsMargins(18, 18, 18, 18);
    quick_rows->setSpacing(0);
    quick_rows->addWidget(styled(new QLabel(QStringLiteral("Quick start"), quick), QStringLiteral("Title")));
    const QStringList steps{
        QStringLiteral("1. Click Start downloader to open the full Vexlo app."),
        QStringLiteral("2. Paste a YouTube URL, choose MP4 or MP3, then click Start download."),
        QStringLiteral("3. Use Open CLI for the classic command mode: yt-dlp <youtube-url>."),
        QStringLiteral("4. Use Open downloads to jump to the folder saved in settings."),
    };
    for (const QString& step : steps) {
        auto* line = styled(new WrappedLabel(step, 680, quick), QStringLiteral("Body"));
        // The third step contains "<youtube-url>", which Qt's automatic format detection could
        // take for a markup tag and hide.
        line->setTextFormat(Qt::PlainText);
        quick_rows->addWidget(line);
        quick_rows->addSpacing(10);
    }
    quick_rows->addStretch(1);
    rows->addWidget(quick, 1);
    rows->addSpacing(12);

    // Footer: the status line.
    auto* footer = panel(QStringLiteral("Shell"), shell);
    auto* footer_row = new QHBoxLayout(footer);
    footer_row->setContentsMargins(0, 0, 0, 0);
    status_label = styled(new QLabel(status_var->get(), footer), QStringLiteral("Status"),
                          QStringLiteral("status_label"));
    // The signal brings only later changes, which is why the label is created with the current
    // text.
    connect(status_var, &BoundText::changed, status_label, &QLabel::setText);
    footer_row->addWidget(status_label);
    footer_row->addStretch(1);
    rows->addWidget(footer);
}

// Adds one title and value pair to the card's grid and returns the block, so that the caller can
// name it and find its value label. The cast is unchecked: the parent's layout must be a
// QGridLayout.
QWidget* StartupApp::_info_block(QWidget* parent, int column, const QString& title, const QString& value) {
    auto* grid = static_cast<QGridLayout*>(parent->layout());
    auto* block = panel(QStringLiteral("Card"), parent);
    auto* block_rows = new QVBoxLayout(block);
    // The grid has no spacing of its own, so later columns bring a gap of 10 on their left while
    // the first stays flush with the card's margin.
    block_rows->setContentsMargins(column == 0 ? 0 : 10, 0, 0, 0);
    block_rows->setSpacing(0);
    block_rows->addWidget(styled(new QLabel(title, block), QStringLiteral("Title")));
    block_rows->addSpacing(6);
    auto* value_label = styled(new WrappedLabel(value, 190, block), QStringLiteral("Value"));
    // Shows a folder path literally, even when its name contains characters that look like markup.
    value_label->setTextFormat(Qt::PlainText);
    block_rows->addWidget(value_label);
    // Keeps title and value at the top when a longer value makes a neighbouring block taller.
    block_rows->addStretch(1);
    grid->addWidget(block, 0, column);
    grid->setColumnStretch(column, 1);
    return block;
}

// Runs a button's action and shows a std::exception as a dialog; other thrown types pass through.
// The message is read as UTF-8, so code that throws must encode it that way, as toStdString does.
// Actions set the status last, so after a failure the footer keeps its earlier text.
void StartupApp::_guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        dialogs_->error(this, launcher_title(), QString::fromUtf8(e.what()));
    }
}

// Looks for the main program in app_root first and beside the launcher second. When neither
// applies, it shows the error itself and returns without throwing, leaving the status unchanged.
void StartupApp::launch_main_app() {
    const QString main_name = platform::program_file_name(MAIN_EXE_NAME);
    QString program = QDir(app_root).filePath(main_name);
    QString status = QStringLiteral("Main downloader started.");
    if (!QFileInfo(program).isFile()) {
        // A development run: the application folder is the project folder (it holds src/main.cpp)
        // and the main program was built beside the launcher.
        program = QDir(program_dir_).filePath(main_name);
        // Both files are required. Without the source file as a marker, a program beside the
        // launcher is ignored and reported as not found, even if it exists.
        const bool development =
            QFileInfo(QDir(app_root).filePath(QStringLiteral("src/main.cpp"))).isFile() &&
            QFileInfo(program).isFile();
        if (!development) {
            dialogs_->error(this, launcher_title(), QStringLiteral("Could not find %1.").arg(main_name));
            return;
        }
        status = QStringLiteral("Main downloader started from source.");
    }
    platform::HandoffRequest request;
    request.program = program;
    // The working directory is app_root even when the program was found in program_dir_.
    request.working_directory = app_root;
    platform::perform_handoff(request);
    status_var->set(status);
}

// A missing script is not an error: a hint console opens instead, and the status line tells which
// of the two was used. Both are given the download folder.
void StartupApp::open_cli() {
    const QString script = QDir(app_root).filePath(platform::console_script_name());
    if (QFileInfo::exists(script)) {
        platform::start_console_script(script, download_folder(), app_root);
        status_var->set(QStringLiteral("CLI window opened."));
        return;
    }
    platform::start_hint_console(download_folder());
    status_var->set(QStringLiteral("Fallback CLI window opened."));
}

void StartupApp::open_downloads_folder() {
    const QString folder = download_folder();
    // mkpath creates missing parent folders too and succeeds when the folder already exists, so
    // only a real failure throws.
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            QStringLiteral("Could not create the download folder %1.").arg(folder).toStdString());
    platform::open_path(folder);
    status_var->set(QStringLiteral("Download folder opened."));
}

// Returns 1 when the window cannot be built, otherwise the event loop's exit code. The started
// callback runs after the window is shown but before events are processed, and outside the try
// block, so its exceptions reach the caller.
int StartupApp::launch(int argc, char** argv, const std::function<StartupOptions()>& options,
                       const std::function<void(StartupApp&)>& started) {
    // QApplication keeps a reference to argc, so the variable must outlive it; the parameter does,
    // as it lasts until launch returns.
    QApplication app(argc, argv);
    QApplication::setApplicationName(launcher_title());
    QApplication::setApplicationVersion(APP_VERSION);
    // Lets a Linux desktop match the window to the desktop entry of this name, for its icon and
    // grouping.
    QGuiApplication::setDesktopFileName(QStringLiteral("vexlo-launcher"));
    QApplication::setFont(style_font(false, 10));
    // Declared after app so that it is destroyed first: widgets must not outlive the QApplication.
    std::unique_ptr<StartupApp> window;
    try {
        // The options function is called only now, when a QApplication exists for whatever it
        // creates, and inside the try so that its failures show in the same dialog.
        window = std::make_unique<StartupApp>(options ? options() : StartupOptions{});
    } catch (const std::exception& e) {
        QtDialogs().error(
            nullptr, launcher_title(),
            QStringLiteral("Vexlo Launcher could not start.\n\n%1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    window->show();
    if (started)
        started(*window);
    return app.exec();
}

int startup(int argc, char** argv) {
    return StartupApp::launch(argc, argv);
}

} // namespace vexlo
