/*
 * Dialog for chemistry settings over a HID link. It has one tab per row of kChemistryTable, but
 * only the current tab holds a page widget. Changing tabs deletes that page and builds the next
 * one from the session's page. Each page binds its controls to the fields of a controls struct
 * kept by the ChemistryPage: fill copies the fields into the controls, and read copies them back.
 * Save reads the page, asks the session to save, and refills on success. A selection box enables
 * the page body. Subclasses enable single fields in apply_rules, which chosen combos and check
 * boxes re-run through rules_changed.
 */
#include "gui/settings/chemistry_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "gui/ui/dialogs.h"
#include "gui/ui/widgets.h"
#include "util/entry.h"

namespace rivulet::gui {

// ---- Pages -------------------------------------------------------------------------------------

// A page: the selection box at the top, and under it the body with every other control, enabled
// only while the box is ticked. The page shows and reads back its ChemistryPage's controls().
class ChemistryPageWidget : public QWidget {
public:
    // The body starts empty. Each subclass adds its controls to body_ and calls fill() at the end
    // of its own constructor, once every binding exists.
    ChemistryPageWidget(ChemistryPage& page, QWidget* parent) : QWidget(parent), page_(page) {
        setObjectName(QStringLiteral("page"));
        box_ = new QCheckBox(ui::qs(page.selection_caption()), this);
        box_->setObjectName(QStringLiteral("selected_box"));
        body_ = new QWidget(this);
        body_->setObjectName(QStringLiteral("page_body"));
        auto* v = new QVBoxLayout(this);
        v->addWidget(box_);
        v->addWidget(body_);
        v->addStretch(1);
    }

    QCheckBox* selection_box() const { return box_; }

    // The controls into the page's controls().
    virtual void read() = 0;
    // The page's controls() into the controls, then the enabling rules.
    void fill() {
        // Setting controls emits their change signals. Without this flag rules_changed would read
        // half-filled controls back into the page.
        filling_ = true;
        fill_controls();
        filling_ = false;
        // The rules run once, after every control holds the page's values.
        update_enabling();
    }
    void update_enabling() {
        // The box mirrors the page's selected state, and the body is enabled only while it is
        // selected.
        box_->setChecked(page_.selected());
        body_->setEnabled(page_.selected());
        apply_rules();
    }

protected:
    virtual void fill_controls() = 0;
    virtual void apply_rules() {}

    // A control whose change re-applies the rules: everything is read into the page's copy first.
    void rules_changed() {
        // Changes made by fill_controls are ignored here, since the page already holds those
        // values.
        if (filling_) return;
        read();
        // The page receives the controls before apply_rules runs, so rules taken from the page see
        // the change just made.
        page_.write_params({});
        apply_rules();
    }

    ChemistryPage& page_;
    QCheckBox* box_;
    QWidget* body_;
    bool filling_ = false;
};

namespace {

enum class EditKind { Number, Real, Concentration };

// Red text for a field whose text does not read (it is stored as 0). Only the active and inactive
// colours change, so that a disabled field still looks disabled.
void mark_unreadable(QLineEdit* edit, bool red) {
    // The "red" property remembers the current state, so repeated calls with the same state leave
    // the palette alone.
    if (edit->property("red").toBool() == red) return;
    QPalette p;  // nothing of its own: the field's colours are inherited again
    if (red) {
        p = edit->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive}) p.setColor(group, QPalette::Text, Qt::red);
    }
    edit->setPalette(p);
    edit->setProperty("red", red);
}

void fill_entries(QComboBox* combo, ChemistryComboList entries) {
    combo->clear();
    // Each entry's value is stored as the item's data. combo_value and select_combo_value work
    // with that data, not with the row index.
    for (const auto& e : entries) combo->addItem(QString::fromLatin1(e.label), e.value);
}

