/*
 * Lets the user choose several raw files and runs batch nutrient processing on them in a dialog
 * that holds one ProcessingFrame. run converts the chosen paths, starts processing before the
 * dialog is shown, and blocks until the dialog closes.
 */
#include "gui/processing/batch_dialog.h"

#include <QFile>
#include <QVBoxLayout>

#include "gui/processing/processing_frame.h"
#include "gui/ui/dialogs.h"
#include "processing/batch.h"
#include "processing/nutrient.h"

namespace rivulet::gui {

void BatchNutrientDialog::run(QWidget* parent) {
    const QStringList chosen = ui::open_files(
        parent, {QString::fromLatin1(kRawFileDialogTitle),
                 {QString::fromLatin1(kRawFileFilters[0]), QString::fromLatin1(kRawFileFilters[1])},
                 QString::fromLatin1(kFileDefaultExtension),
                 {}});
    // Cancelling the file dialog shows nothing.
    if (chosen.isEmpty()) return;
    std::vector<std::string> paths;
    // encodeName gives each path in the local 8-bit file-system encoding for the std::string
    // readers.
    for (const QString& p : chosen) paths.push_back(QFile::encodeName(p).toStdString());
    BatchNutrientDialog dialog(parent);
    dialog.process_files(std::move(paths));
    ui::run_dialog(dialog);
}

BatchNutrientDialog::BatchNutrientDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kBatchTitle));
    frame_ = new ProcessingFrame(kNutrientIoCaption, batch_nutrient_columns(), kBatchNutrientSaveColumns, false, this);
    (new QVBoxLayout(this))->addWidget(frame_);
    resize(1100, 560);
}

void BatchNutrientDialog::process_files(std::vector<std::string> paths) { frame_->process_batch(std::move(paths)); }

}  // namespace rivulet::gui
