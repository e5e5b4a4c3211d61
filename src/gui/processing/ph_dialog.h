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
    static void run(QWidget* parent);

    PhDialog(std::shared_ptr<FileSource> file, const std::string& path, QWidget* parent = nullptr);

    void fill_ph(const PhParams& p, uint32_t sample_interval_ms);
    PhParams read_ph() const;
    uint32_t read_sample_interval() const;
    // Process: the controls into the record; parameters that cannot be processed are refused with
    // a message, others start a run over the file.
    void process();

    ProcessingFrame* frame() const { return frame_; }
    QLineEdit* sample_interval() const { return interval_; }
    QComboBox* sensor_version() const { return version_; }
    QComboBox* channel_434() const { return ch434_; }
    QComboBox* channel_578() const { return ch578_; }
    QLineEdit* intake_state() const { return intake_; }
    QLineEdit* sample_state() const { return sample_; }
    QLineEdit* blank_start() const { return blank_start_; }
    QLineEdit* blank_end() const { return blank_end_; }
    // Absorbance min (434nm), absorbance max (578nm), dpH/dT, R-adjustment scale and offset,
    // thermistor 1 and 2 adjustment scales.
    QLineEdit* real(int i) const { return reals_[static_cast<std::size_t>(i)]; }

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
};

}  // namespace rivulet::gui
