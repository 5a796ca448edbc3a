/*
 * Each dialog override first logs its arguments through record(), which also runs the test's hook,
 * and then returns at once. Questions and path dialogs take their answer from a queue after that,
 * so the hook can still supply it.
 */
#include "scripted_dialogs.h"

namespace vexlo::test {

QStringList ScriptedDialogs::texts(const QString& kind) const {
    QStringList out;
    for (const Call& call : calls) {
        // An exact match: a misspelt kind gives an empty list, just as if no such dialog was asked
        // for.
        if (call.kind == kind)
            out << call.text;
    }
    return out;
}

void ScriptedDialogs::record(const QString& kind, QWidget* parent, const QString& title, const QString& text,
                             const QString& filter, const QString& suffix, const QString& details) {
    // The values follow the order of Call's fields, so `parent` comes fourth here, not second.
    calls.append({kind, title, text, parent, filter, suffix, details});
    // Appended first, so the call stays logged even when the hook throws.
    if (on_call)
        on_call(calls.constLast());
}

// One queue serves all three path dialogs: with {"a", "b"}, a save_file gets "a", a following
// open_file "b", and a third dialog a null string.
QString ScriptedDialogs::next_path() {
    return path_answers.isEmpty() ? QString() : path_answers.takeFirst();
}

void ScriptedDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    record(QStringLiteral("information"), parent, title, text);
}

void ScriptedDialogs::information_with_details(QWidget* parent, const QString& title, const QString& text,
                                               const QString& details) {
    // Same kind as information(), so texts("information") returns both.
    record(QStringLiteral("information"), parent, title, text, {}, {}, details);
}

void ScriptedDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    record(QStringLiteral("warning"), parent, title, text);
}

void ScriptedDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    record(QStringLiteral("error"), parent, title, text);
}

bool ScriptedDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    record(QStringLiteral("yes_no"), parent, title, text);
    return yes_no_answers.isEmpty() ? false : yes_no_answers.takeFirst();
}

QString ScriptedDialogs::save_file(QWidget* parent, const QString& title, const QString& start,
                                   const QString& filter, const QString& default_suffix) {
    // The suffix is only logged, not added to the scripted path.
    record(QStringLiteral("save_file"), parent, title, start, filter, default_suffix);
    return next_path();
}

QString ScriptedDialogs::open_file(QWidget* parent, const QString& title, const QString& start,
                                   const QString& filter) {
    record(QStringLiteral("open_file"), parent, title, start, filter);
    return next_path();
}

QString ScriptedDialogs::choose_folder(QWidget* parent, const QString& title, const QString& start) {
    record(QStringLiteral("choose_folder"), parent, title, start);
    return next_path();
}

} // namespace vexlo::test
