#pragma once
// The dialog backend of the widget tests: installed for its lifetime, it records every message box,
// file dialog and modal dialog the program asks for and answers it from what the test queued, so
// that no test ever blocks on a modal window.
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui/ui/dialogs.h"

namespace rivulet::testing {

class ScriptedDialogs : public ui::DialogBackend {
public:
    struct Shown {
        std::string caption;
        std::string text;    // in the code page, as core tests compare it
        QString shown_text;  // as the screen shows it
        MessageButtons buttons;
        MessageIcon icon;
    };
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    MessageAnswer message(QWidget*, const QString& caption, const QString& text, MessageButtons buttons,
                          MessageIcon icon) override;
    QString open_file(QWidget*, const ui::FileDialogSpec& spec) override;
    QStringList open_files(QWidget*, const ui::FileDialogSpec& spec) override;
    QString save_file(QWidget*, const ui::FileDialogSpec& spec) override;
    int run_dialog(QDialog& dialog) override;

    std::vector<Shown> messages;
    std::deque<MessageAnswer> answers;     // Ok / Yes when empty
    std::deque<QStringList> file_answers;  // empty list = cancelled; cancelled when none left
    std::vector<ui::FileDialogSpec> file_requests;
    // Called for every modal dialog instead of exec(); the default rejects it at once.
    std::function<int(QDialog&)> on_dialog;
    std::vector<QString> dialogs_run;  // window titles

private:
    ui::DialogBackend* previous_;
};

}  // namespace rivulet::testing