// Two columns of captioned fields.
class Columns {
public:
    // Column 0 takes grid columns 0 and 1, and column 1 takes grid columns 3 and 4. Grid column 2
    // is an empty gap at least 16 pixels wide.
    Columns() : grid_(new QGridLayout) { grid_->setColumnMinimumWidth(2, 16); }
    QGridLayout* layout() const { return grid_; }
    void add(int column, const QString& caption, QWidget* field) {
        // Rows are counted per column, so the columns fill independently: the nutrient page puts 9
        // rows in column 0 and 6 in column 1.
        int& row = rows_[column];
        auto* label = new QLabel(caption, field->parentWidget());
        label->setBuddy(field);
        grid_->addWidget(label, row, column * 3);
        grid_->addWidget(field, row, column * 3 + 1);
        ++row;
    }
    void add_wide(int column, QWidget* widget) {
        int& row = rows_[column];
        // A wide widget spans both the caption and the field column of its side.
        grid_->addWidget(widget, row, column * 3, 1, 2);
        ++row;
    }

private:
    QGridLayout* grid_;
    int rows_[2] = {0, 0};
};

// A page over controls of type C: each control bound to its field of C.
template <class C>
class BoundPage : public ChemistryPageWidget {
public:
    using ChemistryPageWidget::ChemistryPageWidget;

    // read copies the Latin-1 text of each edit as it stands. Whether a real parses is not checked
    // here.
    void read() override {
        C& c = controls();
        for (const auto& e : edits_) e.field(c) = ui::latin1(e.edit->text());
        for (const auto& b : combos_) b.field(c) = ui::combo_value(b.combo);
        for (const auto& b : boxes_) b.field(c) = b.box->isChecked();
    }

protected:
    // The page's controls() holds the struct of this page's type. Every binding reads or writes a
    // field of it.
    C& controls() { return std::get<C>(page_.controls()); }

    void fill_controls() override {
        C& c = controls();
        for (const auto& e : edits_) e.edit->setText(ui::qs(e.field(c)));
        // The combo is selected by item data, the value its entries were filled with.
        for (const auto& b : combos_) ui::select_combo_value(b.combo, b.field(c));
        for (const auto& b : boxes_) b.box->setChecked(b.field(c));
    }

    // The edit is created in body_ and registered with its field before it is returned for layout,
    // so fill and read cover it from then on.
    QLineEdit* edit(const char* name, EditKind kind, std::function<std::string&(C&)> field) {
        auto* e = new QLineEdit(body_);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaximumWidth(110);
        if (kind == EditKind::Number) {
            // A number edit accepts at most 10 digits, and an empty text is accepted too.
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), e));
        } else {
            // A real or a concentration that does not read is stored as 0: shown in red meanwhile.
            QObject::connect(e, &QLineEdit::textChanged, e, [e, kind](const QString& text) {
                const std::string t = ui::latin1(text);
                // A real must parse as a float entry. A concentration must convert from micromolar
                // text to nanomolar.
                const bool reads = kind == EditKind::Real ? parse_float_entry(t).has_value()
                                                          : nanomolar_from_micromolar_text(t).has_value();
                mark_unreadable(e, !reads);
            });
        }
        edits_.push_back({e, std::move(field)});
        return e;
    }
    QComboBox* combo(const char* name, ChemistryComboList entries, std::function<int&(C&)> field) {
        auto* b = new QComboBox(body_);
        b->setObjectName(QString::fromLatin1(name));
        fill_entries(b, entries);
        combos_.push_back({b, std::move(field)});
        return b;
    }
    QCheckBox* check(const char* name, const QString& caption, std::function<bool&(C&)> field) {
        auto* b = new QCheckBox(caption, body_);
        b->setObjectName(QString::fromLatin1(name));
        boxes_.push_back({b, std::move(field)});
        return b;
    }
    // A combo box or check box whose change re-applies the rules.
    void on_change(QComboBox* b) {
        // Only controls passed to on_change re-run the rules. Edits never do.
        QObject::connect(b, &QComboBox::currentIndexChanged, this, [this] { rules_changed(); });
    }
    void on_change(QCheckBox* b) {
        QObject::connect(b, &QCheckBox::toggled, this, [this] { rules_changed(); });
    }

private:
    struct EditBinding {
        QLineEdit* edit;
        std::function<std::string&(C&)> field;
    };
    struct ComboBinding {
        QComboBox* combo;
        std::function<int&(C&)> field;
    };
    struct BoxBinding {
        QCheckBox* box;
        std::function<bool&(C&)> field;
    };
    std::vector<EditBinding> edits_;
    std::vector<ComboBinding> combos_;
    std::vector<BoxBinding> boxes_;
};

template <class C, class T>
std::function<T&(C&)> member(T C::*m) {
    // This turns a pointer to member into the field accessor the bindings expect. It is used with
    // std::string, int and bool fields.
    return [m](C& c) -> T& { return c.*m; };
}

