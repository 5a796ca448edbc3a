#pragma once

#include "vexlo/widgets/dialogs.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace vexlo::test {

// Records every box and dialog the window asks for and answers as scripted.
class ScriptedDialogs : public Dialogs {
public:
    struct Call {
        QString
            kind; // "information", "warning", "error", "yes_no", "save_file", "open_file", "choose_folder"
        QString title;
        QString text;             // for the file and folder dialogs: the start folder or name
        QPointer<QWidget> parent; // the window the box or dialog was shown over
        QString filter;           // file dialogs
        QString suffix;           // the save dialog's default extension
        QString details;          // an information box's "Show Details..." text
    };

    QList<Call> calls;
    QList<bool> yes_no_answers;               // taken front first; default: false
    QStringList path_answers;                 // for the file and folder dialogs; default: cancelled
    std::function<void(const Call&)> on_call; // runs inside the call (may throw)

    QStringList texts(const QString& kind) const;

    void information(QWidget*, const QString& title, const QString& text) override;
    void information_with_details(QWidget*, const QString& title, const QString& text,
                                  const QString& details) override;
    void warning(QWidget*, const QString& title, const QString& text) override;
    void error(QWidget*, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override;
    QString save_file(QWidget*, const QString& title, const QString& start, const QString& filter,
                      const QString& default_suffix) override;
    QString open_file(QWidget*, const QString& title, const QString& start, const QString& filter) override;
    QString choose_folder(QWidget*, const QString& title, const QString& start) override;

private:
    void record(const QString& kind, QWidget* parent, const QString& title, const QString& text,
                const QString& filter = {}, const QString& suffix = {}, const QString& details = {});
    QString next_path();
};

} // namespace vexlo::test
