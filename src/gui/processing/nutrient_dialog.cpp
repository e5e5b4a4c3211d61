/*
 * Runs the nutrient processing dialog. run opens a raw file through open_raw_file and reads its
 * header into a NutrientHeader; the controls are filled from that header only when the header
 * verdict allows it. The constructor lays out the parameter controls beside a ProcessingFrame,
 * which holds the file and runs the processing. fill_nutrient writes a record into the controls
 * and holds off refresh_rules until it has finished. read_nutrient reads the controls back over
 * the stored record params_, so fields that have no control keep their values. refresh_rules uses
 * that read to update the title, column headings and enabling. process uses it to check the
 * concentrations that are in use and then hands a copy of the parameters to the frame.
 */
#include "gui/processing/nutrient_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "gui/processing/processing_frame.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/widgets.h"
#include "params/chemistry_config.h"

namespace rivulet::gui {

namespace {
// The title, name, no-header message and I/O caption that open_raw_file shows in its messages for
// this chemistry.
const ChemistryTexts kTexts{kNutrientTitle, "Nutrient", kNutrientNoHeader, kNutrientIoCaption};
}  // namespace

void NutrientDialog::run(QWidget* parent) {
    NutrientHeader header;
    // The header lambda stores the whole header in `header` by reference and returns only its info
    // for the verdict; is_nutrient decides whether the header's chemistry type belongs to this
    // dialog.
    const auto opened = open_raw_file(
        parent, kTexts,
        [&](LineReader& lines) {
            header = read_nutrient_header(lines);
            return header.info;
        },
        is_nutrient);
    if (!opened) return;
    NutrientDialog dialog(opened->file, opened->path, parent);
    // When the verdict is to enter values by hand, fill is false and every combo keeps the empty
    // selection (index -1) that the constructor leaves.
    if (opened->fill) dialog.fill_nutrient(header.params, header.info.chemistry_type);
    ui::run_dialog(dialog);
}

NutrientDialog::NutrientDialog(std::shared_ptr<FileSource> file, const std::string& path, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kNutrientTitle));
    auto* params = new QGroupBox(tr("Processing Parameters"), this);

    type_ = new QComboBox(params);
    type_->setObjectName(QStringLiteral("nutrient_type"));
    ui::fill_combo(type_, {{kChemNitrate, "Nitrate"},
                           {kChemPhosphate, "Phosphate"},
                           {kChemSilicate, "Silicate"},
                           {kChemNitrite, "Nitrite"},
                           {kChemIron, "Iron"}});
    version_ = new QComboBox(params);
    version_->setObjectName(QStringLiteral("sensor_version"));
    // Only "None" is listed here; any other version a header carries is added as its own item by
    // select_or_add when the dialog is filled.
    ui::fill_combo(version_, {{0, "None"}});

    auto* channels = new QGridLayout;
    channels->addWidget(new QLabel(tr("Channel"), params), 0, 0);
    channels->addWidget(new QLabel(tr("Measure"), params), 0, 1);
    channels->addWidget(new QLabel(tr("Monitor"), params), 0, 2);
    const char* path_names[3] = {"Medium", "Short", "Long"};
    // Each of the three optical paths gets a measure combo (channels 0–7) and a monitor combo that
    // also lists "None" first, carrying NutrientParams::kNoMonitor.
    for (std::size_t k = 0; k < 3; ++k) {
        measure_[k] = new QComboBox(params);
        fill_channel_combo(measure_[k], false);
        monitor_[k] = new QComboBox(params);
        measure_[k]->setObjectName(QStringLiteral("measure_%1").arg(k));
        monitor_[k]->setObjectName(QStringLiteral("monitor_%1").arg(k));
        fill_channel_combo(monitor_[k], true);
        // Row 0 holds the column captions, so path k (Medium, Short, Long) goes on row k+1.
        const int row = static_cast<int>(k) + 1;
        channels->addWidget(new QLabel(QString::fromLatin1(path_names[k]), params), row, 0);
        channels->addWidget(measure_[k], row, 1);
        channels->addWidget(monitor_[k], row, 2);
    }
    output_ = new QComboBox(params);
    output_->setObjectName(QStringLiteral("output"));
    // Values 0–2 name the paths in the same order as path_names; "Adaptive" carries
    // NutrientParams::kOutputAdaptive instead of a path index.
    ui::fill_combo(output_, {{0, "Medium"}, {1, "Short"}, {2, "Long"}, {NutrientParams::kOutputAdaptive, "Adaptive"}});
    intake_ = state_edit(params);
    intake_->setObjectName(QStringLiteral("intake_state"));
    sample_ = state_edit(params);
    sample_->setObjectName(QStringLiteral("sample_state"));
    blank_ = state_edit(params);
    blank_->setObjectName(QStringLiteral("blank_state"));
    std1_state_ = state_edit(params);
    std1_state_->setObjectName(QStringLiteral("standard1_state"));
    std2_state_ = state_edit(params);
    std2_state_->setObjectName(QStringLiteral("standard2_state"));
    adjustment_ = new QComboBox(params);
    adjustment_->setObjectName(QStringLiteral("adjustment"));
    ui::fill_combo(adjustment_, {{0, "Standard 1"}, {1, "Standard 2"}, {2, "Linear Fit"}});
    std1_conc_ = real_edit(params, tr("Standard 1 Concentration (µM)"));
    std1_conc_->setObjectName(QStringLiteral("standard1_concentration"));
    std2_conc_ = real_edit(params, tr("Standard 2 Concentration (µM)"));
    std2_conc_->setObjectName(QStringLiteral("standard2_concentration"));
    trigger_ = new QComboBox(params);
    trigger_->setObjectName(QStringLiteral("trigger"));
    ui::fill_combo(trigger_, {{0, "Standard 1"}, {1, "Standard 2"}, {2, "Sample"}, {3, "Blank"}});
    oc_ = new QCheckBox(tr("Enable Optical Correction"), params);
    oc_->setObjectName(QStringLiteral("optical_correction"));
    dilution_ = real_edit(params);
    dilution_->setObjectName(QStringLiteral("dilution"));
    // The user never types the dilution: refresh_rules writes it from dilution_text for the
    // selected nutrient type.
    dilution_->setReadOnly(true);
    oc_sample_ = state_edit(params);
    oc_sample_->setObjectName(QStringLiteral("oc_sample_state"));
    oc_blank_ = state_edit(params);
    oc_blank_->setObjectName(QStringLiteral("oc_blank_state"));

    auto* form = new QFormLayout(params);
    form->addRow(tr("Nutrient Type"), type_);
    form->addRow(tr("Sensor Version"), version_);
    form->addRow(channels);
    form->addRow(tr("Output"), output_);
    form->addRow(tr("Sample Intake State"), intake_);
    form->addRow(tr("Sample Measurement State"), sample_);
    form->addRow(tr("Blank Measurement State"), blank_);
    form->addRow(tr("Standard 1 Measurement State"), std1_state_);
    form->addRow(tr("Standard 2 Measurement State"), std2_state_);
    form->addRow(tr("Standard Adjustment"), adjustment_);
    // The row captions come from the "caption" property that real_edit stores, the same text that
    // check_reals names in its messages.
    for (QLineEdit* e : {std1_conc_, std2_conc_}) form->addRow(e->property("caption").toString(), e);
    form->addRow(tr("Processing Trigger"), trigger_);
    form->addRow(oc_);
    form->addRow(tr("Optical Correction Dilution"), dilution_);
    form->addRow(tr("Optical Correction State (sample)"), oc_sample_);
    form->addRow(tr("Optical Correction State (blank)"), oc_blank_);

    // Opened without a header, the controls stay empty for the user to fill.
    for (QComboBox* c : {type_, version_, output_, adjustment_, trigger_}) c->setCurrentIndex(-1);
    for (std::size_t k = 0; k < 3; ++k) {
        measure_[k]->setCurrentIndex(-1);
        monitor_[k]->setCurrentIndex(-1);
    }

    frame_ = new ProcessingFrame(kNutrientIoCaption, nutrient_columns(), kNutrientSaveColumns, true, this);
    frame_->set_file(std::move(file), path);
    frame_->lock_while_busy(params);

    auto* h = new QHBoxLayout(this);
    h->addWidget(params, 0, Qt::AlignTop);
    h->addWidget(frame_, 1);
    resize(1240, 640);

    // Only these three combos and the checkbox rerun refresh_rules. Changes to other controls
    // reach params_ only at the next refresh_rules or process.
    for (QComboBox* c : {type_, adjustment_, trigger_})
        connect(c, &QComboBox::currentIndexChanged, this, &NutrientDialog::refresh_rules);
    connect(oc_, &QCheckBox::clicked, this, &NutrientDialog::refresh_rules);
    connect(frame_, &ProcessingFrame::process_clicked, this, &NutrientDialog::process);
}

