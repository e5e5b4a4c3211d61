#pragma once
// Batch nutrient processing: several nutrient raw files, each with the parameters of its own
// header, into one result list tagged with each file's sensor name.
#include <QDialog>
#include <string>
#include <vector>

namespace rivulet::gui {

class ProcessingFrame;

class BatchNutrientDialog : public QDialog {
    Q_OBJECT
public:
    // Lets the user choose the files and runs the dialog, which processes them at once.
    static void run(QWidget* parent);

    explicit BatchNutrientDialog(QWidget* parent = nullptr);
    // Starts processing the files in the order given (on the worker thread).
    void process_files(std::vector<std::string> paths);

private:
    ProcessingFrame* frame_;
};

}  // namespace rivulet::gui
