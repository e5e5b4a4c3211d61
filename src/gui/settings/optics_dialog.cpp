/*
 * Edits the sensor's optics and pump settings and runs a manual valve, optics and pump test. run
 * reads the raw blocks from the sensor. The controls are filled from an OpticsPumpControls struct
 * made from those blocks, and read back into one when the user saves or starts a test.
 * update_enabling enables each control from the blocks' PMT and DIC flags, the selected combo
 * values, the test checkboxes and the ManualTest phase. It runs after every fill, relevant change
 * and phase change. filling_ silences the change handlers while fill_controls writes the widgets.
 * Save writes the blocks, re-reads them and refills. Closing the dialog stops any test once.
 */
#include "gui/settings/optics_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"
#include "gui/ui/widgets.h"

namespace rivulet::gui {

namespace {

QString text_of(const char* s) { return QString::fromLatin1(s); }

QLineEdit* integer_edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Accepts only digits, from zero to ten of them, with no sign. An empty field is accepted. The
    // validator is parented to the edit, so the edit owns it.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), e));
    return e;
}

QLineEdit* real_edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // An optional minus sign, up to nine digits, then optionally a dot or comma followed by up to
    // nine digits. For example, "-1,5" and "12." pass, while "1.2.3" is refused.
    e->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("-?[0-9]{0,9}([.,][0-9]{0,9})?")), e));
    return e;
}

QLineEdit* reading_box(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    // Read-only and unfocusable, so Tab skips it. It is wide enough for "0.000000" plus 12 pixels
    // of margin.
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0.000000")) + 12);
    return e;
}

template <std::size_t N>
QComboBox* combo(QWidget* parent, const char* name, const std::array<ComboEntry, N>& entries) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    // Each entry's value is stored as the item's data. value_of reads it back through
    // ui::combo_value and narrows it to uint8_t.
    for (const ComboEntry& e : entries) c->addItem(QString::fromLatin1(e.text), int(e.value));
    return c;
}

QCheckBox* check(QWidget* parent, const QString& caption, const QString& name) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

uint8_t value_of(const QComboBox* c) { return static_cast<uint8_t>(ui::combo_value(c)); }

}  // namespace

void OpticsDialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    OpticsPumpBlocks blocks;  // all zeros, flags cleared
    // If the read fails, the dialog is never built and only a message is shown.
    if (!read_optics_pump(*link, blocks)) {
        ui::message(parent, optics_text::kOpenCaption, optics_text::kOpenFailed);
        return;
    }
    OpticsDialog dialog(link, blocks, parent);
    ui::run_dialog(dialog);
}