// The micro sign, put into the µM and µmol/kg captions.
const QString kMicro = QStringLiteral("\u00B5");

class GenericPage : public BoundPage<GenericControls> {
public:
    GenericPage(ChemistryPage& page, QWidget* parent) : BoundPage(page, parent) {
        using C = GenericControls;
        auto* form = new QFormLayout;
        form->addRow(tr("Sample Interval (ms)"), edit("sample_interval", EditKind::Number, member(&C::sample_interval)));
        form->addRow(tr("Sample Intake State"),
                     edit("sample_intake_state", EditKind::Number, member(&C::sample_intake_state)));
        form->addRow(tr("Sample Measurement State"),
                     edit("sample_measurement_state", EditKind::Number, member(&C::sample_measurement_state)));
        auto* grid = new QGridLayout;
        grid->addWidget(new QLabel(tr("Offset"), body_), 0, 1);
        grid->addWidget(new QLabel(tr("Scale"), body_), 0, 2);
        // There are eight channel rows, each with an offset and a scale edit. k is captured by
        // value, so each lambda binds its own array element.
        for (int i = 0; i < 8; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            grid->addWidget(new QLabel(QStringLiteral("Ch %1").arg(i), body_), i + 1, 0);
            // The names are kept as QByteArray, so constData stays valid while edit() copies them
            // into the object name.
            const QByteArray offset_name = QStringLiteral("offset_%1").arg(i).toLatin1();
            const QByteArray scale_name = QStringLiteral("scale_%1").arg(i).toLatin1();
            grid->addWidget(edit(offset_name.constData(), EditKind::Real, [k](C& c) -> std::string& { return c.offset[k]; }),
                            i + 1, 1);
            grid->addWidget(edit(scale_name.constData(), EditKind::Real, [k](C& c) -> std::string& { return c.scale[k]; }),
                            i + 1, 2);
        }
        auto* left = new QVBoxLayout;
        left->addLayout(form);
        left->addStretch(1);
        auto* h = new QHBoxLayout(body_);
        h->addLayout(left);
        h->addSpacing(16);
        h->addLayout(grid);
        // fill runs last because fill_controls walks the bindings registered above.
        fill();
    }
};

