/*
 * Dialog that processes a total alkalinity raw file. run opens the file through open_raw_file,
 * accepting only the TA type, and fills the controls from the header when it asks to. params_
 * holds the last record read from the controls. A real edit whose text is not a number keeps the
 * value params_ had. On Process the dialog checks the reals, reads a fresh record and hands
 * ProcessingFrame a reader that holds a copy of it.
 */
#include "gui/processing/ta_dialog.h"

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

const ChemistryTexts kTexts{kTaTitle, "TA", kTaNoHeader, kTaIoCaption};

// The pointers follow the order of states_, so index i pairs each edit with its field, in fill_ta
// and in read_ta alike.
std::array<uint8_t*, 5> states_of(TaParams& p) {
    return {&p.sample_intake_state, &p.blank_state_led1, &p.blank_state_led2, &p.sample_state_led1,
            &p.sample_state_led2};
}
// The order here matches reals_ and the captions in the constructor: Ct, acid molarity, pKa, e1,
// e2, e3.
std::array<float*, 6> reals_of(TaParams& p) { return {&p.ct, &p.acid_molarity, &p.pka, &p.e1, &p.e2, &p.e3}; }

// The record is decoded from zero bytes, so every field the controls do not set, reserved ones
// included, is 0.
TaParams zero_ta() {
    std::array<uint8_t, TaParams::kSize> zero{};
    return TaParams::from_bytes(zero.data());
}

}  // namespace

void TaDialog::run(QWidget* parent) {
    // The header is taken by reference and written inside the read_header callback, so it is
    // complete once open_raw_file returns with a file.
    TaHeader header;
    const auto opened = open_raw_file(
        parent, kTexts,
        [&](LineReader& lines) {
            header = read_ta_header(lines);
            return header.info;
        },
        [](uint8_t type) { return type == kChemTa; });
    if (!opened) return;
    // Without a header the thermistors stay as the default-constructed TaHeader holds them.
    TaDialog dialog(opened->file, opened->path, header.run.thermistors, parent);
    if (opened->fill) dialog.fill_ta(header.run.params);
    ui::run_dialog(dialog);
}

TaDialog::TaDialog(std::shared_ptr<FileSource> file, const std::string& path,
                   const std::array<ThermistorCalibration, 2>& thermistors, QWidget* parent)
    : QDialog(parent), params_(zero_ta()), thermistors_(thermistors) {
    setWindowTitle(QString::fromLatin1(kTaTitle));
    auto* params = new QGroupBox(tr("Processing Parameters"), this);
    version_ = new QComboBox(params);
    version_->setObjectName(QStringLiteral("sensor_version"));
    ui::fill_combo(version_, {{0, "None"}});
    channel_ = new QComboBox(params);
    channel_->setObjectName(QStringLiteral("measurement_channel"));
    fill_channel_combo(channel_, false);
    // There are five state edits, one for each state field, named state_0 to state_4.
    for (std::size_t i = 0; i < states_.size(); ++i) {
        states_[i] = state_edit(params);
        states_[i]->setObjectName(QStringLiteral("state_%1").arg(i));
    }
    trigger_ = new QComboBox(params);
    trigger_->setObjectName(QStringLiteral("trigger"));
    ui::fill_combo(trigger_, {{0, "Blank (LED1)"}, {1, "Blank (LED2)"}, {2, "Sample (LED1)"}, {3, "Sample (LED2)"}});
    const char* real_captions[6] = {"Temperature Coefficient (Ct)", "Titrant Acid Molarity (M)", "pKa", "e1", "e2",
                                    "e3"};
    for (std::size_t i = 0; i < reals_.size(); ++i) {
        reals_[i] = real_edit(params, QString::fromLatin1(real_captions[i]));
        reals_[i]->setObjectName(QStringLiteral("real_%1").arg(i));
    }
    // Kept in the record but not used by processing: never editable here.
    monitor1_ = new QComboBox(params);
    monitor1_->setObjectName(QStringLiteral("monitoring_led1"));
    fill_channel_combo(monitor1_, false);
    monitor1_->setEnabled(false);
    monitor2_ = new QComboBox(params);
    monitor2_->setObjectName(QStringLiteral("monitoring_led2"));
    fill_channel_combo(monitor2_, false);
    monitor2_->setEnabled(false);

    auto* form = new QFormLayout(params);
    form->addRow(tr("Sensor Version"), version_);
    form->addRow(tr("Measurement Channel"), channel_);
    const char* state_captions[5] = {"Sample Intake State", "Blank Meas State (LED1)", "Blank Meas State (LED2)",
                                     "Sample Meas State (LED1)", "Sample Meas State (LED2)"};
    for (std::size_t i = 0; i < states_.size(); ++i) form->addRow(QString::fromLatin1(state_captions[i]), states_[i]);
    form->addRow(tr("Processing Trigger"), trigger_);
    for (QLineEdit* e : reals_) form->addRow(e->property("caption").toString(), e);
    form->addRow(tr("Monitoring Channel (LED1)"), monitor1_);
    form->addRow(tr("Monitoring Channel (LED2)"), monitor2_);

    // Opened without a header, the controls stay empty for the user to fill.
    for (QComboBox* c : {version_, channel_, trigger_, monitor1_, monitor2_}) c->setCurrentIndex(-1);

    // true gives the frame a Process button. Its process_clicked signal is connected below.
    frame_ = new ProcessingFrame(kTaIoCaption, ta_columns(), kTaSaveColumns, true, this);
    frame_->set_file(std::move(file), path);
    // The whole parameter box is disabled while a run goes on.
    frame_->lock_while_busy(params);

    auto* h = new QHBoxLayout(this);
    h->addWidget(params, 0, Qt::AlignTop);
    h->addWidget(frame_, 1);
    resize(1100, 560);
    // Any trigger change reads every control back into params_. This is why fill_ta reads its
    // values from a copy.
    connect(trigger_, &QComboBox::currentIndexChanged, this, [this] { params_ = read_ta(); });
    connect(frame_, &ProcessingFrame::process_clicked, this, &TaDialog::process);
}