OpticsDialog::OpticsDialog(std::shared_ptr<HidLink> link, const OpticsPumpBlocks& blocks, QWidget* parent)
    : QDialog(parent), link_(std::move(link)), blocks_(blocks) {
    setWindowTitle(text_of(optics_text::kTitle));

    // Settings, in two columns of label and control.
    auto* settings = new QGridLayout;
    int row = 0;
    // Captures row by reference, so each call places its pair on the current row. Callers advance
    // row themselves. The buddy lets the label's mnemonic focus the control. label_out returns the
    // label so that it can be enabled and disabled together with its control.
    const auto add = [&](int column, const QString& caption, QWidget* control, const char* tip,
                         QLabel** label_out = nullptr) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(control);
        settings->addWidget(label, row, column);
        settings->addWidget(control, row, column + 1);
        if (tip) control->setToolTip(text_of(tip));
        if (label_out) *label_out = label;
    };
    const auto add_box = [&](int column, QCheckBox* box, const char* tip) {
        // A checkbox carries its own caption, so it spans both the label column and the control
        // column.
        settings->addWidget(box, row, column, 1, 2);
        box->setToolTip(text_of(tip));
    };

    for (int i = 0; i < 4; ++i) {
        // The object name passed here is empty and is replaced just below with led_0 to led_3.
        leds_[i] = real_edit(this, "");
        leds_[i]->setObjectName(QStringLiteral("led_%1").arg(i));
        add(0, QStringLiteral("Optics LED %1 (mA)").arg(i), leds_[i], optics_text::kLedTip);
        ++row;
    }
    photodiode_power_ = check(this, tr("Enable Photodiodes 5V Power"), QStringLiteral("photodiode_power"));
    add_box(0, photodiode_power_, optics_text::kPhotodiodeTip);
    ++row;
    pmt_instrument_ = combo(this, "pmt_instrument", kPmtInstruments);
    add(0, tr("PMT Instrument"), pmt_instrument_, optics_text::kPmtInstrumentTip, &pmt_instrument_label_);
    pmt_instrument_label_->setObjectName(QStringLiteral("pmt_instrument_label"));
    ++row;
    pmt_volts_ = real_edit(this, "pmt_volts");
    add(0, tr("PMT Control (V)"), pmt_volts_, nullptr, &pmt_volts_label_);
    pmt_volts_label_->setObjectName(QStringLiteral("pmt_volts_label"));
    ++row;
    dic_frequency_ = integer_edit(this, "dic_frequency");
    add(0, tr("DIC Frequency (kHz)"), dic_frequency_, optics_text::kDicFrequencyTip);
    ++row;
    dic_excitation_ = integer_edit(this, "dic_excitation");
    add(0, tr("DIC Excitation (%)"), dic_excitation_, optics_text::kDicExcitationTip);
    ++row;
    dic_offset_ = real_edit(this, "dic_offset");
    add(0, tr("DIC Offset (V)"), dic_offset_, optics_text::kDicOffsetTip);
    ++row;
    dic_rx_gain_ = check(this, tr("DIC Enable RXGAIN"), QStringLiteral("dic_rx_gain"));
    add_box(0, dic_rx_gain_, optics_text::kRxGainTip);
    ++row;
    valve_spike_ = integer_edit(this, "valve_spike");
    add(0, tr("Valves Spike Time (ms)"), valve_spike_, optics_text::kValveSpikeTip);

    // The second column pair, in grid columns 2 and 3, starts again from the top row.
    row = 0;
    pump_current_ = integer_edit(this, "pump_current");
    add(2, tr("Pump Current (mA)"), pump_current_, optics_text::kPumpCurrentTip);
    ++row;
    step_period_ = integer_edit(this, "step_period");
    add(2, QStringLiteral("Pump Step Period  (\u00B5S)"), step_period_, optics_text::kStepPeriodTip);
    ++row;
    microstepping_ = combo(this, "microstepping", kMicrostepping);
    add(2, tr("Pump Microstepping"), microstepping_, optics_text::kMicrosteppingTip);
    ++row;
    direction_ = combo(this, "direction", kPumpDirections);
    add(2, tr("Pump Direction"), direction_, optics_text::kDirectionTip);
    ++row;
    stop_condition_ = combo(this, "stop_condition", kStopConditions);
    add(2, tr("Pump Stop Condition"), stop_condition_, optics_text::kStopConditionTip);
    ++row;
    hall_inject_ = integer_edit(this, "hall_inject");
    add(2, tr("Pump Hall Sensor 0 (I)"), hall_inject_, optics_text::kHallInjectTip);
    ++row;
    hall_withdraw_ = integer_edit(this, "hall_withdraw");
    add(2, tr("Pump Hall Sensor 1 (W)"), hall_withdraw_, optics_text::kHallWithdrawTip);
    ++row;
    timeout_ = integer_edit(this, "timeout");
    add(2, tr("Pump Timeout (s)"), timeout_, optics_text::kTimeoutTip);
    ++row;
    hall_power_ = check(this, tr("Enable Hall Sensors 5V Power"), QStringLiteral("hall_power"));
    add_box(2, hall_power_, optics_text::kHallPowerTip);
    // Columns 1 and 3 hold the controls. Columns 0 and 2 hold the labels.
    settings->setColumnMinimumWidth(1, 90);
    settings->setColumnMinimumWidth(3, 130);
    settings->setHorizontalSpacing(10);

    // The test group.
    auto* test = new QGroupBox(tr("Test"), this);
    test->setObjectName(QStringLiteral("test_group"));
    auto* valve_grid = new QGridLayout;
    for (int i = 0; i < 16; ++i) {
        valves_[i] = check(test, QString::number(i), QStringLiteral("valve_%1").arg(i));
        // Eight per row: valves 0–7 fill row 0 and valves 8–15 fill row 1. For example, valve 11
        // lands at row 1, column 3.
        valve_grid->addWidget(valves_[i], i / 8, i % 8);
    }
    test_valves_ = check(test, tr("Test Valves"), QStringLiteral("test_valves"));
    test_optics_ = check(test, tr("Test Optics"), QStringLiteral("test_optics"));
    test_pump_ = check(test, tr("Test Pump"), QStringLiteral("test_pump"));
    pump_continuously_ = check(test, tr("Pump Continuously"), QStringLiteral("pump_continuously"));
    pump_continuously_->setToolTip(text_of(optics_text::kContinuousTip));
    start_ = new QPushButton(text_of(manual_test_text::kStart), test);
    start_->setObjectName(QStringLiteral("start_button"));
    start_->setToolTip(text_of(optics_text::kStartTip));
    // Save is the default button, so Enter saves rather than starting a test.
    start_->setAutoDefault(false);
    show_volts_ = check(test, tr("Show as volts"), QStringLiteral("show_volts"));
    show_volts_->setToolTip(text_of(optics_text::kShowVoltsTip));
    auto* readings = new QGridLayout;
    for (int i = 0; i < 8; ++i) {
        channels_[i] = reading_box(test, QStringLiteral("channel_%1").arg(i));
        readings->addWidget(new QLabel(QStringLiteral("Ch %1").arg(i), test), (i / 4) * 2, i % 4);
        // Each group of four channels takes a label row and a box row. For example, channel 5 has
        // its label at row 2, column 1 and its box at row 3, column 1. The hall boxes take rows 4
        // and 5.
        readings->addWidget(channels_[i], (i / 4) * 2 + 1, i % 4);
    }
    for (int i = 0; i < 2; ++i) {
        halls_[i] = reading_box(test, QStringLiteral("hall_%1").arg(i));
        readings->addWidget(new QLabel(QStringLiteral("Hall %1").arg(i), test), 4, i);
        readings->addWidget(halls_[i], 5, i);
    }
    auto* choices = new QHBoxLayout;
    choices->addWidget(test_valves_);
    choices->addWidget(test_optics_);
    choices->addWidget(test_pump_);
    choices->addWidget(pump_continuously_);
    choices->addStretch(1);
    choices->addWidget(show_volts_);
    choices->addWidget(start_);
    auto* test_layout = new QVBoxLayout(test);
    test_layout->addLayout(valve_grid);
    test_layout->addLayout(choices);
    test_layout->addLayout(readings);

    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(QStringLiteral("save_button"));
    save_->setToolTip(text_of(optics_text::kSaveTip));
    save_->setDefault(true);

    auto* v = new QVBoxLayout(this);
    v->addLayout(settings);
    v->addWidget(test);
    v->addWidget(save_, 0, Qt::AlignRight);

    const auto reapply = [this] { update_enabling(); };
    connect(pmt_instrument_, &QComboBox::currentIndexChanged, this, reapply);
    connect(direction_, &QComboBox::currentIndexChanged, this, reapply);
    // Guarded by filling_ because fill_controls changes this combo while other controls are only
    // half written. choose_stop_condition may change c.hall_power, and only that field is copied
    // back to the widgets.
    connect(stop_condition_, &QComboBox::currentIndexChanged, this, [this] {
        if (filling_) return;
        OpticsPumpControls c = read_controls();
        choose_stop_condition(c, value_of(stop_condition_));
        hall_power_->setChecked(c.hall_power);
        update_enabling();
    });
    for (QCheckBox* box : {test_valves_, test_optics_, test_pump_}) connect(box, &QCheckBox::toggled, this, reapply);
    connect(show_volts_, &QCheckBox::toggled, this, [this] {
        // Reformats the cached reading in the new units. Before the first reading arrives, nothing
        // happens.
        if (last_reading_) show_reading(*last_reading_);
    });
    connect(save_, &QPushButton::clicked, this, &OpticsDialog::save);
    connect(start_, &QPushButton::clicked, this, &OpticsDialog::start_or_stop);

    const ui::UiPoster poster(this);
    // The test's callbacks are handed to the poster rather than run directly. Readings go to
    // show_reading, and each phase change re-runs the enabling rules.
    test_ = std::make_unique<ManualTest>(
        link_, [poster](std::function<void()> fn) { poster.post(std::move(fn)); },
        ManualTest::Events{.reading = [this](const TestReading& r) { show_reading(r); },
                           .phase_changed = [this](ManualTest::Phase) { update_enabling(); }});

    // Must come after test_ exists, because fill_controls ends in update_enabling, which calls
    // test_->phase().
    fill_controls(fill_optics_pump_controls(blocks_));
}

