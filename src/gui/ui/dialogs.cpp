#include "gui/ui/dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace rivulet::ui {

namespace {

class QtBackend : public DialogBackend {
public:
    MessageAnswer message(QWidget* parent, const QString& caption, const QString& text, MessageButtons buttons,
                          MessageIcon icon) override {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
        switch (icon) {
            case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
            case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
            case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
            case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
            case MessageIcon::None: break;
        }
        switch (buttons) {
            case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
            case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
            case MessageButtons::YesNoCancel:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                break;
        }
        switch (box.exec()) {
            case QMessageBox::Yes: return MessageAnswer::Yes;
            case QMessageBox::No: return MessageAnswer::No;
            case QMessageBox::Cancel: return MessageAnswer::Cancel;
            default: return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
        }
    }

    static QFileDialog* make(QWidget* parent, const FileDialogSpec& spec) {
        auto* d = new QFileDialog(parent, spec.title, spec.initial_path);
        d->setNameFilters(spec.filters);
        d->setDefaultSuffix(spec.default_suffix);
        return d;
    }

    QString open_file(QWidget* parent, const FileDialogSpec& spec) override {
        const QStringList files = run(parent, spec, QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
        return files.isEmpty() ? QString() : files.front();
    }
    QStringList open_files(QWidget* parent, const FileDialogSpec& spec) override {
        return run(parent, spec, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
    }
    QString save_file(QWidget* parent, const FileDialogSpec& spec) override {
        const QStringList files = run(parent, spec, QFileDialog::AnyFile, QFileDialog::AcceptSave);
        return files.isEmpty() ? QString() : files.front();
    }
    int run_dialog(QDialog& dialog) override { return dialog.exec(); }

private:
    QStringList run(QWidget* parent, const FileDialogSpec& spec, QFileDialog::FileMode mode,
                    QFileDialog::AcceptMode accept) {
        std::unique_ptr<QFileDialog> d(make(parent, spec));
        d->setFileMode(mode);
        d->setAcceptMode(accept);
        if (d->exec() != QDialog::Accepted) return {};
        return d->selectedFiles();
    }
};

QtBackend qt_backend;
DialogBackend* backend = &qt_backend;

}  // namespace

MessageAnswer message(QWidget* parent, std::string_view caption, std::string_view text, MessageButtons buttons,
                      MessageIcon icon) {
    return backend->message(parent, qs(caption), qs(text), buttons, icon);
}
QString open_file(QWidget* parent, const FileDialogSpec& spec) { return backend->open_file(parent, spec); }
QStringList open_files(QWidget* parent, const FileDialogSpec& spec) { return backend->open_files(parent, spec); }
QString save_file(QWidget* parent, const FileDialogSpec& spec) { return backend->save_file(parent, spec); }
int run_dialog(QDialog& dialog) { return backend->run_dialog(dialog); }

ScriptedDialogs::ScriptedDialogs() : previous_(backend) { backend = this; }
ScriptedDialogs::~ScriptedDialogs() { backend = previous_; }

MessageAnswer ScriptedDialogs::message(QWidget*, const QString& caption, const QString& text, MessageButtons buttons,
                                       MessageIcon icon) {
    messages.push_back({latin1(caption), latin1(text), text, buttons, icon});
    if (!answers.empty()) {
        const MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
}

QString ScriptedDialogs::open_file(QWidget* p, const FileDialogSpec& spec) {
    const QStringList files = open_files(p, spec);
    return files.isEmpty() ? QString() : files.front();
}

QStringList ScriptedDialogs::open_files(QWidget*, const FileDialogSpec& spec) {
    file_requests.push_back(spec);
    if (file_answers.empty()) return {};
    QStringList a = file_answers.front();
    file_answers.pop_front();
    return a;
}

QString ScriptedDialogs::save_file(QWidget* p, const FileDialogSpec& spec) { return open_file(p, spec); }

int ScriptedDialogs::run_dialog(QDialog& dialog) {
    dialogs_run.push_back(dialog.windowTitle());
    if (on_dialog) return on_dialog(dialog);
    return QDialog::Rejected;
}

}  // namespace rivulet::ui
