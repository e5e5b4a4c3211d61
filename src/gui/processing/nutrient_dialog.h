#pragma once
// "Process Raw Nutrient Data": a nitrate, phosphate, silicate, nitrite or iron raw file into
// concentrations on the three optical paths.
#include <QDialog>
#include <array>
#include <memory>

#include "processing/nutrient.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace rivulet::gui {

class ProcessingFrame;

class NutrientDialog : public QDialog {
    Q_OBJECT
public:
    // Lets the user choose a raw file and runs the dialog on it (works with or without a sensor).
    static void run(QWidget* parent);

    NutrientDialog(std::shared_ptr<FileSource> file, const std::string& path, QWidget* parent = nullptr);

    void fill_nutrient(const NutrientParams& p, uint8_t nutrient_type);
    NutrientParams read_nutrient() const;
    uint8_t read_nutrient_type() const;
    // Process: the controls into the record, then a run over the file.
    void process();

    ProcessingFrame* frame() const { return frame_; }
    QComboBox* nutrient_type() const { return type_; }
    QComboBox* sensor_version() const { return version_; }
    QComboBox* measure(int path) const { return measure_[static_cast<std::size_t>(path)]; }
    QComboBox* monitor(int path) const { return monitor_[static_cast<std::size_t>(path)]; }
    QComboBox* output() const { return output_; }
    QLineEdit* intake_state() const { return intake_; }
    QLineEdit* sample_state() const { return sample_; }
    QLineEdit* blank_state() const { return blank_; }
    QLineEdit* standard1_state() const { return std1_state_; }
    QLineEdit* standard2_state() const { return std2_state_; }
    QComboBox* adjustment() const { return adjustment_; }
    QLineEdit* standard1_concentration() const { return std1_conc_; }
    QLineEdit* standard2_concentration() const { return std2_conc_; }
    QComboBox* trigger() const { return trigger_; }
    QCheckBox* optical_correction() const { return oc_; }
    QLineEdit* dilution() const { return dilution_; }
    QLineEdit* oc_sample_state() const { return oc_sample_; }
    QLineEdit* oc_blank_state() const { return oc_blank_; }

private:
    // The controls into the record, then the labels of the nutrient type and the enabling.
    void refresh_rules();

    NutrientParams params_ = nutrient_header_defaults();
    bool filling_ = false;
    ProcessingFrame* frame_;
    QComboBox* type_;
    QComboBox* version_;
    std::array<QComboBox*, 3> measure_{};
    std::array<QComboBox*, 3> monitor_{};
    QComboBox* output_;
    QLineEdit* intake_;
    QLineEdit* sample_;
    QLineEdit* blank_;
    QLineEdit* std1_state_;
    QLineEdit* std2_state_;
    QComboBox* adjustment_;
    QLineEdit* std1_conc_;
    QLineEdit* std2_conc_;
    QComboBox* trigger_;
    QCheckBox* oc_;
    QLineEdit* dilution_;
    QLineEdit* oc_sample_;
    QLineEdit* oc_blank_;
};

}  // namespace rivulet::gui
