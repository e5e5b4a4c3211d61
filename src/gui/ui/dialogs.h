#pragma once
// Every message box, file dialog and modal dialog of the program goes through these functions and
// the backend behind them, so that another backend can stand in for Qt's dialogs: the tests install
// one that records what was asked and answers it, and no test ever blocks on a modal window.
#include <QColor>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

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
    // Closes the message boxes still open over `parent` as their escape button would (No, or Ok):
    // for a question that work finishing meanwhile has made moot.
    virtual void dismiss_messages(QWidget* parent) = 0;
};

// Makes `backend` answer every later call of the functions below (nullptr: Qt's dialogs again) and
// returns the backend it replaces, so that whoever installs one can put the previous one back.
DialogBackend* set_dialog_backend(DialogBackend* backend);

MessageAnswer message(QWidget* parent, std::string_view caption, std::string_view text,
                      MessageButtons buttons = MessageButtons::Ok, MessageIcon icon = MessageIcon::None);
QString open_file(QWidget* parent, const FileDialogSpec& spec);    // empty when cancelled
QStringList open_files(QWidget* parent, const FileDialogSpec& spec);
QString save_file(QWidget* parent, const FileDialogSpec& spec);    // empty when cancelled
int run_dialog(QDialog& dialog);                                   // QDialog::exec() unless scripted
void dismiss_messages(QWidget* parent);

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

// Core text for the screen: the sensor's 8-bit code page (the degree and micro signs are single
// bytes), with paths and typed names in it as UTF-8 (see display_utf8).
inline QString qs(std::string_view text) {
    const std::string utf8 = display_utf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string latin1(const QString& s) { return s.toLatin1().toStdString(); }

}  // namespace rivulet::ui