class NutrientPage : public BoundPage<NutrientControls> {
public:
    NutrientPage(ChemistryPage& page, QWidget* parent) : BoundPage(page, parent) {
        using C = NutrientControls;
        Columns cols;
        cols.add(0, tr("Sensor Version"), combo("sensor_version", kSensorVersionEntries, member(&C::sensor_version)));
        cols.add(0, tr("Output"), combo("output", kNutrientOutputEntries, member(&C::output)));
        cols.add(0, tr("Sample Intake State"),
                 edit("sample_intake_state", EditKind::Number, member(&C::sample_intake_state)));
        cols.add(0, tr("Sample Measurement State"),
                 edit("sample_measurement_state", EditKind::Number, member(&C::sample_measurement_state)));
        cols.add(0, tr("Blank Measurement State"),
                 edit("blank_measurement_state", EditKind::Number, member(&C::blank_measurement_state)));
        // These edits are kept so that apply_rules can enable or disable them.
        standard1_state_ = edit("standard1_state", EditKind::Number, member(&C::standard1_state));
        cols.add(0, tr("Standard 1 Measurement State"), standard1_state_);
        standard2_state_ = edit("standard2_state", EditKind::Number, member(&C::standard2_state));
        cols.add(0, tr("Standard 2 Measurement State"), standard2_state_);
        standard1_conc_ = edit("standard1_concentration", EditKind::Concentration, member(&C::standard1_concentration));
        cols.add(0, tr("Standard 1 Concentration (%1M)").arg(kMicro), standard1_conc_);
        standard2_conc_ = edit("standard2_concentration", EditKind::Concentration, member(&C::standard2_concentration));
        cols.add(0, tr("Standard 2 Concentration (%1M)").arg(kMicro), standard2_conc_);

        auto* adjustment = combo("standard_adjustment", kStandardAdjustmentEntries, member(&C::standard_adjustment));
        cols.add(1, tr("Standard Adjustment"), adjustment);
        auto* trigger = combo("processing_trigger", kNutrientTriggerEntries, member(&C::processing_trigger));
        cols.add(1, tr("Processing Trigger"), trigger);
        auto* optical = check("optical_correction", tr("Enable Optical Correction"), member(&C::optical_correction));
        cols.add_wide(1, optical);
        // The dilution field has no binding. It shows dilution_text for the page's type,
        // read-only, and is neither filled nor read back.
        dilution_ = new QLineEdit(ui::qs(dilution_text(page.type())), body_);
        dilution_->setObjectName(QStringLiteral("dilution"));
        dilution_->setReadOnly(true);
        dilution_->setMaximumWidth(110);
        cols.add(1, tr("Optical Correction Dilution"), dilution_);
        oc_sample_ = edit("oc_sample_state", EditKind::Number, member(&C::oc_sample_state));
        cols.add(1, tr("Optical Correction State (sample)"), oc_sample_);
        oc_blank_ = edit("oc_blank_state", EditKind::Number, member(&C::oc_blank_state));
        cols.add(1, tr("Optical Correction State (blank)"), oc_blank_);

        auto* channels = new QGridLayout;
        channels->addWidget(new QLabel(tr("Measure"), body_), 0, 1);
        channels->addWidget(new QLabel(tr("Monitor"), body_), 0, 2);
        const char* paths[] = {"Medium", "Short", "Long"};
        for (int i = 0; i < 3; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            channels->addWidget(new QLabel(tr(paths[i]), body_), i + 1, 0);
            const QByteArray measure = QStringLiteral("measure_%1").arg(i).toLatin1();
            const QByteArray monitor = QStringLiteral("monitor_%1").arg(i).toLatin1();
            channels->addWidget(combo(measure.constData(), kChannelEntries, [k](C& c) -> int& { return c.measure[k]; }),
                                i + 1, 1);
            channels->addWidget(
                combo(monitor.constData(), kMonitorChannelEntries, [k](C& c) -> int& { return c.monitor[k]; }), i + 1, 2);
        }
        auto* v = new QVBoxLayout(body_);
        v->addLayout(cols.layout());
        v->addSpacing(8);
        v->addLayout(channels);

        // Standard adjustment, processing trigger and optical correction are the three controls
        // whose change re-runs the nutrient rules.
        on_change(adjustment);
        on_change(trigger);
        on_change(optical);
        fill();
    }

protected:
    void apply_rules() override {
        // The rules come from the page, which rules_changed has just updated with the controls.
        const NutrientEnabling e = page_.nutrient_rules();
        standard1_state_->setEnabled(e.standard1_state);
        standard2_state_->setEnabled(e.standard2_state);
        standard1_conc_->setEnabled(e.standard1_concentration);
        standard2_conc_->setEnabled(e.standard2_concentration);
        dilution_->setEnabled(e.optical_correction_fields);
        oc_sample_->setEnabled(e.optical_correction_fields);
        oc_blank_->setEnabled(e.optical_correction_fields);
    }

private:
    QLineEdit* standard1_state_;
    QLineEdit* standard2_state_;
    QLineEdit* standard1_conc_;
    QLineEdit* standard2_conc_;
    QLineEdit* dilution_;
    QLineEdit* oc_sample_;
    QLineEdit* oc_blank_;
};