OpticsDialog::~OpticsDialog() = default;

ManualTest::Phase OpticsDialog::test_phase() const { return test_->phase(); }

void OpticsDialog::fill_controls(const OpticsPumpControls& c) {
    // Each setText, setChecked and combo selection below may emit signals. With filling_ set,
    // those handlers return early, and a single update_enabling runs at the end against the
    // complete set of values.
    filling_ = true;
    for (std::size_t i = 0; i < leds_.size(); ++i) leds_[i]->setText(ui::qs(c.led_ma[i]));
    photodiode_power_->setChecked(c.photodiode_power);
    ui::select_combo_value(pmt_instrument_, c.pmt_instrument);
    pmt_volts_->setText(ui::qs(c.pmt_volts));
    dic_frequency_->setText(ui::qs(c.dic_frequency));
    dic_excitation_->setText(ui::qs(c.dic_excitation));
    dic_offset_->setText(ui::qs(c.dic_offset));
    dic_rx_gain_->setChecked(c.dic_rx_gain);
    pump_current_->setText(ui::qs(c.pump_current));
    step_period_->setText(ui::qs(c.step_period));
    ui::select_combo_value(microstepping_, c.microstepping);
    ui::select_combo_value(direction_, c.direction);
    ui::select_combo_value(stop_condition_, c.stop_condition);
    hall_inject_->setText(ui::qs(c.hall_inject));
    hall_withdraw_->setText(ui::qs(c.hall_withdraw));
    timeout_->setText(ui::qs(c.timeout));
    hall_power_->setChecked(c.hall_power);
    valve_spike_->setText(ui::qs(c.valve_spike));
    filling_ = false;
    update_enabling();
}