void NutrientDialog::fill_nutrient(const NutrientParams& p, uint8_t nutrient_type) {
    // Setting the type, adjustment and trigger combos fires currentIndexChanged; filling_ stops
    // those refreshes, which would otherwise read half-filled controls into params_.
    filling_ = true;
    // params_ is stored first so that fields without a control come back unchanged through
    // read_nutrient.
    params_ = p;
    select_or_add(type_, nutrient_type);
    select_or_add(version_, p.sensor_version);
    for (std::size_t k = 0; k < 3; ++k) {
        select_or_add(measure_[k], p.measurement_channel[k]);
        select_or_add(monitor_[k], p.monitoring_channel[k]);
    }
    select_or_add(output_, p.output_channel);
    intake_->setText(QString::number(p.sample_intake_state));
    sample_->setText(QString::number(p.sample_measurement_state));
    blank_->setText(QString::number(p.blank_measurement_state));
    std1_state_->setText(QString::number(p.standard1_measurement_state));
    std2_state_->setText(QString::number(p.standard2_measurement_state));
    select_or_add(adjustment_, p.standard_adjustment);
    // The record holds nanomolar values; the edits show micromolar text, and read_nutrient
    // converts it back with nanomolar_from_micromolar_text.
    std1_conc_->setText(ui::qs(standard_concentration_text(p.standard1_nanomolar)));
    std2_conc_->setText(ui::qs(standard_concentration_text(p.standard2_nanomolar)));
    select_or_add(trigger_, p.processing_trigger);
    oc_->setChecked(p.optical_correction != 0);
    oc_sample_->setText(QString::number(p.oc_sample_state));
    oc_blank_->setText(QString::number(p.oc_blank_state));
    filling_ = false;
    // One refresh after filling applies the title, headings and enabling for the filled values.
    refresh_rules();
}

