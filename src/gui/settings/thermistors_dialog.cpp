/*
 * Edits the thermistor calibrations: run() loads every row through thermistors_load and opens the
 * dialog only when that returns rows. Each thermistor becomes a group with a channel combo and
 * four coefficient edits laid out as the cubic; coefficients stay text, read back with ui::latin1,
 * with no checking here. Save sends the rows to thermistors_save and, when it returns rows,
 * refills the form from them, leaving the dialog open.
 */
#include "gui/settings/thermistors_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/ui/dialogs.h"

namespace rivulet::gui {

void ThermistorsDialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    ui::Messages msgs(parent);
    const auto rows = thermistors_load(*link, msgs);
    if (!rows) return;
    ThermistorsDialog dialog(link, *rows, parent);
    ui::run_dialog(dialog);
}

ThermistorsDialog::ThermistorsDialog(std::shared_ptr<HidLink> link, const ThermistorRows& rows, QWidget* parent)
    : QDialog(parent), link_(std::move(link)) {
    setWindowTitle(QString::fromLatin1(thermistor_text::kTitle));
    auto* v = new QVBoxLayout(this);
    // Each row reads as the formula: T = a volts^3 + b volts^2 + c volts + d.
    static constexpr std::array<const char*, 4> kAfter{"volts^3", "volts^2", "volts", nullptr};
    for (int i = 0; i < kThermistorCount; ++i) {
        const auto row = static_cast<std::size_t>(i);
        auto* group = new QGroupBox(tr("Thermistor %1").arg(i), this);
        auto* h = new QHBoxLayout(group);
        h->addWidget(new QLabel(QString::fromLatin1(thermistor_text::kInputChannel), group));
        channels_[row] = new QComboBox(group);
        channels_[row]->setObjectName(QStringLiteral("channel_%1").arg(i));
        // Items are added in order 0, 1, 2 … with the channel number as data, so an item's index
        // equals its channel; read_thermistors relies on this.
        for (int c = 0; c < kThermistorChannels; ++c) channels_[row]->addItem(QString::number(c), c);
        h->addWidget(channels_[row]);
        h->addSpacing(12);
        h->addWidget(new QLabel(ui::qs(thermistor_text::kTemperature), group));
        h->addWidget(new QLabel(QStringLiteral("="), group));
        for (std::size_t k = 0; k < 4; ++k) {
            auto* e = new QLineEdit(group);
            // Each name joins the coefficient name with the thermistor number, so edits are
            // distinct across rows.
            e->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(thermistor_text::kCoefficientNames[k])).arg(i));
            e->setMinimumWidth(90);
            coefficients_[row][k] = e;
            h->addWidget(e);
            // The fourth coefficient has no entry in kAfter, so the row ends with d and no
            // trailing label or '+'.
            if (kAfter[k]) {
                h->addWidget(new QLabel(QString::fromLatin1(kAfter[k]), group));
                h->addWidget(new QLabel(QStringLiteral("+"), group));
            }
        }
        v->addWidget(group);
    }
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(QStringLiteral("save_button"));
    save_->setDefault(true);
    v->addWidget(save_, 0, Qt::AlignRight);
    connect(save_, &QPushButton::clicked, this, &ThermistorsDialog::save);
    fill_thermistors(rows);
}

void ThermistorsDialog::fill_thermistors(const ThermistorRows& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // findData gives -1 for a channel not in the list, such as one at or above
        // kThermistorChannels, and the max turns that into the first item, channel 0.
        channels_[i]->setCurrentIndex(std::max(0, channels_[i]->findData(rows[i].channel)));
        for (std::size_t k = 0; k < 4; ++k) coefficients_[i][k]->setText(ui::qs(rows[i].coefficients[k]));
    }
}

ThermistorRows ThermistorsDialog::read_thermistors() const {
    ThermistorRows rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // currentIndex stands for the channel because index equals data; the max maps an empty
        // selection (-1) to channel 0.
        rows[i].channel = static_cast<uint8_t>(std::max(0, channels_[i]->currentIndex()));
        for (std::size_t k = 0; k < 4; ++k) rows[i].coefficients[k] = ui::latin1(coefficients_[i][k]->text());
    }
    return rows;
}

void ThermistorsDialog::save() {
    ui::Messages msgs(this);
    // Refilling shows the rows as thermistors_save returned them; when nothing is returned the
    // user's text stays as typed.
    if (const auto refilled = thermistors_save(*link_, msgs, read_thermistors())) fill_thermistors(*refilled);
}

}  // namespace rivulet::gui
