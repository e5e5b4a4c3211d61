/*
 * Two dialogs edit the RS232 and RS485 port settings through shared helpers. Each combo is built
 * from a SerialChoice table, and select and selected convert between a value and a position in
 * that same table, so a combo and its table must stay in the same order. Each dialog runs the same
 * way: load, build, fill from *_fill_controls, refill from *_choose_platform when the user changes
 * the platform, and refill from the result of Save. The filling_ flag stops the platform handler
 * while the form is being filled, because setCurrentIndex fires currentIndexChanged.
 */
#include "gui/settings/serial_dialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "gui/ui/dialogs.h"
#include "gui/ui/widgets.h"

namespace rivulet::gui {

namespace {

QComboBox* choice_combo(std::span<const SerialChoice> choices, const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    // The value is also stored as item data, but select and selected work by position in the
    // table, not by this data.
    for (const SerialChoice& c : choices) combo->addItem(QString::fromLatin1(c.text), QVariant::fromValue(c.value));
    return combo;
}

void select(QComboBox* combo, std::span<const SerialChoice> choices, uint32_t value) {
    combo->setCurrentIndex(static_cast<int>(choice_index(choices, value)));
}

uint32_t selected(const QComboBox* combo, std::span<const SerialChoice> choices) {
    const int i = combo->currentIndex();
    // A position outside the table, such as -1 for a combo with nothing current, falls back to the
    // first choice's value. The table therefore must not be empty, since choices[0] is read in
    // that case.
    return i >= 0 && static_cast<std::size_t>(i) < choices.size() ? choices[static_cast<std::size_t>(i)].value
                                                                   : choices[0].value;
}

QLineEdit* unsigned_edit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Digits only; a value beyond the field's range is refused by Save with a message.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), e));
    return e;
}

QPushButton* save_button(QWidget* parent) {
    // QObject::tr is named explicitly because this free function has no class to supply tr.
    auto* b = new QPushButton(QObject::tr("Save"), parent);
    b->setObjectName(QStringLiteral("save_button"));
    b->setDefault(true);
    return b;
}

}  // namespace

// ---- RS232 ---------------------------------------------------------------------------------

void Rs232Dialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    ui::Messages msgs(parent);
    const auto config = rs232_load(*link, msgs);
    if (!config) return;
    Rs232Dialog dialog(link, *config, parent);
    ui::run_dialog(dialog);
}

Rs232Dialog::Rs232Dialog(std::shared_ptr<HidLink> link, const Rs232Config& config, QWidget* parent)
    : QDialog(parent), link_(std::move(link)) {
    setWindowTitle(QString::fromLatin1(serial_text::kRs232Title));
    baud_ = choice_combo(kRs232BaudChoices, "baud", this);
    data_bits_ = choice_combo(kDataBitsChoices, "data_bits", this);
    stop_bits_ = choice_combo(kStopBitsChoices, "stop_bits", this);
    parity_ = choice_combo(kParityChoices, "parity", this);
    platform_ = choice_combo(kRs232PlatformChoices, "platform", this);
    save_ = save_button(this);

    auto* form = new QFormLayout;
    form->addRow(tr("Baud Rate"), baud_);
    form->addRow(tr("Data Bits"), data_bits_);
    form->addRow(tr("Stop Bits"), stop_bits_);
    form->addRow(tr("Parity"), parity_);
    form->addRow(tr("Platform"), platform_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(save_, 0, Qt::AlignRight);

    // currentIndexChanged fires on both user and program changes. choose_platform tells them apart
    // with filling_.
    connect(platform_, &QComboBox::currentIndexChanged, this, &Rs232Dialog::choose_platform);
    connect(save_, &QPushButton::clicked, this, &Rs232Dialog::save);
    fill_rs232(rs232_fill_controls(config));
}

void Rs232Dialog::fill_rs232(const Rs232Controls& c) {
    // This flag suppresses choose_platform for the five select calls. Without it, each platform
    // change made here would refill the form from inside this function.
    filling_ = true;
    select(baud_, kRs232BaudChoices, c.baud);
    select(data_bits_, kDataBitsChoices, c.data_bits);
    select(stop_bits_, kStopBitsChoices, c.stop_bits);
    select(parity_, kParityChoices, c.parity);
    select(platform_, kRs232PlatformChoices, c.platform);
    filling_ = false;
}

Rs232Controls Rs232Dialog::read_rs232() const {
    // The brace order must match Rs232Controls: baud, data bits, stop bits, parity, platform. This
    // is the same order fill_rs232 uses.
    return {selected(baud_, kRs232BaudChoices), selected(data_bits_, kDataBitsChoices),
            selected(stop_bits_, kStopBitsChoices), selected(parity_, kParityChoices),
            selected(platform_, kRs232PlatformChoices)};
}

void Rs232Dialog::choose_platform() {
    if (filling_) return;
    const Rs232Controls c = read_rs232();
    // The helper gets the whole form plus the newly chosen platform, and its result replaces every
    // combo.
    fill_rs232(rs232_choose_platform(c, c.platform));
}

void Rs232Dialog::save() {
    ui::Messages msgs(this);
    if (const auto refilled = rs232_save(*link_, msgs, read_rs232())) fill_rs232(*refilled);
}

// ---- RS485 ---------------------------------------------------------------------------------

void Rs485Dialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    ui::Messages msgs(parent);
    const auto config = rs485_load(*link, msgs);
    if (!config) return;
    Rs485Dialog dialog(link, *config, parent);
    ui::run_dialog(dialog);
}