uint8_t NutrientDialog::read_nutrient_type() const { return static_cast<uint8_t>(ui::combo_value(type_)); }

NutrientParams NutrientDialog::read_nutrient() const {
    // Starting from the stored record keeps every field that no control sets.
    NutrientParams p = params_;
    auto state = [](const QLineEdit* e) { return state_number_from_entry(ui::read_unsigned(e->text())); };
    auto list = [](const QComboBox* c) { return static_cast<uint8_t>(ui::combo_value(c)); };
    // A text that is not a number leaves the value as it was (Process refuses it).
    auto conc = [](const QLineEdit* e, uint32_t was) {
        const std::string text = ui::latin1(e->text());
        // Two checks are needed: the text must read as a real number, and its
        // micromolar-to-nanomolar conversion must succeed; for example "abc" fails the first and
        // keeps `was`.
        return real_from_entry(text) ? nanomolar_from_micromolar_text(text).value_or(was) : was;
    };
    p.sensor_version = list(version_);
    for (std::size_t k = 0; k < 3; ++k) {
        p.measurement_channel[k] = list(measure_[k]);
        p.monitoring_channel[k] = list(monitor_[k]);
    }
    p.output_channel = list(output_);
    p.sample_intake_state = state(intake_);
    p.sample_measurement_state = state(sample_);
    p.blank_measurement_state = state(blank_);
    p.standard1_measurement_state = state(std1_state_);
    p.standard2_measurement_state = state(std2_state_);
    p.standard_adjustment = list(adjustment_);
    // The current stored value is passed as the fallback for text that cannot be converted.
    p.standard1_nanomolar = conc(std1_conc_, p.standard1_nanomolar);
    p.standard2_nanomolar = conc(std2_conc_, p.standard2_nanomolar);
    p.processing_trigger = list(trigger_);
    p.optical_correction = oc_->isChecked() ? 1 : 0;
    p.oc_sample_state = state(oc_sample_);
    p.oc_blank_state = state(oc_blank_);
    return p;
}

void NutrientDialog::refresh_rules() {
    // Skipped while fill_nutrient is writing the controls; it calls refresh_rules itself once it
    // has finished.
    if (filling_) return;
    // nutrient_enabling takes the record, so params_ is refreshed from the controls before the
    // enabling is worked out.
    params_ = read_nutrient();
    const uint8_t type = read_nutrient_type();
    std::string title;
    std::array<std::string, 3> headings;
    // Only when nutrient_labels knows the type are the window title and result columns 2–4
    // renamed, each 15 wide; otherwise the previous title and headings stay.
    if (nutrient_labels(type, title, headings)) {
        setWindowTitle(ui::qs(title));
        for (std::size_t k = 0; k < 3; ++k) frame_->set_heading(2 + k, headings[k], 15);
    }
    dilution_->setText(ui::qs(dilution_text(type)));
    const NutrientEnabling e = nutrient_enabling(params_);
    std1_state_->setEnabled(e.standard1_state);
    std2_state_->setEnabled(e.standard2_state);
    std1_conc_->setEnabled(e.standard1_concentration);
    std2_conc_->setEnabled(e.standard2_concentration);
    // The dilution and both optical correction states share the single optical_correction_fields
    // flag.
    for (QWidget* w : std::initializer_list<QWidget*>{dilution_, oc_sample_, oc_blank_})
        w->setEnabled(e.optical_correction_fields);
}

void NutrientDialog::process() {
    // Only the concentrations the adjustment uses (the enabling may not have been refreshed yet
    // in a dialog opened without a header).
    const NutrientEnabling e = nutrient_enabling(read_nutrient());
    // The list holds only the concentrations the adjustment uses; check_reals also skips any edit
    // that is disabled.
    std::vector<const QLineEdit*> used;
    if (e.standard1_concentration) used.push_back(std1_conc_);
    if (e.standard2_concentration) used.push_back(std2_conc_);
    // check_reals stops at the first bad text and shows a message, so no run starts.
    if (!check_reals(this, used)) return;
    params_ = read_nutrient();
    // The copy and the type are captured by value, so the run reads neither the controls nor
    // params_ while it goes on.
    const NutrientParams p = params_;
    const uint8_t type = read_nutrient_type();
    // The frame does not start a run while one is busy or when it has no file.
    frame_->process([p, type](LineReader& lines, ResultList& list, ProcessingLog& log) {
        return read_nutrient_records(lines, type, p, list, log);
    });
}

}  // namespace rivulet::gui