class PhPage : public BoundPage<PhControls> {
public:
    PhPage(ChemistryPage& page, QWidget* parent) : BoundPage(page, parent) {
        using C = PhControls;
        Columns cols;
        cols.add(0, tr("Sample Interval (ms)"), edit("sample_interval", EditKind::Number, member(&C::sample_interval)));
        cols.add(0, tr("Multiplexer"), combo("multiplexer", kPhMultiplexerEntries, member(&C::multiplexer)));
        cols.add(0, tr("Sensor Version"), combo("sensor_version", kSensorVersionEntries, member(&C::sensor_version)));
        cols.add(0, tr("Input Channel (434nm)"),
                 combo("input_channel_434", kChannelEntries, member(&C::input_channel_434)));
        cols.add(0, tr("Input Channel (578nm)"),
                 combo("input_channel_578", kChannelEntries, member(&C::input_channel_578)));
        cols.add(0, tr("Sample Intake State"),
                 edit("sample_intake_state", EditKind::Number, member(&C::sample_intake_state)));
        cols.add(0, tr("Sample Measurement State"),
                 edit("sample_measurement_state", EditKind::Number, member(&C::sample_measurement_state)));
        cols.add(0, tr("Blank Start Offset (seconds)"),
                 edit("blank_start_offset", EditKind::Number, member(&C::blank_start_offset)));
        cols.add(1, tr("Blank End Offset (seconds)"),
                 edit("blank_end_offset", EditKind::Number, member(&C::blank_end_offset)));
        cols.add(1, tr("Absorbance Min (434nm)"),
                 edit("absorbance_min_434", EditKind::Real, member(&C::absorbance_min_434)));
        cols.add(1, tr("Absorbance Max (578nm)"),
                 edit("absorbance_max_578", EditKind::Real, member(&C::absorbance_max_578)));
        cols.add(1, tr("dpH/dT"), edit("dph_dt", EditKind::Real, member(&C::dph_dt)));
        cols.add(1, tr("R-adjustment (scale)"), edit("r_adjust_scale", EditKind::Real, member(&C::r_adjust_scale)));
        cols.add(1, tr("R-adjustment (offset)"), edit("r_adjust_offset", EditKind::Real, member(&C::r_adjust_offset)));
        cols.add(1, tr("Thermistor 1 Adjustment (scale)"),
                 edit("thermistor1_scale", EditKind::Real, member(&C::thermistor1_scale)));
        cols.add(1, tr("Thermistor 2 Adjustment (scale)"),
                 edit("thermistor2_scale", EditKind::Real, member(&C::thermistor2_scale)));
        body_->setLayout(cols.layout());
        fill();
    }
};

class TaPage : public BoundPage<TaControls> {
public:
    TaPage(ChemistryPage& page, QWidget* parent) : BoundPage(page, parent) {
        using C = TaControls;
        Columns cols;
        cols.add(0, tr("Multiplexer"), combo("multiplexer", kTaMultiplexerEntries, member(&C::multiplexer)));
        cols.add(0, tr("Sensor Version"), combo("sensor_version", kSensorVersionEntries, member(&C::sensor_version)));
        cols.add(0, tr("Measurement Channel"),
                 combo("measurement_channel", kChannelEntries, member(&C::measurement_channel)));
        led1_ = combo("monitoring_channel_led1", kChannelEntries, member(&C::monitoring_channel_led1));
        cols.add(0, tr("Monitoring Channel (LED1)"), led1_);
        led2_ = combo("monitoring_channel_led2", kChannelEntries, member(&C::monitoring_channel_led2));
        cols.add(0, tr("Monitoring Channel (LED2)"), led2_);
        // The tooltip explains the LED monitoring combos. apply_rules keeps them disabled, while
        // read still copies their values back.
        for (QComboBox* b : {led1_, led2_}) b->setToolTip(QString::fromLatin1(chemistry_text::kNotYetImplemented));
        cols.add(0, tr("Processing Trigger"),
                 combo("processing_trigger", kTaTriggerEntries, member(&C::processing_trigger)));
        cols.add(0, tr("Sample Intake State"),
                 edit("sample_intake_state", EditKind::Number, member(&C::sample_intake_state)));
        cols.add(0, tr("Sample Meas State (LED1)"),
                 edit("sample_state_led1", EditKind::Number, member(&C::sample_state_led1)));
        cols.add(0, tr("Sample Meas State (LED2)"),
                 edit("sample_state_led2", EditKind::Number, member(&C::sample_state_led2)));
        cols.add(0, tr("Blank Meas State (LED1)"),
                 edit("blank_state_led1", EditKind::Number, member(&C::blank_state_led1)));
        cols.add(0, tr("Blank Meas State (LED2)"),
                 edit("blank_state_led2", EditKind::Number, member(&C::blank_state_led2)));
        cols.add(1, tr("Temperature Coefficient (Ct)"), edit("ct", EditKind::Real, member(&C::ct)));
        cols.add(1, tr("Titrant Acid Molarity (M)"), edit("acid_molarity", EditKind::Real, member(&C::acid_molarity)));
        cols.add(1, tr("pKa"), edit("pka", EditKind::Real, member(&C::pka)));
        cols.add(1, tr("e1"), edit("e1", EditKind::Real, member(&C::e1)));
        cols.add(1, tr("e2"), edit("e2", EditKind::Real, member(&C::e2)));
        cols.add(1, tr("e3"), edit("e3", EditKind::Real, member(&C::e3)));
        // "&&" in the note is the markup for one ampersand, as in a menu text.
        auto* note = new QLabel(QString::fromLatin1(chemistry_text::kTaNote).replace(QStringLiteral("&&"), QStringLiteral("&")), body_);
        note->setObjectName(QStringLiteral("note"));
        // Plain text keeps the note from being read as rich text, so the ampersand is shown as it
        // stands.
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        auto* v = new QVBoxLayout(body_);
        v->addLayout(cols.layout());
        v->addSpacing(8);
        v->addWidget(note);
        fill();
    }

protected:
    void apply_rules() override {
        led1_->setEnabled(false);
        led2_->setEnabled(false);
    }

private:
    QComboBox* led1_;
    QComboBox* led2_;
};