OpticsPumpControls OpticsDialog::read_controls() const {
    OpticsPumpControls c;
    // Text fields are stored as Latin-1 strings. Combos contribute their stored values.
    for (std::size_t i = 0; i < leds_.size(); ++i) c.led_ma[i] = ui::latin1(leds_[i]->text());
    c.photodiode_power = photodiode_power_->isChecked();
    c.pmt_instrument = value_of(pmt_instrument_);
    c.pmt_volts = ui::latin1(pmt_volts_->text());
    c.dic_frequency = ui::latin1(dic_frequency_->text());
    c.dic_excitation = ui::latin1(dic_excitation_->text());
    c.dic_offset = ui::latin1(dic_offset_->text());
    c.dic_rx_gain = dic_rx_gain_->isChecked();
    c.pump_current = ui::latin1(pump_current_->text());
    c.step_period = ui::latin1(step_period_->text());
    c.microstepping = value_of(microstepping_);
    c.direction = value_of(direction_);
    c.stop_condition = value_of(stop_condition_);
    c.hall_inject = ui::latin1(hall_inject_->text());
    c.hall_withdraw = ui::latin1(hall_withdraw_->text());
    c.timeout = ui::latin1(timeout_->text());
    c.hall_power = hall_power_->isChecked();
    c.valve_spike = ui::latin1(valve_spike_->text());
    return c;
}

TestChoice OpticsDialog::test_choice() const {
    TestChoice t;
    t.valves = test_valves_->isChecked();
    t.optics = test_optics_->isChecked();
    t.pump = test_pump_->isChecked();
    t.pump_continuously = pump_continuously_->isChecked();
    for (std::size_t i = 0; i < valves_.size(); ++i)
        if (valves_[i]->isChecked()) t.valve_mask = static_cast<uint16_t>(t.valve_mask | (1u << i));
    return t;
}

