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

void ScriptedDialogs::record(const QString& kind, const QString& title, const QString& text) {
    calls.append({kind, title, text});
    if (on_call)
        on_call(calls.constLast());
}

QString ScriptedDialogs::next_path() {
    return path_answers.isEmpty() ? QString() : path_answers.takeFirst();
}

void ScriptedDialogs::information(QWidget*, const QString& title, const QString& text) {
    record(QStringLiteral("information"), title, text);
}

void ScriptedDialogs::warning(QWidget*, const QString& title, const QString& text) {
    record(QStringLiteral("warning"), title, text);
}

void ScriptedDialogs::error(QWidget*, const QString& title, const QString& text) {
    record(QStringLiteral("error"), title, text);
}

bool ScriptedDialogs::ask_yes_no(QWidget*, const QString& title, const QString& text) {
    record(QStringLiteral("yes_no"), title, text);
    return yes_no_answers.isEmpty() ? false : yes_no_answers.takeFirst();
}

QString ScriptedDialogs::save_file(QWidget*, const QString& title, const QString& start, const QString&,
                                   const QString&) {
    record(QStringLiteral("save_file"), title, start);
    return next_path();
}

QString ScriptedDialogs::open_file(QWidget*, const QString& title, const QString& start, const QString&) {
    record(QStringLiteral("open_file"), title, start);
    return next_path();
}

QString ScriptedDialogs::choose_folder(QWidget*, const QString& title, const QString& start) {
    record(QStringLiteral("choose_folder"), title, start);
    return next_path();
}

} // namespace vexlo::test
