#pragma once
// "Process Raw pH Data": a pH sensor's raw file into seawater pH.
#include <QDialog>
#include <array>
#include <memory>

#include "processing/ph.h"

class QComboBox;
class QLineEdit;

namespace rivulet::gui {

class ProcessingFrame;

class PhDialog : public QDialog {
    Q_OBJECT
public:
    // Lets the user choose a raw file and runs the dialog on it (works with or without a sensor).
    // `kept`: the thermistor calibrations that carry over from file to file (the main window keeps
    // them for the program's life).
    static void run(QWidget* parent, KeptThermistors& kept);

    PhDialog(std::shared_ptr<FileSource> file, const std::string& path, KeptThermistors& kept,
              QWidget* parent = nullptr);

    void fill_ph(const PhParams& p, uint32_t sample_interval_ms);
    PhParams read_ph() const;
    uint32_t read_sample_interval() const;
    // Process: the controls into the record; parameters that cannot be processed are refused with
    // a message, others start a run over the file.
    void process();

private:
    PhParams params_ = ph_header_defaults();
    ProcessingFrame* frame_;
    QLineEdit* interval_;
    QComboBox* version_;
    QComboBox* ch434_;
    QComboBox* ch578_;
    QLineEdit* intake_;
    QLineEdit* sample_;
    QLineEdit* blank_start_;
    QLineEdit* blank_end_;
    std::array<QLineEdit*, 7> reals_{};
    KeptThermistors& kept_;
};

}  // namespace rivulet::gui