Rs485Dialog::Rs485Dialog(std::shared_ptr<HidLink> link, const Rs485Config& config, QWidget* parent)
    : QDialog(parent), link_(std::move(link)) {
    setWindowTitle(QString::fromLatin1(serial_text::kRs485Title));
    baud_ = choice_combo(kRs485BaudChoices, "baud", this);
    data_bits_ = choice_combo(kDataBitsChoices, "data_bits", this);
    stop_bits_ = choice_combo(kStopBitsChoices, "stop_bits", this);
    parity_ = choice_combo(kParityChoices, "parity", this);
    platform_ = choice_combo(kRs485PlatformChoices, "platform", this);
    // The slave address and poll rate stay as digit text in the controls, so checking their range
    // is left to rs485_save.
    slave_address_ = unsigned_edit("slave_address", this);
    slave_address_->setToolTip(QString::fromLatin1(serial_text::kSlaveAddressTip));
    poll_rate_ = unsigned_edit("poll_rate", this);
    save_ = save_button(this);

    auto* form = new QFormLayout;
    form->addRow(tr("Baud Rate"), baud_);
    form->addRow(tr("Data Bits"), data_bits_);
    form->addRow(tr("Stop Bits"), stop_bits_);
    form->addRow(tr("Parity"), parity_);
    form->addRow(tr("Platform"), platform_);
    form->addRow(tr("Slave Address"), slave_address_);
    form->addRow(tr("Poll Rate (s)"), poll_rate_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(save_, 0, Qt::AlignRight);

    connect(platform_, &QComboBox::currentIndexChanged, this, &Rs485Dialog::choose_platform);
    // The address's colour follows every change of what it depends on: its text and the platform.
    connect(slave_address_, &QLineEdit::textChanged, this, &Rs485Dialog::update_address_colour);
    connect(save_, &QPushButton::clicked, this, &Rs485Dialog::save);
    fill_rs485(rs485_fill_controls(config));
}

void Rs485Dialog::fill_rs485(const Rs485Controls& c) {
    filling_ = true;
    select(baud_, kRs485BaudChoices, c.baud);
    select(data_bits_, kDataBitsChoices, c.data_bits);
    select(stop_bits_, kStopBitsChoices, c.stop_bits);
    select(parity_, kParityChoices, c.parity);
    select(platform_, kRs485PlatformChoices, c.platform);
    slave_address_->setText(ui::qs(c.slave_address));
    poll_rate_->setText(ui::qs(c.poll_rate));
    filling_ = false;
    // The colour is set once here, after the flag is cleared, because the textChanged from setText
    // during filling was ignored.
    update_address_colour();
}

Rs485Controls Rs485Dialog::read_rs485() const {
    return {selected(baud_, kRs485BaudChoices),
            selected(data_bits_, kDataBitsChoices),
            selected(stop_bits_, kStopBitsChoices),
            selected(parity_, kParityChoices),
            selected(platform_, kRs485PlatformChoices),
            ui::latin1(slave_address_->text()),
            ui::latin1(poll_rate_->text())};
}

void Rs485Dialog::update_address_colour() {
    if (filling_) return;
    // The red state is judged on the whole form, so it can depend on the platform as well as the
    // address text.
    ui::set_red(slave_address_, rs485_address_red(read_rs485()));
}

void Rs485Dialog::choose_platform() {
    if (filling_) return;
    const Rs485Controls c = read_rs485();
    // Refilling ends in update_address_colour, so a platform change also recolours the address.
    fill_rs485(rs485_choose_platform(c, c.platform));
}

void Rs485Dialog::save() {
    ui::Messages msgs(this);
    // When rs485_save returns nothing, the form keeps the user's entries.
    if (const auto refilled = rs485_save(*link_, msgs, read_rs485())) fill_rs485(*refilled);
}

}  // namespace rivulet::gui