void OpticsDialog::update_enabling() {
    // Skipped while fill_controls is writing. That call runs this itself once it has finished.
    if (filling_) return;
    const ManualTest::Phase phase = test_->phase();
    EnablingInputs in;
    // The PMT and DIC flags come from blocks_ as last read or converted, not from any widget.
    in.pmt_flag = blocks_.pmt_flag;
    in.dic_flag = blocks_.dic_flag;
    in.pmt_instrument = value_of(pmt_instrument_);
    in.stop_condition = value_of(stop_condition_);
    in.test_valves = test_valves_->isChecked();
    in.test_optics = test_optics_->isChecked();
    in.test_pump = test_pump_->isChecked();
    // Both Testing and Stopping count as testing for the enabling rules.
    in.testing = phase != ManualTest::Phase::Idle;
    OpticsPumpEnabling e = optics_pump_enabling(in);
    if (phase == ManualTest::Phase::Stopping) e.start = false;  // until the stop commands are through

    // Save and the three test choices follow the same rule as the settings.
    for (QWidget* w : std::initializer_list<QWidget*>{photodiode_power_, valve_spike_, pump_current_, step_period_,
                                                      microstepping_, direction_, stop_condition_, save_,
                                                      test_valves_, test_optics_, test_pump_})
        w->setEnabled(e.settings);
    for (QLineEdit* led : leds_) led->setEnabled(e.settings);
    pmt_instrument_->setEnabled(e.pmt_instrument);
    pmt_instrument_label_->setEnabled(e.pmt_instrument);
    pmt_volts_->setEnabled(e.pmt_volts);
    pmt_volts_label_->setEnabled(e.pmt_volts);
    for (QWidget* w : std::initializer_list<QWidget*>{dic_frequency_, dic_excitation_, dic_offset_, dic_rx_gain_})
        w->setEnabled(e.dic);
    hall_inject_->setEnabled(e.hall_stops);
    hall_withdraw_->setEnabled(e.hall_stops);
    timeout_->setEnabled(e.timeout);
    hall_power_->setEnabled(e.hall_power);
    for (QCheckBox* valve : valves_) valve->setEnabled(e.valves);
    pump_continuously_->setEnabled(e.pump_continuously);
    start_->setEnabled(e.start);
    show_volts_->setEnabled(e.show_volts);
    // The button reads Stop only while Testing. During Stopping it reads Start but stays disabled,
    // as set above.
    start_->setText(text_of(phase == ManualTest::Phase::Testing ? manual_test_text::kStop : manual_test_text::kStart));
}

void OpticsDialog::show_reading(const TestReading& r) {
    // Cached so that toggling Show as volts can redraw it.
    last_reading_ = r;
    const bool volts = show_volts_->isChecked();
    // channel_text formats each channel according to the volts choice. The hall values are shown
    // as plain numbers.
    for (std::size_t i = 0; i < channels_.size(); ++i) channels_[i]->setText(ui::qs(channel_text(r.channels[i], volts)));
    halls_[0]->setText(QString::number(r.hall0));
    halls_[1]->setText(QString::number(r.hall1));
    emit reading_shown();
}

void OpticsDialog::save() {
    OpticsPumpControls c = read_controls();
    // Converts the entered text into blocks_. The PMT volts text is then put back from c, so the
    // edit shows whatever value the conversion left in c.
    read_optics_pump_controls(c, blocks_);
    pmt_volts_->setText(ui::qs(c.pmt_volts));
    // On failure, blocks_ keeps the converted values and the controls are left as entered.
    if (!write_optics_pump(*link_, blocks_)) {
        ui::message(this, optics_text::kSaveCaption, optics_text::kSaveFailed);
        return;
    }
    // Re-reads and refills, so the controls show the blocks as read back after the write. The
    // result of this read is not checked.
    read_optics_pump(*link_, blocks_);
    fill_controls(fill_optics_pump_controls(blocks_));
    ui::message(this, optics_text::kSaveCaption, optics_text::kSaved);
}

void OpticsDialog::start_or_stop() {
    switch (test_->phase()) {
        case ManualTest::Phase::Testing: test_->stop(); break;
        // Nothing is done while a stop is under way. update_enabling also keeps the button
        // disabled in this phase.
        case ManualTest::Phase::Stopping: break;
        case ManualTest::Phase::Idle: {
            // The test runs with what is entered, saved or not.
            OpticsPumpControls c = read_controls();
            // This changes blocks_ without writing it to the sensor, so a later Save writes these
            // values too.
            read_optics_pump_controls(c, blocks_);
            pmt_volts_->setText(ui::qs(c.pmt_volts));
            const TestChoice choice = test_choice();
            ui::Messages msgs(this);
            test_->start(msgs, blocks_, choice);
            // Refreshes the enabling at once, based on the phase start left behind, without
            // waiting for a phase-change event.
            update_enabling();
            break;
        }
    }
}

// Every accept, reject or close passes through here. The flag makes sure the stop is sent only
// once, even if done is called again.
void OpticsDialog::done(int result) {
    if (!stop_sent_on_close_) {
        stop_sent_on_close_ = true;
        test_->stop();  // returns at once; a stop already under way goes on
    }
    QDialog::done(result);
}

}  // namespace rivulet::gui