class DicPage : public BoundPage<DicControls> {
public:
    DicPage(ChemistryPage& page, QWidget* parent) : BoundPage(page, parent) {
        using C = DicControls;
        auto* form = new QFormLayout;
        form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
        form->addRow(tr("Sensor Version"), combo("sensor_version", kSensorVersionEntries, member(&C::sensor_version)));
        auto* grid = new QGridLayout;
        grid->addWidget(new QLabel(tr("Inlet Type"), body_), 0, 1);
        grid->addWidget(new QLabel(tr("Intake State"), body_), 0, 2);
        grid->addWidget(new QLabel(tr("Measurement State"), body_), 0, 3);
        grid->addWidget(new QLabel(tr("CRM Value (%1mol/kg)").arg(kMicro), body_), 0, 4);
        for (int i = 0; i < 3; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            // This builds names such as "inlet_type_0" or "crm_value_2" for inlet i.
            auto name = [i](const char* stem) { return QStringLiteral("%1_%2").arg(QLatin1String(stem)).arg(i).toLatin1(); };
            grid->addWidget(new QLabel(tr("Inlet %1").arg(i + 1), body_), i + 1, 0);
            Inlet& in = inlets_[k];
            in.type = combo(name("inlet_type").constData(), kDicInletEntries,
                            [k](C& c) -> int& { return c.inlets[k].type; });
            in.intake = edit(name("intake_state").constData(), EditKind::Number,
                             [k](C& c) -> std::string& { return c.inlets[k].intake_state; });
            in.measurement = edit(name("measurement_state").constData(), EditKind::Number,
                                  [k](C& c) -> std::string& { return c.inlets[k].measurement_state; });
            in.crm = edit(name("crm_value").constData(), EditKind::Real,
                          [k](C& c) -> std::string& { return c.inlets[k].crm_value; });
            grid->addWidget(in.type, i + 1, 1);
            grid->addWidget(in.intake, i + 1, 2);
            grid->addWidget(in.measurement, i + 1, 3);
            grid->addWidget(in.crm, i + 1, 4);
            // Only the inlet type re-runs the rules. It decides which of that inlet's three edits
            // are enabled.
            on_change(in.type);
        }
        auto* v = new QVBoxLayout(body_);
        v->addLayout(form);
        v->addSpacing(8);
        v->addLayout(grid);
        fill();
    }

protected:
    void apply_rules() override {
        for (const Inlet& in : inlets_) {
            // Unlike the nutrient rules, each inlet's enabling is taken straight from its own
            // combo's current value.
            const DicInletEnabling e = dic_inlet_enabling(ui::combo_value(in.type));
            in.intake->setEnabled(e.intake_state);
            in.measurement->setEnabled(e.measurement_state);
            in.crm->setEnabled(e.crm_value);
        }
    }

private:
    struct Inlet {
        QComboBox* type;
        QLineEdit* intake;
        QLineEdit* measurement;
        QLineEdit* crm;
    };
    std::array<Inlet, 3> inlets_{};
};

class AmmoniaPage : public BoundPage<AmmoniaControls> {
public:
    AmmoniaPage(ChemistryPage& page, QWidget* parent) : BoundPage(page, parent) {
        auto* note = new QLabel(QString::fromLatin1(chemistry_text::kAmmoniaNote), body_);
        note->setObjectName(QStringLiteral("note"));
        auto* v = new QVBoxLayout(body_);
        v->addWidget(note);
        fill();
    }
};

