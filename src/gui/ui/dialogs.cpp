/*
 * Routes every dialog request through one replaceable backend pointer, which starts at a static
 * Qt-backed instance. The free functions at the bottom forward each call to whichever backend is
 * current, and message first converts core text with qs. The Qt backend builds a QMessageBox or
 * QFileDialog per call, runs it modally with exec, and turns the outcome into a MessageAnswer or
 * the selected paths. set_dialog_backend swaps the pointer and hands back the previous one so that
 * it can be put back later.
 */
#include "gui/ui/dialogs.h"

#include <QAbstractButton>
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
            // Yes, No and Cancel map one to one. Any other result, such as Ok or a box closed
            // without one of the listed buttons, counts as Ok for an Ok-only box and as Cancel
            // otherwise.
            default: return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
        }
    }

    // The dialog is allocated on the heap, and run takes ownership in a unique_ptr, so it is
    // deleted when run returns.
    static QFileDialog* make(QWidget* parent, const FileDialogSpec& spec) {
        auto* d = new QFileDialog(parent, spec.title, spec.initial_path);
        d->setNameFilters(spec.filters);
        d->setDefaultSuffix(spec.default_suffix);
        return d;
    }

    QString open_file(QWidget* parent, const FileDialogSpec& spec) override {
        const QStringList files = run(parent, spec, QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
        // Only the first selected path is returned. An empty list, as after a cancel, gives a null
        // QString.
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
    void dismiss_messages(QWidget* parent) override {
        if (!parent) return;
        // Only direct, visible children are touched, so hidden boxes and boxes owned by nested
        // widgets stay open. Clicking the escape button ends that box's exec as if the user had
        // pressed it, so the waiting message call returns that button's answer. Boxes without an
        // escape button are rejected instead.
        for (QMessageBox* box : parent->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
            if (!box->isVisible()) continue;
            if (QAbstractButton* escape = box->escapeButton())
                escape->click();
            else
                box->reject();
        }
    }

private:
    QStringList run(QWidget* parent, const FileDialogSpec& spec, QFileDialog::FileMode mode,
                    QFileDialog::AcceptMode accept) {
        std::unique_ptr<QFileDialog> d(make(parent, spec));
        d->setFileMode(mode);
        d->setAcceptMode(accept);
        // Any result other than Accepted, including closing the window, gives an empty list.
        if (d->exec() != QDialog::Accepted) return {};
        return d->selectedFiles();
    }
};

// This instance lives for the whole program, so the backend pointer always has a fallback to
// return to.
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
void dismiss_messages(QWidget* parent) { backend->dismiss_messages(parent); }

DialogBackend* set_dialog_backend(DialogBackend* next) {
    DialogBackend* const previous = backend;
    // Passing nullptr reinstalls qt_backend, so backend is never null.
    backend = next ? next : &qt_backend;
    return previous;
}

}  // namespace rivulet::ui
