/*
 * Runs the pH processing dialog in the same way as the other chemistry dialogs. run opens a raw
 * file whose header is read by read_ph_header with the kept thermistor calibrations, and it
 * accepts only the kChemPh type. fill_ph writes a header record and the sample interval into the
 * controls, and read_ph reads them back over the stored params_. process first checks the
 * real-number edits, then asks ph_parameter_problem whether the values can be processed. Only then
 * does it start the frame's run with the parameters, the interval and kept_.cal.
 */
#include "gui/processing/ph_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>

#include "gui/processing/processing_frame.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/widgets.h"
#include "params/chemistry_config.h"

namespace rivulet::gui {

namespace {

// The title, name, no-header message and I/O caption that open_raw_file shows for pH files.
const ChemistryTexts kTexts{kPhTitle, "pH", kPhNoHeader, kPhIoCaption};

// The real fields in the order of their edits.
std::array<float*, 7> reals_of(PhParams& p) {
    // Index i ties together the field here, real_captions[i] and reals_[i]; reordering any one of
    // the three without the others would pair edits with the wrong fields.
    return {&p.absorbance_min_434, &p.absorbance_max_578, &p.dph_dt,          &p.r_adjust_scale,
            &p.r_adjust_offset,    &p.t1_adjust_scale,    &p.t2_adjust_scale};
}

}  // namespace

void PhDialog::run(QWidget* parent, KeptThermistors& kept) {
    PhHeader header;
    const auto opened = open_raw_file(
        parent, kTexts,
        [&](LineReader& lines) {
            // The kept calibrations go to the header reader, so they can carry over between files.
            header = read_ph_header(lines, kept);
            return header.info;
        },
        [](uint8_t type) { return type == kChemPh; });
    if (!opened) return;
    PhDialog dialog(opened->file, opened->path, kept, parent);
    if (opened->fill) dialog.fill_ph(header.params, header.sample_interval_ms);
    ui::run_dialog(dialog);
}

PhDialog::PhDialog(std::shared_ptr<FileSource> file, const std::string& path, KeptThermistors& kept,
                             QWidget* parent)
    : QDialog(parent), kept_(kept) {
    setWindowTitle(QString::fromLatin1(kPhTitle));
    auto* params = new QGroupBox(tr("Processing Parameters"), this);
    interval_ = state_edit(params);
    interval_->setObjectName(QStringLiteral("sample_interval"));
    version_ = new QComboBox(params);
    version_->setObjectName(QStringLiteral("sensor_version"));
    ui::fill_combo(version_, {{0, "None"}});
    ch434_ = new QComboBox(params);
    ch434_->setObjectName(QStringLiteral("channel_434"));
    fill_channel_combo(ch434_, false);
    ch578_ = new QComboBox(params);
    ch578_->setObjectName(QStringLiteral("channel_578"));
    fill_channel_combo(ch578_, false);
    intake_ = state_edit(params);
    intake_->setObjectName(QStringLiteral("intake_state"));
    sample_ = state_edit(params);
    sample_->setObjectName(QStringLiteral("sample_state"));
    blank_start_ = state_edit(params);
    blank_start_->setObjectName(QStringLiteral("blank_start"));
    blank_end_ = state_edit(params);
    blank_end_->setObjectName(QStringLiteral("blank_end"));
    // The captions are in the same order as the fields in reals_of.
    const char* real_captions[7] = {"Absorbance Min (434nm)",          "Absorbance Max (578nm)",
                                    "dpH/dT",                          "R-adjustment (scale)",
                                    "R-adjustment (offset)",           "Thermistor 1 Adjustment (scale)",
                                    "Thermistor 2 Adjustment (scale)"};
    for (std::size_t i = 0; i < reals_.size(); ++i) {
        reals_[i] = real_edit(params, QString::fromLatin1(real_captions[i]));
        reals_[i]->setObjectName(QStringLiteral("real_%1").arg(i));
    }

    auto* form = new QFormLayout(params);
    form->addRow(tr("Sample Interval (ms)"), interval_);
    form->addRow(tr("Sensor Version"), version_);
    form->addRow(tr("Input Channel (434nm)"), ch434_);
    form->addRow(tr("Input Channel (578nm)"), ch578_);
    form->addRow(tr("Sample Intake State"), intake_);
    form->addRow(tr("Sample Measurement State"), sample_);
    form->addRow(tr("Blank Start Offset (seconds)"), blank_start_);
    form->addRow(tr("Blank End Offset (seconds)"), blank_end_);
    // Each row caption comes from the "caption" property that real_edit stored, the same text that
    // check_reals names.
    for (QLineEdit* e : reals_) form->addRow(e->property("caption").toString(), e);

    // Opened without a header, the controls stay empty for the user to fill.
    for (QComboBox* c : {version_, ch434_, ch578_}) c->setCurrentIndex(-1);

    frame_ = new ProcessingFrame(kPhIoCaption, ph_columns(), kPhSaveColumns, true, this);
    frame_->set_file(std::move(file), path);
    frame_->lock_while_busy(params);

    auto* h = new QHBoxLayout(this);
    h->addWidget(params, 0, Qt::AlignTop);
    h->addWidget(frame_, 1);
    resize(1180, 600);
    connect(frame_, &ProcessingFrame::process_clicked, this, &PhDialog::process);
}

void PhDialog::fill_ph(const PhParams& p, uint32_t sample_interval_ms) {
    // params_ is stored first because reals_of(params_) takes the values for the real edits from
    // this stored copy.
    params_ = p;
    interval_->setText(QString::number(sample_interval_ms));
    select_or_add(version_, p.sensor_version);
    select_or_add(ch434_, p.input_channel_434);
    select_or_add(ch578_, p.input_channel_578);
    intake_->setText(QString::number(p.sample_intake_state));
    sample_->setText(QString::number(p.sample_measurement_state));
    blank_start_->setText(QString::number(p.blank_start_offset_s));
    blank_end_->setText(QString::number(p.blank_end_offset_s));
    const auto values = reals_of(params_);
    // fill_real keeps the exact float next to its formatted text, so read_real returns the
    // header's value unchanged while the text is untouched, instead of re-reading the rounded
    // text.
    for (std::size_t i = 0; i < reals_.size(); ++i) fill_real(reals_[i], *values[i], format_real(kPhRealFormat, *values[i]));
}

uint32_t PhDialog::read_sample_interval() const { return ui::get_int_clamped(interval_, 0, 0); }

PhParams PhDialog::read_ph() const {
    PhParams p = params_;
    auto state = [](const QLineEdit* e) { return state_number_from_entry(ui::read_unsigned(e->text())); };
    p.sensor_version = static_cast<uint8_t>(ui::combo_value(version_));
    p.input_channel_434 = static_cast<uint8_t>(ui::combo_value(ch434_));
    p.input_channel_578 = static_cast<uint8_t>(ui::combo_value(ch578_));
    p.sample_intake_state = state(intake_);
    p.sample_measurement_state = state(sample_);
    // The blank offsets go through blank_offset_from_entry, not state_number_from_entry as the
    // states do.
    p.blank_start_offset_s = blank_offset_from_entry(ui::read_unsigned(blank_start_->text()));
    p.blank_end_offset_s = blank_offset_from_entry(ui::read_unsigned(blank_end_->text()));
    const auto fields = reals_of(p);
    // A field whose text is not a real number keeps its previous value; process refuses such text
    // with check_reals before it calls read_ph.
    for (std::size_t i = 0; i < reals_.size(); ++i) *fields[i] = read_real(reals_[i]).value_or(*fields[i]);
    return p;
}

void PhDialog::process() {
    // Unreadable real text is refused with a message before any parameter is read.
    if (!check_reals(this, {reals_.begin(), reals_.end()})) return;
    params_ = read_ph();
    const uint32_t interval = read_sample_interval();
    // ph_parameter_problem gives a message for a set of values that cannot be processed; it is
    // shown and no run starts.
    if (auto problem = ph_parameter_problem(params_, interval)) {
        ui::message(this, kPhTitle, *problem, MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    // The calibrations are taken from kept_ at the time Process is pressed, and rp is captured by
    // value for the run.
    const PhRunParams rp{params_, interval, kept_.cal};
    frame_->process([rp](LineReader& lines, ResultList& list, ProcessingLog& log) {
        return read_ph_records(lines, rp, list, log);
    });
}

}  // namespace rivulet::gui
