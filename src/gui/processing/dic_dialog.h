#pragma once
// "Process Raw DIC Data": a dissolved inorganic carbon sensor's raw file into DIC values.
#include <QDialog>
#include <array>
#include <memory>

#include "processing/dic.h"

class QComboBox;
class QLineEdit;

namespace rivulet::gui {

class ProcessingFrame;

class DicDialog : public QDialog {
    Q_OBJECT
public:
    // Lets the user choose a raw file and runs the dialog on it (works with or without a sensor).
    // `kept`: the thermistor calibrations that carry over from file to file (the main window keeps
    // them for the program's life).
    static void run(QWidget* parent, KeptThermistors& kept);

    DicDialog(std::shared_ptr<FileSource> file, const std::string& path, KeptThermistors& kept,
              QWidget* parent = nullptr);

    void fill_dic(const DicParams& p);
    DicParams read_dic() const;
    void process();

private:
    struct InletControls {
        QComboBox* type;
        QLineEdit* intake_state;
        QLineEdit* measurement_state;
        QLineEdit* crm_value;
    };

    void update_enabling();

    DicParams params_{};
    ProcessingFrame* frame_;
    QComboBox* version_;
    std::array<InletControls, 3> inlets_{};
    KeptThermistors& kept_;
};

}  // namespace rivulet::gui
