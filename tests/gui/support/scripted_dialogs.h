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
        bool dismissed = false;  // closed by the program while it was open (see on_message)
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
    // Marks every message still being asked as dismissed: each then answers as its escape button.
    void dismiss_messages(QWidget*) override;

    std::vector<Shown> messages;
    std::deque<MessageAnswer> answers;     // Ok / Yes when empty
    std::deque<QStringList> file_answers;  // empty list = cancelled; cancelled when none left
    // Called with each message while it is open, before it is answered: the place to let events
    // run as they would under a real message box (nested messages call it too).
    std::function<void(const Shown&)> on_message;
    std::vector<ui::FileDialogSpec> file_requests;
    // Called for every modal dialog instead of exec(); the default rejects it at once.
    std::function<int(QDialog&)> on_dialog;
    std::vector<QString> dialogs_run;  // window titles

private:
    ui::DialogBackend* previous_;
    std::vector<std::size_t> open_;  // indices into `messages` of the messages being asked
};

}  // namespace rivulet::testing
