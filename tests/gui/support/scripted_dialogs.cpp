/*
 * Stands in for the program's dialog backend. Construction installs it and keeps the backend it
 * replaced, and destruction puts that one back. Each request is logged, then answered from the
 * test's queues or callbacks. While on_message runs, the message's index sits in open_, so a
 * dismiss_messages() call made from there marks it, and a dismissed message answers with its
 * escape button.
 */
#include "scripted_dialogs.h"

#include <QDialog>

namespace rivulet::testing {

ScriptedDialogs::ScriptedDialogs() : previous_(ui::set_dialog_backend(this)) {}
ScriptedDialogs::~ScriptedDialogs() { ui::set_dialog_backend(previous_); }

MessageAnswer ScriptedDialogs::message(QWidget*, const QString& caption, const QString& text, MessageButtons buttons,
                                       MessageIcon icon) {
    messages.push_back({ui::latin1(caption), ui::latin1(text), text, buttons, icon});
    const std::size_t index = messages.size() - 1;
    // Ok for an Ok-only box and Yes for the others, unless a queued answer takes its place.
    MessageAnswer answer = buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    if (on_message) {
        open_.push_back(index);
        // A copy, since a nested message pushed from on_message can reallocate messages and leave
        // a reference dangling; for the same reason the dismissed check below indexes again.
        const Shown shown = messages[index];
        on_message(shown);
        open_.pop_back();
    }
    if (!messages[index].dismissed) return answer;
    switch (buttons) {
        case MessageButtons::Ok: return MessageAnswer::Ok;
        case MessageButtons::YesNo: return MessageAnswer::No;
        case MessageButtons::YesNoCancel: return MessageAnswer::Cancel;
    }
    return MessageAnswer::Cancel;
}

void ScriptedDialogs::dismiss_messages(QWidget*) {
    for (const std::size_t i : open_) messages[i].dismissed = true;
}

QString ScriptedDialogs::open_file(QWidget* p, const ui::FileDialogSpec& spec) {
    const QStringList files = open_files(p, spec);
    return files.isEmpty() ? QString() : files.front();
}

QStringList ScriptedDialogs::open_files(QWidget*, const ui::FileDialogSpec& spec) {
    file_requests.push_back(spec);
    if (file_answers.empty()) return {};
    QStringList a = file_answers.front();
    file_answers.pop_front();
    return a;
}

QString ScriptedDialogs::save_file(QWidget* p, const ui::FileDialogSpec& spec) { return open_file(p, spec); }

int ScriptedDialogs::run_dialog(QDialog& dialog) {
    dialogs_run.push_back(dialog.windowTitle());
    if (on_dialog) return on_dialog(dialog);
    return QDialog::Rejected;
}

}  // namespace rivulet::testing
