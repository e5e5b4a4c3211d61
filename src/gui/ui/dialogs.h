#pragma once
// Every message box, file dialog and modal dialog of the program goes through these functions, so
// that a test can script them: ScriptedDialogs records what was asked and answers it, and no test
// ever blocks on a modal window.
#include <QColor>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/messages.h"
#include "util/text.h"

class QDialog;
class QWidget;

namespace rivulet::ui {

struct FileDialogSpec {
    QString title;
    QStringList filters;  // "Raw Output Files (*.csv)", ...
    QString default_suffix;
    QString initial_path;
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    virtual MessageAnswer message(QWidget* parent, const QString& caption, const QString& text, MessageButtons buttons,
                                  MessageIcon icon) = 0;
    virtual QString open_file(QWidget* parent, const FileDialogSpec& spec) = 0;
    virtual QStringList open_files(QWidget* parent, const FileDialogSpec& spec) = 0;
    virtual QString save_file(QWidget* parent, const FileDialogSpec& spec) = 0;  // asks before overwriting
    virtual int run_dialog(QDialog& dialog) = 0;
};

MessageAnswer message(QWidget* parent, std::string_view caption, std::string_view text,
                      MessageButtons buttons = MessageButtons::Ok, MessageIcon icon = MessageIcon::None);
QString open_file(QWidget* parent, const FileDialogSpec& spec);    // empty when cancelled
QStringList open_files(QWidget* parent, const FileDialogSpec& spec);
QString save_file(QWidget* parent, const FileDialogSpec& spec);    // empty when cancelled
int run_dialog(QDialog& dialog);                                   // QDialog::exec() unless scripted

// Core code reaches the user through this adapter.
class Messages : public UserMessages {
public:
    explicit Messages(QWidget* parent) : parent_(parent) {}
    MessageAnswer show(std::string_view caption, std::string_view text, MessageButtons buttons = MessageButtons::Ok,
                       MessageIcon icon = MessageIcon::None) override {
        return message(parent_, caption, text, buttons, icon);
    }

private:
    QWidget* parent_;
};

// Installs itself for its lifetime (tests only).
class ScriptedDialogs : public DialogBackend {
public:
    struct Shown {
        std::string caption;
        std::string text;        // in the code page, as core tests compare it
        QString shown_text;      // as the screen shows it
        MessageButtons buttons;
        MessageIcon icon;
    };
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    MessageAnswer message(QWidget*, const QString& caption, const QString& text, MessageButtons buttons,
                          MessageIcon icon) override;
    QString open_file(QWidget*, const FileDialogSpec& spec) override;
    QStringList open_files(QWidget*, const FileDialogSpec& spec) override;
    QString save_file(QWidget*, const FileDialogSpec& spec) override;
    int run_dialog(QDialog& dialog) override;

    std::vector<Shown> messages;
    std::deque<MessageAnswer> answers;         // Ok / Yes when empty
    std::deque<QStringList> file_answers;      // empty list = cancelled; cancelled when none left
    std::vector<FileDialogSpec> file_requests;
    // Called for every modal dialog instead of exec(); the default rejects it at once.
    std::function<int(QDialog&)> on_dialog;
    std::vector<QString> dialogs_run;  // window titles

private:
    DialogBackend* previous_;
};

// Core text for the screen: the sensor's 8-bit code page (the degree and micro signs are single
// bytes), with paths and typed names in it as UTF-8 (see display_utf8).
inline QString qs(std::string_view text) {
    const std::string utf8 = display_utf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string latin1(const QString& s) { return s.toLatin1().toStdString(); }

}  // namespace rivulet::ui
