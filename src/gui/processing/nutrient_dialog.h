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