void TaDialog::fill_ta(const TaParams& p) {
    // Filling the trigger reads the controls back into params_: the values come from a copy.
    TaParams from = p;
    // Setting params_ first means a read set off by the trigger while filling falls back to p's
    // reals for any edit whose text is not yet a number.
    params_ = p;
    select_or_add(version_, p.sensor_version);
    select_or_add(channel_, p.measurement_channel);
    const auto states = states_of(from);
    for (std::size_t i = 0; i < states_.size(); ++i) states_[i]->setText(QString::number(*states[i]));
    select_or_add(trigger_, p.processing_trigger);
    const auto reals = reals_of(from);
    for (std::size_t i = 0; i < reals_.size(); ++i) fill_real(reals_[i], *reals[i], format_real(kTaRealFormat, *reals[i]));
    select_or_add(monitor1_, p.monitoring_channel_led1);
    select_or_add(monitor2_, p.monitoring_channel_led2);
    // A final read brings params_ in line with everything the controls now show.
    params_ = read_ta();
}

TaParams TaDialog::read_ta() const {
    TaParams p = zero_ta();
    p.sensor_version = static_cast<uint8_t>(ui::combo_value(version_));
    p.measurement_channel = static_cast<uint8_t>(ui::combo_value(channel_));
    const auto states = states_of(p);
    for (std::size_t i = 0; i < states_.size(); ++i)
        *states[i] = state_number_from_entry(ui::read_unsigned(states_[i]->text()));
    p.processing_trigger = static_cast<uint8_t>(ui::combo_value(trigger_));
    // A text that is not a number leaves the value as it was (Process refuses it).
    TaParams was = params_;
    const auto reals = reals_of(p);
    const auto old_reals = reals_of(was);
    // Falling back to params_ keeps a half-typed real from turning into 0. process refuses such
    // text before it reads.
    for (std::size_t i = 0; i < reals_.size(); ++i) *reals[i] = read_real(reals_[i]).value_or(*old_reals[i]);
    p.monitoring_channel_led1 = static_cast<uint8_t>(ui::combo_value(monitor1_));
    p.monitoring_channel_led2 = static_cast<uint8_t>(ui::combo_value(monitor2_));
    return p;
}

void TaDialog::process() {
    // Nothing is read and no run starts while any enabled real edit does not parse. The message
    // names that edit.
    if (!check_reals(this, {reals_.begin(), reals_.end()})) return;
    params_ = read_ta();
    // rp is captured by value, so the worker uses this snapshot and never touches the dialog's
    // controls.
    const TaRunParams rp{params_, thermistors_};
    frame_->process([rp](LineReader& lines, ResultList& list, ProcessingLog& log) {
        return read_ta_records(lines, rp, list, log);
    });
}

}  // namespace rivulet::gui
