#include "scripted_dialogs.h"

namespace vexlo::test {

QStringList ScriptedDialogs::texts(const QString& kind) const {
    QStringList out;
    for (const Call& call : calls) {
        if (call.kind == kind)
            out << call.text;
    }
    return out;
}

void ScriptedDialogs::record(QWidget* parent, const QString& kind, const QString& title, const QString& text) {
    calls.append({kind, title, text, parent});
    if (on_call)
        on_call(calls.constLast());
}

QString ScriptedDialogs::next_path() {
    return path_answers.isEmpty() ? QString() : path_answers.takeFirst();
}

void ScriptedDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    record(parent, QStringLiteral("information"), title, text);
}

void ScriptedDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    record(parent, QStringLiteral("warning"), title, text);
}

void ScriptedDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    record(parent, QStringLiteral("error"), title, text);
}

bool ScriptedDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    record(parent, QStringLiteral("yes_no"), title, text);
    return yes_no_answers.isEmpty() ? false : yes_no_answers.takeFirst();
}

QString ScriptedDialogs::save_file(QWidget* parent, const QString& title, const QString& start, const QString&,
                                   const QString&) {
    record(parent, QStringLiteral("save_file"), title, start);
    return next_path();
}

QString ScriptedDialogs::open_file(QWidget* parent, const QString& title, const QString& start, const QString&) {
    record(parent, QStringLiteral("open_file"), title, start);
    return next_path();
}

QString ScriptedDialogs::choose_folder(QWidget* parent, const QString& title, const QString& start) {
    record(parent, QStringLiteral("choose_folder"), title, start);
    return next_path();
}

} // namespace vexlo::test