// This picks the page widget class for the page's kind.
ChemistryPageWidget* make_page(ChemistryPage& page, QWidget* parent) {
    switch (page.kind()) {
        case ChemistryPageKind::Generic: return new GenericPage(page, parent);
        case ChemistryPageKind::Nutrient: return new NutrientPage(page, parent);
        case ChemistryPageKind::Ph: return new PhPage(page, parent);
        case ChemistryPageKind::Ta: return new TaPage(page, parent);
        case ChemistryPageKind::Dic: return new DicPage(page, parent);
        case ChemistryPageKind::Ammonia: return new AmmoniaPage(page, parent);
    }
    // Reached only for a value outside the listed kinds. Such a page shows the ammonia page.
    return new AmmoniaPage(page, parent);
}

}  // namespace

// ---- The dialog ----------------------------------------------------------------------------------

void ChemistryDialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link, ChemistryBuffers& buffers) {
    // When the session does not open, no dialog is shown. Any message goes through msgs with
    // parent as owner.
    ui::Messages msgs(parent);
    auto session = std::make_unique<ChemistrySession>(*link, buffers);
    if (!session->open(msgs)) return;
    // The dialog takes ownership of the session and keeps the link for its own lifetime.
    ChemistryDialog dialog(link, std::move(session), parent);
    ui::run_dialog(dialog);
}

ChemistryDialog::ChemistryDialog(std::shared_ptr<HidLink> link, std::unique_ptr<ChemistrySession> session,
                                 QWidget* parent)
    : QDialog(parent), link_(std::move(link)), session_(std::move(session)) {
    setWindowTitle(QString::fromLatin1(chemistry_text::kTitle));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    // Each tab holds an empty area; the one page lives in the selected tab's area.
    for (const ChemistryRow& row : kChemistryTable) {
        auto* area = new QWidget;
        auto* centred = new QGridLayout(area);
        centred->setContentsMargins(8, 8, 8, 8);
        tabs_->addTab(area, ui::qs(row.label));
    }
    // The tab is set before currentChanged is connected, so building the dialog does not call
    // change_tab.
    tabs_->setCurrentIndex(static_cast<int>(session_->tab()));
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(QStringLiteral("save_button"));
    save_->setDefault(true);
    auto* v = new QVBoxLayout(this);
    v->addWidget(tabs_);
    v->addWidget(save_, 0, Qt::AlignRight);

    connect(tabs_, &QTabWidget::currentChanged, this, &ChemistryDialog::change_tab);
    connect(save_, &QPushButton::clicked, this, &ChemistryDialog::save);
    show_page();
}

ChemistryDialog::~ChemistryDialog() = default;

void ChemistryDialog::show_page() {
    // The area is chosen by session_->tab(), not by the index a tab change passed in.
    QWidget* area = tabs_->widget(static_cast<int>(session_->tab()));
    page_ = make_page(session_->page(), area);
    // The cast holds because every area was given a QGridLayout in the constructor.
    static_cast<QGridLayout*>(area->layout())->addWidget(page_, 0, 0, Qt::AlignCenter);
    // clicked fires only on user action, so setChecked in update_enabling does not loop back into
    // select.
    connect(page_->selection_box(), &QCheckBox::clicked, this, &ChemistryDialog::select);
    page_->show();
    update_save();
}

void ChemistryDialog::change_tab(int tab) {
    // A tab widget with no current tab reports -1.
    if (tab < 0) return;
    // The old page is deleted before the session changes pages, because it is bound to the page
    // that is being left.
    delete page_;
    page_ = nullptr;
    ui::Messages msgs(this);
    session_->change_tab(static_cast<std::size_t>(tab), msgs);
    show_page();
}

void ChemistryDialog::select(bool selected) {
    // Selecting changes only the page's state. update_enabling then makes the box and body follow
    // it.
    session_->page().set_selected(selected);
    page_->update_enabling();
    update_save();
}

void ChemistryDialog::update_save() { save_->setEnabled(session_->save_enabled()); }

void ChemistryDialog::save() {
    // No page is shown while a tab change is building the next one.
    if (!page_) return;
    // The page must hold the controls' current values before the session saves it.
    page_->read();
    ui::Messages msgs(this);
    // After a successful save the controls are refilled, so they show what the page now holds.
    if (session_->save(msgs)) page_->fill();
    update_save();
}

}  // namespace rivulet::gui
