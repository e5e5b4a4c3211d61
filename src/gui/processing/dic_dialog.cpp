/*
 * Opens a DIC raw file and shows its processing parameters beside a ProcessingFrame that reads the
 * records. run reads the header while opening the file, and when it is told to fill, fill_dic puts
 * the header's parameters into the sensor version box and the per-inlet controls. The type chosen
 * for each inlet decides which of that inlet's edits are enabled. process checks the CRM values in
 * use, reads the controls back over the stored params_, and hands read_dic_records, with the first
 * kept thermistor calibration, to the frame.
 */
#include "gui/processing/dic_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "gui/processing/processing_frame.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/widgets.h"
#include "params/chemistry_config.h"

namespace rivulet::gui {

namespace {
const ChemistryTexts kTexts{kDicTitle, "DIC", kDicNoHeader, kDicIoCaption};
}  // namespace

void DicDialog::run(QWidget* parent, KeptThermistors& kept) {
    DicHeader header;
    const auto opened = open_raw_file(
        parent, kTexts,
        [&](LineReader& lines) {
            // header is captured by reference, so its parameters can fill the dialog after the
            // file is opened.
            header = read_dic_header(lines, kept);
            return header.info;
        },
        [](uint8_t type) { return type == kChemDic; });
    if (!opened) return;
    DicDialog dialog(opened->file, opened->path, kept, parent);
    // Without fill, the controls stay blank with no entry selected.
    if (opened->fill) dialog.fill_dic(header.params);
    ui::run_dialog(dialog);
}

DicDialog::DicDialog(std::shared_ptr<FileSource> file, const std::string& path, KeptThermistors& kept,
                              QWidget* parent)
    : QDialog(parent), kept_(kept) {
    setWindowTitle(QString::fromLatin1(kDicTitle));
    auto* params = new QWidget(this);
    auto* column = new QVBoxLayout(params);
    column->setContentsMargins(0, 0, 0, 0);

    auto* common = new QGroupBox(tr("Common Processing Parameters"), params);
    version_ = new QComboBox(common);
    version_->setObjectName(QStringLiteral("sensor_version"));
    ui::fill_combo(version_, {{0, "None"}});
    // Index -1 leaves the box empty until a header is filled in or the user picks a version.
    version_->setCurrentIndex(-1);
    (new QFormLayout(common))->addRow(tr("Sensor Version"), version_);
    column->addWidget(common);

    // There is one group per element of inlets_, numbered from 1 in the labels and from 0 in the
    // object names.
    for (std::size_t i = 0; i < inlets_.size(); ++i) {
        auto* group = new QGroupBox(tr("Inlet %1 Processing Parameters").arg(i + 1), params);
        InletControls& c = inlets_[i];
        c.type = new QComboBox(group);
        ui::fill_combo(c.type, {{kInletUnused, "Unused"}, {kInletSample, "Sample"}, {kInletCrm, "CRM"}});
        c.type->setCurrentIndex(-1);
        c.intake_state = state_edit(group);
        c.measurement_state = state_edit(group);
        // Messages name the inlet: the three edits share their label.
        c.crm_value = real_edit(group, tr("Inlet %1 CRM Value (µmol/kg)").arg(i + 1));
        c.type->setObjectName(QStringLiteral("inlet_%1_type").arg(i));
        c.intake_state->setObjectName(QStringLiteral("inlet_%1_intake_state").arg(i));
        c.measurement_state->setObjectName(QStringLiteral("inlet_%1_measurement_state").arg(i));
        c.crm_value->setObjectName(QStringLiteral("inlet_%1_crm_value").arg(i));
        auto* form = new QFormLayout(group);
        form->addRow(tr("Inlet Type"), c.type);
        form->addRow(tr("Intake State"), c.intake_state);
        form->addRow(tr("Measurement State"), c.measurement_state);
        form->addRow(tr("CRM Value (µmol/kg)"), c.crm_value);
        column->addWidget(group);
        // Changing any inlet's type refreshes the enabling of every inlet.
        connect(c.type, &QComboBox::currentIndexChanged, this, &DicDialog::update_enabling);
    }
    column->addStretch(1);

    frame_ = new ProcessingFrame(kDicIoCaption, dic_columns(), kDicSaveColumns, true, this);
    frame_->set_file(std::move(file), path);
    frame_->lock_while_busy(params);

    auto* h = new QHBoxLayout(this);
    h->addWidget(params, 0);
    h->addWidget(frame_, 1);
    resize(1120, 600);
    connect(frame_, &ProcessingFrame::process_clicked, this, &DicDialog::process);
}

void DicDialog::fill_dic(const DicParams& p) {
    // params_ keeps the whole header, so fields that have no control here are carried through
    // read_dic unchanged.
    params_ = p;
    select_or_add(version_, p.sensor_version);
    for (std::size_t i = 0; i < inlets_.size(); ++i) {
        const DicInlet& in = p.inlets[i];
        InletControls& c = inlets_[i];
        select_or_add(c.type, in.type);
        c.intake_state->setText(QString::number(in.intake_state));
        c.measurement_state->setText(QString::number(in.measurement_state));
        fill_real(c.crm_value, in.crm_value, crm_value_text(in.crm_value));
    }
    // The enabling is refreshed once, after every inlet's type has been set.
    update_enabling();
}

DicParams DicDialog::read_dic() const {
    // Starting from params_ keeps the header fields that have no control.
    DicParams p = params_;
    p.sensor_version = static_cast<uint8_t>(ui::combo_value(version_));
    for (std::size_t i = 0; i < inlets_.size(); ++i) {
        const InletControls& c = inlets_[i];
        DicInlet& in = p.inlets[i];
        in.type = static_cast<uint8_t>(ui::combo_value(c.type));
        in.intake_state = state_number_from_entry(ui::read_unsigned(c.intake_state->text()));
        in.measurement_state = state_number_from_entry(ui::read_unsigned(c.measurement_state->text()));
        // An edit that does not read as a number keeps the previous value, for example a blank
        // disabled edit for an unused inlet.
        in.crm_value = read_real(c.crm_value).value_or(in.crm_value);
    }
    return p;
}

void DicDialog::update_enabling() {
    for (const InletControls& c : inlets_) {
        const DicInletEnabling e = dic_inlet_enabling(static_cast<uint8_t>(ui::combo_value(c.type)));
        c.intake_state->setEnabled(e.intake_state);
        c.measurement_state->setEnabled(e.measurement_state);
        c.crm_value->setEnabled(e.crm_value);
    }
}

void DicDialog::process() {
    // Only CRM inlets use their value. Without a header the enabling is not refreshed until an
    // inlet type is chosen, so an enabled edit may still belong to an unused inlet.
    std::vector<const QLineEdit*> used;
    for (const InletControls& c : inlets_)
        if (dic_inlet_enabling(static_cast<uint8_t>(ui::combo_value(c.type))).crm_value) used.push_back(c.crm_value);
    // A CRM value that fails the check stops processing here, before params_ is changed.
    if (!check_reals(this, used)) return;
    params_ = read_dic();
    // The run parameters are copied into the processing callable, so later edits to the controls
    // do not reach a run already started.
    const DicRunParams rp{params_, kept_.cal[0]};
    frame_->process([rp](LineReader& lines, ResultList& list, ProcessingLog& log) {
        return read_dic_records(lines, rp, list, log);
    });
}

}  // namespace rivulet::gui
