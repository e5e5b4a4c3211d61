/*
 * Backs the chemistry settings dialog. It converts between the sensor's configuration and
 * parameter byte blocks and the text and combo-box values of one page per chemistry, and it runs
 * loading, tab changes and saving against the sensor. ChemistryBuffers keeps one parameter block
 * per page kind, which load_chemistry fills from the sensor and save_chemistry sends back. A
 * ChemistryPage holds the config, a zero-padded copy of its block and a variant of controls of its
 * kind; the show_ functions turn the block into control texts, and the read_ functions rebuild a
 * cleared block from them. ChemistrySession owns the current page and the sensor's configuration
 * in current_, and it saves only a page marked selected.
 */
#include "settings/chemistry_pages.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <type_traits>

#include "util/entry.h"
#include "util/format.h"

namespace rivulet {

// ---- The row buffers -----------------------------------------------------------------------------

ChemistryBuffers::ChemistryBuffers()
    : generic_(GenericParams{}.to_bytes()),
      nutrient_(NutrientParams{}.to_bytes()),
      ph_(PhParams{}.to_bytes()),
      ta_(TaParams{}.to_bytes()),
      dic_(DicParams{}.to_bytes()),
      ammonia_(AmmoniaParams{}.to_bytes()) {}

// All rows whose type is a nutrient share nutrient_, so loading one nutrient's block replaces what
// another nutrient row holds. at() throws std::out_of_range for a row past the table.
std::span<uint8_t> ChemistryBuffers::row(std::size_t row) {
    switch (chemistry_page_kind(kChemistryTable.at(row).type)) {
        case ChemistryPageKind::Generic: return generic_;
        case ChemistryPageKind::Nutrient: return nutrient_;
        case ChemistryPageKind::Ph: return ph_;
        case ChemistryPageKind::Ta: return ta_;
        case ChemistryPageKind::Dic: return dic_;
        case ChemistryPageKind::Ammonia: return ammonia_;
    }
    // This is reached only for a kind value outside the enumerators.
    return {};
}

std::span<const uint8_t> ChemistryBuffers::row(std::size_t row) const {
    // Reuses the non-const lookup; nothing is modified through it.
    return const_cast<ChemistryBuffers*>(this)->row(row);
}

ChemistryLoad load_chemistry(HidLink& link, ChemistryConfig& current, ChemistryBuffers& buffers) {
    ChemistryLoad r;
    r.status = get_chemistry_config(link, current);
    if (r.status != status::kOk) return r;
    const auto row = chemistry_row(current.chemistry_type);
    // A type not in the table is reported as status::kBadLength, the status that
    // ChemistrySession::open treats as an incompatible sensor, and r.tab keeps its default.
    if (!row) {
        r.status = status::kBadLength;
        return r;
    }
    r.tab = *row;
    // The request asks for the full length of the row's buffer.
    r.status = get_chemistry_params(link, current.chemistry_type, buffers.row(*row));
    return r;
}

CommandStatus save_chemistry(HidLink& link, const ChemistryConfig& current, std::size_t tab,
                             const ChemistryBuffers& buffers) {
    const CommandStatus st = set_chemistry_config(link, current);
    // Parameters are sent only after the configuration was accepted, so a rejected configuration
    // leaves the sensor's parameters untouched.
    if (st != status::kOk) return st;
    return set_chemistry_params(link, kChemistryTable.at(tab).type, buffers.row(tab));
}

// ---- Combo boxes ---------------------------------------------------------------------------------

const std::array<ChemistryComboEntry, 1> kSensorVersionEntries{{{0, "None"}}};
const std::array<ChemistryComboEntry, 8> kChannelEntries{
    {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"}, {7, "7"}}};
const std::array<ChemistryComboEntry, 9> kMonitorChannelEntries{{{NutrientParams::kNoMonitor, "None"},
                                                                 {0, "0"},
                                                                 {1, "1"},
                                                                 {2, "2"},
                                                                 {3, "3"},
                                                                 {4, "4"},
                                                                 {5, "5"},
                                                                 {6, "6"},
                                                                 {7, "7"}}};
const std::array<ChemistryComboEntry, 4> kNutrientOutputEntries{
    {{0, "Medium"}, {1, "Short"}, {2, "Long"}, {NutrientParams::kOutputAdaptive, "Adaptive"}}};
const std::array<ChemistryComboEntry, 3> kStandardAdjustmentEntries{
    {{0, "Standard 1"}, {1, "Standard 2"}, {2, "Linear Fit"}}};
const std::array<ChemistryComboEntry, 4> kNutrientTriggerEntries{
    {{0, "Standard 1"}, {1, "Standard 2"}, {2, "Sample"}, {3, "Blank"}}};
const std::array<ChemistryComboEntry, 2> kPhMultiplexerEntries{{{0, "None"}, {1, "pH"}}};
const std::array<ChemistryComboEntry, 3> kTaMultiplexerEntries{
    {{0, "None"}, {2, "TA (T on 567)"}, {3, "TA (T on 267)"}}};
const std::array<ChemistryComboEntry, 4> kTaTriggerEntries{
    {{0, "Blank (LED1)"}, {1, "Blank (LED2)"}, {2, "Sample (LED1)"}, {3, "Sample (LED2)"}}};
const std::array<ChemistryComboEntry, 3> kDicInletEntries{
    {{kInletUnused, "Unused"}, {kInletSample, "Sample"}, {kInletCrm, "CRM"}}};

// Maps a stored value to one the combo box can show: a value in the list stays, and any other
// becomes the first entry's value. With kChannelEntries, 9 becomes 0; with kMonitorChannelEntries,
// 9 becomes kNoMonitor. An empty list passes any value through.
int combo_shown_value(ChemistryComboList entries, int value) {
    if (entries.empty()) return value;
    for (const auto& e : entries)
        if (e.value == value) return value;
    return entries.front().value;
}

ChemistryPageKind chemistry_page_kind(uint8_t type) {
    switch (type) {
        case kChemPh: return ChemistryPageKind::Ph;
        case kChemTa: return ChemistryPageKind::Ta;
        case kChemDic: return ChemistryPageKind::Dic;
        case kChemAmmonia: return ChemistryPageKind::Ammonia;
        // The four named types are matched first. Every other type gets a nutrient page if
        // is_nutrient says so and a Generic page otherwise, so types outside the table also get a
        // page kind.
        default: return is_nutrient(type) ? ChemistryPageKind::Nutrient : ChemistryPageKind::Generic;
    }
}

// ---- Reading controls --------------------------------------------------------------------------

uint64_t unsigned_from_entry(std::string_view text) {
    // Whitespace is trimmed from both ends, and an empty or all-whitespace entry reads as 0.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return 0;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    uint64_t v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Too many digits give the largest value rather than 0, so callers that clamp turn them into
    // their upper bound.
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<uint64_t>::max();
    // Anything other than plain digits, such as "42x" or "-5", reads as 0.
    if (ec != std::errc() || p != text.data() + text.size()) return 0;
    return v;
}

uint32_t sample_interval_from_entry(std::string_view text) {
    // Keeps the interval between 100 and 1000 ms: "50" and an empty entry give 100, while "5000"
    // and an overflowing entry give 1000.
    return static_cast<uint32_t>(std::clamp<uint64_t>(unsigned_from_entry(text), 100, 1000));
}

float real_or_zero(std::string_view text) { return parse_float_entry(text).value_or(0.0f); }

uint32_t nanomolar_or_zero(std::string_view text) { return nanomolar_from_micromolar_text(text).value_or(0); }


namespace {

uint8_t state(std::string_view text) { return state_number_from_entry(unsigned_from_entry(text)); }
// The blank offsets of the pH page are 16-bit seconds: a larger entry is stored as the largest.
uint16_t word(std::string_view text) {
    return static_cast<uint16_t>(std::min<uint64_t>(unsigned_from_entry(text), std::numeric_limits<uint16_t>::max()));
}
// Keeps the low 8 bits of the combo value.
uint8_t combo_byte(int value) { return static_cast<uint8_t>(value); }
std::string number(unsigned v) { return format("%u", v); }
std::string fixed5(float v) { return format("%.5f", static_cast<double>(v)); }
std::string general(float v) { return format("%g", static_cast<double>(v)); }
int shown(ChemistryComboList entries, int value) { return combo_shown_value(entries, value); }

}  // namespace

// ---- Texts and enabling rules ------------------------------------------------------------------------

std::string chemistry_selection_caption(std::size_t row) {
    // at() throws for a row outside the table.
    const ChemistryRow& r = kChemistryTable.at(row);
    switch (chemistry_page_kind(r.type)) {
        case ChemistryPageKind::Ta: return "Configure Sensor For TA (Total Alkalinity)";
        case ChemistryPageKind::Dic: return "Configure Sensor For DIC (Dissolved Inorganic Carbon)";
        default: return "Configure Sensor For " + std::string(r.label);
    }
}

std::optional<std::string> ta_multiplexer_message(uint8_t multiplexer) {
    // Values 2 and 3 are the TA multiplexer entries that can still be loaded and shown but get
    // this notice; any other value gives none.
    const char* name = multiplexer == 2 ? "TA (T on 567)" : multiplexer == 3 ? "TA (T on 267)" : nullptr;
    if (!name) return std::nullopt;
    return format("MULTIPLEX type \"%s\" is no longer supported - please change it to type \"None\" and save the "
                  "change",
                  name);
}

// ---- One page ------------------------------------------------------------------------------------

ChemistryConfig default_page_config(std::size_t row) {
    ChemistryConfig c;  // start states and reserved bytes as a new sensor has them
    c.chemistry_type = kChemistryTable.at(row).type;
    // pH pages start at 100 ms with multiplexer 1; every other page starts at 1000 ms with
    // multiplexer 0.
    if (c.chemistry_type == kChemPh) {
        c.sample_interval_ms = 100;
        c.multiplexer = 1;
    } else {
        c.sample_interval_ms = 1000;
        c.multiplexer = 0;
    }
    return c;
}

namespace {

std::array<uint8_t, kMaxChemistryParams> default_params(ChemistryPageKind kind) {
    // The array is zero-filled to the longest block length, so bytes past the kind's own block
    // stay zero.
    std::array<uint8_t, kMaxChemistryParams> b{};
    auto put = [&](const auto& bytes) { std::copy(bytes.begin(), bytes.end(), b.begin()); };
    switch (kind) {
        case ChemistryPageKind::Generic: put(GenericParams{}.to_bytes()); break;
        case ChemistryPageKind::Nutrient: put(NutrientParams{}.to_bytes()); break;
        case ChemistryPageKind::Ph: put(PhParams{}.to_bytes()); break;
        case ChemistryPageKind::Ta: put(TaParams{}.to_bytes()); break;
        case ChemistryPageKind::Dic: put(DicParams{}.to_bytes()); break;
        case ChemistryPageKind::Ammonia: put(AmmoniaParams{}.to_bytes()); break;
    }
    return b;
}

ChemistryControls empty_controls(ChemistryPageKind kind) {
    switch (kind) {
        case ChemistryPageKind::Generic: return GenericControls{};
        case ChemistryPageKind::Nutrient: return NutrientControls{};
        case ChemistryPageKind::Ph: return PhControls{};
        case ChemistryPageKind::Ta: return TaControls{};
        case ChemistryPageKind::Dic: return DicControls{};
        case ChemistryPageKind::Ammonia: return AmmoniaControls{};
    }
    // This is reached only for a kind value outside the enumerators.
    return AmmoniaControls{};
}

// Controls -> block, each block cleared first (nutrient and pH with layout version 1).

GenericParams read_generic(const GenericControls& c) {
    GenericParams p;
    p.reserved0 = 0;
    p.sample_intake_state = state(c.sample_intake_state);
    p.sample_measurement_state = state(c.sample_measurement_state);
    // There are eight offset and scale pairs, and an entry that is not a number stores 0.
    for (std::size_t i = 0; i < 8; ++i) {
        p.offset[i] = real_or_zero(c.offset[i]);
        p.scale[i] = real_or_zero(c.scale[i]);
    }
    return p;
}

NutrientParams read_nutrient(const NutrientControls& c) {
    NutrientParams p;
    p.layout_version = 1;
    p.sensor_version = combo_byte(c.sensor_version);
    p.output_channel = combo_byte(c.output);
    p.sample_intake_state = state(c.sample_intake_state);
    p.sample_measurement_state = state(c.sample_measurement_state);
    p.blank_measurement_state = state(c.blank_measurement_state);
    p.standard1_measurement_state = state(c.standard1_state);
    p.standard2_measurement_state = state(c.standard2_state);
    p.standard1_nanomolar = nanomolar_or_zero(c.standard1_concentration);
    p.standard2_nanomolar = nanomolar_or_zero(c.standard2_concentration);
    p.standard_adjustment = combo_byte(c.standard_adjustment);
    p.processing_trigger = combo_byte(c.processing_trigger);
    // The check box is stored as 1 or 0.
    p.optical_correction = c.optical_correction ? 1 : 0;
    p.oc_sample_state = state(c.oc_sample_state);
    p.oc_blank_state = state(c.oc_blank_state);
    // Drift correction has no control, so it is always saved off with monitor channel 0.
    p.drift_correction = 0;
    p.drift_monitor_channel = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        p.measurement_channel[i] = combo_byte(c.measure[i]);
        p.monitoring_channel[i] = combo_byte(c.monitor[i]);
    }
    return p;
}

PhParams read_ph(const PhControls& c) {
    PhParams p;
    p.layout_version = 1;
    p.sensor_version = combo_byte(c.sensor_version);
    p.input_channel_434 = combo_byte(c.input_channel_434);
    p.input_channel_578 = combo_byte(c.input_channel_578);
    p.sample_intake_state = state(c.sample_intake_state);
    p.sample_measurement_state = state(c.sample_measurement_state);
    p.blank_start_offset_s = word(c.blank_start_offset);
    p.blank_end_offset_s = word(c.blank_end_offset);
    p.absorbance_min_434 = real_or_zero(c.absorbance_min_434);
    p.absorbance_max_578 = real_or_zero(c.absorbance_max_578);
    p.dph_dt = real_or_zero(c.dph_dt);
    p.r_adjust_scale = real_or_zero(c.r_adjust_scale);
    p.r_adjust_offset = real_or_zero(c.r_adjust_offset);
    p.t1_adjust_scale = real_or_zero(c.thermistor1_scale);
    p.t2_adjust_scale = real_or_zero(c.thermistor2_scale);
    return p;
}

TaParams read_ta(const TaControls& c) {
    TaParams p;  // all zero
    p.sensor_version = combo_byte(c.sensor_version);
    p.measurement_channel = combo_byte(c.measurement_channel);
    p.monitoring_channel_led1 = combo_byte(c.monitoring_channel_led1);
    p.monitoring_channel_led2 = combo_byte(c.monitoring_channel_led2);
    p.sample_intake_state = state(c.sample_intake_state);
    p.blank_state_led1 = state(c.blank_state_led1);
    p.blank_state_led2 = state(c.blank_state_led2);
    p.sample_state_led1 = state(c.sample_state_led1);
    p.sample_state_led2 = state(c.sample_state_led2);
    p.processing_trigger = combo_byte(c.processing_trigger);
    p.ct = real_or_zero(c.ct);
    p.acid_molarity = real_or_zero(c.acid_molarity);
    p.pka = real_or_zero(c.pka);
    p.e1 = real_or_zero(c.e1);
    p.e2 = real_or_zero(c.e2);
    p.e3 = real_or_zero(c.e3);
    return p;
}

DicParams read_dic(const DicControls& c) {
    DicParams p;  // all zero
    p.sensor_version = combo_byte(c.sensor_version);
    for (std::size_t i = 0; i < 3; ++i) {
        p.inlets[i].type = combo_byte(c.inlets[i].type);
        p.inlets[i].intake_state = state(c.inlets[i].intake_state);
        p.inlets[i].measurement_state = state(c.inlets[i].measurement_state);
        p.inlets[i].crm_value = real_or_zero(c.inlets[i].crm_value);
    }
    return p;
}

// Block -> controls.

void show_generic(const GenericParams& p, GenericControls& c) {
    c.sample_intake_state = number(p.sample_intake_state);
    c.sample_measurement_state = number(p.sample_measurement_state);
    for (std::size_t i = 0; i < 8; ++i) {
        c.offset[i] = fixed5(p.offset[i]);
        c.scale[i] = fixed5(p.scale[i]);
    }
}

void show_nutrient(const NutrientParams& p, NutrientControls& c) {
    c.sensor_version = shown(kSensorVersionEntries, p.sensor_version);
    c.output = shown(kNutrientOutputEntries, p.output_channel);
    c.sample_intake_state = number(p.sample_intake_state);
    c.sample_measurement_state = number(p.sample_measurement_state);
    c.blank_measurement_state = number(p.blank_measurement_state);
    c.standard1_state = number(p.standard1_measurement_state);
    c.standard2_state = number(p.standard2_measurement_state);
    c.standard1_concentration = standard_concentration_text(p.standard1_nanomolar);
    c.standard2_concentration = standard_concentration_text(p.standard2_nanomolar);
    c.standard_adjustment = shown(kStandardAdjustmentEntries, p.standard_adjustment);
    c.processing_trigger = shown(kNutrientTriggerEntries, p.processing_trigger);
    c.optical_correction = p.optical_correction != 0;
    c.oc_sample_state = number(p.oc_sample_state);
    c.oc_blank_state = number(p.oc_blank_state);
    for (std::size_t i = 0; i < 3; ++i) {
        c.measure[i] = shown(kChannelEntries, p.measurement_channel[i]);
        c.monitor[i] = shown(kMonitorChannelEntries, p.monitoring_channel[i]);
    }
}

void show_ph(const PhParams& p, PhControls& c) {
    c.sensor_version = shown(kSensorVersionEntries, p.sensor_version);
    c.input_channel_434 = shown(kChannelEntries, p.input_channel_434);
    c.input_channel_578 = shown(kChannelEntries, p.input_channel_578);
    c.sample_intake_state = number(p.sample_intake_state);
    c.sample_measurement_state = number(p.sample_measurement_state);
    c.blank_start_offset = number(p.blank_start_offset_s);
    c.blank_end_offset = number(p.blank_end_offset_s);
    c.absorbance_min_434 = fixed5(p.absorbance_min_434);
    c.absorbance_max_578 = fixed5(p.absorbance_max_578);
    c.dph_dt = fixed5(p.dph_dt);
    c.r_adjust_scale = fixed5(p.r_adjust_scale);
    c.r_adjust_offset = fixed5(p.r_adjust_offset);
    c.thermistor1_scale = fixed5(p.t1_adjust_scale);
    c.thermistor2_scale = fixed5(p.t2_adjust_scale);
}

void show_ta(const TaParams& p, TaControls& c) {
    c.sensor_version = shown(kSensorVersionEntries, p.sensor_version);
    c.measurement_channel = shown(kChannelEntries, p.measurement_channel);
    c.monitoring_channel_led1 = shown(kChannelEntries, p.monitoring_channel_led1);
    c.monitoring_channel_led2 = shown(kChannelEntries, p.monitoring_channel_led2);
    c.sample_intake_state = number(p.sample_intake_state);
    c.blank_state_led1 = number(p.blank_state_led1);
    c.blank_state_led2 = number(p.blank_state_led2);
    c.sample_state_led1 = number(p.sample_state_led1);
    c.sample_state_led2 = number(p.sample_state_led2);
    c.processing_trigger = shown(kTaTriggerEntries, p.processing_trigger);
    c.ct = general(p.ct);
    c.acid_molarity = general(p.acid_molarity);
    c.pka = general(p.pka);
    c.e1 = general(p.e1);
    c.e2 = general(p.e2);
    c.e3 = general(p.e3);
}

void show_dic(const DicParams& p, DicControls& c) {
    c.sensor_version = shown(kSensorVersionEntries, p.sensor_version);
    for (std::size_t i = 0; i < 3; ++i) {
        c.inlets[i].type = shown(kDicInletEntries, p.inlets[i].type);
        c.inlets[i].intake_state = number(p.inlets[i].intake_state);
        c.inlets[i].measurement_state = number(p.inlets[i].measurement_state);
        // The 0.001 nudges a float lying just under a half-hundredth upward before rounding to two
        // places. 2.005 is stored as about 2.0049999, which would show "2.00"; with the nudge it
        // shows "2.01".
        c.inlets[i].crm_value = format("%.2f", static_cast<double>(p.inlets[i].crm_value) + 0.001);
    }
}

}  // namespace

// params_ and controls_ are built from kind_, so kind_ must be initialised before them. The new
// page shows defaults until a load or reset call replaces them.
ChemistryPage::ChemistryPage(std::size_t row)
    : row_(row),
      kind_(chemistry_page_kind(kChemistryTable.at(row).type)),
      config_(default_page_config(row)),
      params_(default_params(kind_)),
      controls_(empty_controls(kind_)) {
    show_config();
    show_params();
}

void ChemistryPage::show_config() {
    // Only Generic and pH pages show a sample interval, and only pH and TA pages show a
    // multiplexer; other kinds have no such controls.
    if (auto* g = std::get_if<GenericControls>(&controls_)) g->sample_interval = number(config_.sample_interval_ms);
    if (auto* p = std::get_if<PhControls>(&controls_)) {
        p->sample_interval = number(config_.sample_interval_ms);
        p->multiplexer = shown(kPhMultiplexerEntries, config_.multiplexer);
    }
    if (auto* t = std::get_if<TaControls>(&controls_)) t->multiplexer = shown(kTaMultiplexerEntries, config_.multiplexer);
}

void ChemistryPage::show_params() {
    const uint8_t* b = params_.data();
    // Ammonia has no branch, so its controls are left as they are.
    std::visit(
        [b](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, GenericControls>) show_generic(GenericParams::from_bytes(b), c);
            if constexpr (std::is_same_v<C, NutrientControls>) show_nutrient(NutrientParams::from_bytes(b), c);
            if constexpr (std::is_same_v<C, PhControls>) show_ph(PhParams::from_bytes(b), c);
            if constexpr (std::is_same_v<C, TaControls>) show_ta(TaParams::from_bytes(b), c);
            if constexpr (std::is_same_v<C, DicControls>) show_dic(DicParams::from_bytes(b), c);
        },
        controls_);
}

void ChemistryPage::write_config(ChemistryConfig& out) {
    config_.chemistry_type = type();
    // Because it starts from 1000 ms and multiplexer 0, kinds without those controls always save
    // those values, and TA saves 1000 ms with its multiplexer taken from the combo box. The other
    // fields of config_ keep what load_config or reset_config put there.
    config_.sample_interval_ms = 1000;
    config_.multiplexer = 0;
    if (const auto* g = std::get_if<GenericControls>(&controls_))
        config_.sample_interval_ms = sample_interval_from_entry(g->sample_interval);
    if (const auto* p = std::get_if<PhControls>(&controls_)) {
        config_.sample_interval_ms = sample_interval_from_entry(p->sample_interval);
        config_.multiplexer = combo_byte(p->multiplexer);
    }
    if (const auto* t = std::get_if<TaControls>(&controls_)) config_.multiplexer = combo_byte(t->multiplexer);
    // config_ itself is updated as well as out.
    out = config_;
}

std::optional<std::string> ChemistryPage::load_config(const ChemistryConfig& config, bool selected) {
    config_ = config;
    selected_ = selected;
    show_config();
    // Only a TA page reports a notice, for a multiplexer value that is no longer supported.
    if (kind_ == ChemistryPageKind::Ta) return ta_multiplexer_message(config_.multiplexer);
    return std::nullopt;
}

void ChemistryPage::write_params(std::span<uint8_t> out) {
    auto put = [this](const auto& bytes) {
        // The whole buffer is cleared first, so a block shorter than kMaxChemistryParams leaves
        // zeros after it rather than bytes of an earlier block.
        params_.fill(0);
        std::copy(bytes.begin(), bytes.end(), params_.begin());
    };
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, GenericControls>) put(read_generic(c).to_bytes());
            if constexpr (std::is_same_v<C, NutrientControls>) put(read_nutrient(c).to_bytes());
            if constexpr (std::is_same_v<C, PhControls>) put(read_ph(c).to_bytes());
            if constexpr (std::is_same_v<C, TaControls>) put(read_ta(c).to_bytes());
            if constexpr (std::is_same_v<C, DicControls>) put(read_dic(c).to_bytes());
            // Ammonia has no controls: its word goes back as it was loaded.
        },
        controls_);
    // At most length() bytes go out; an empty span updates params_ only.
    if (!out.empty()) std::copy_n(params_.begin(), std::min(out.size(), length()), out.begin());
}

void ChemistryPage::load_params(std::span<const uint8_t> block) {
    // The buffer is cleared first, so a block shorter than length() is padded with zeros.
    params_.fill(0);
    std::copy_n(block.begin(), std::min(block.size(), length()), params_.begin());
    show_params();
}

void ChemistryPage::reset_config(ChemistryConfig* out, bool selected) {
    config_ = default_page_config(row_);
    selected_ = selected;
    show_config();
    // out may be null when the caller only wants the page reset.
    if (out) *out = config_;
}

void ChemistryPage::reset_params(std::span<uint8_t> out) {
    params_ = default_params(kind_);
    // An empty out resets the page without touching any buffer, which change_tab uses for a
    // chemistry the sensor does not run.
    if (!out.empty()) std::copy_n(params_.begin(), std::min(out.size(), length()), out.begin());
    show_params();
}

NutrientEnabling ChemistryPage::nutrient_rules() const {
    if (const auto* n = std::get_if<NutrientControls>(&controls_))
        return nutrient_enabling(n->standard_adjustment, n->processing_trigger, n->optical_correction);
    // A non-nutrient page gets a default-constructed enabling.
    return {};
}

// ---- The dialog -----------------------------------------------------------------------------------

ChemistrySession::ChemistrySession(HidLink& link, ChemistryBuffers& buffers)
    : link_(link), buffers_(buffers), page_(std::make_unique<ChemistryPage>(0)) {}

void ChemistrySession::load_page(UserMessages& ui) {
    // The page is loaded as selected, which makes save accept it.
    if (auto notice = page_->load_config(current_, true)) ui.show(chemistry_text::kTitle, *notice);
    // tab_ must already match current_'s chemistry for the buffer row to hold that page's block.
    page_->load_params(buffers_.row(tab_));
}

bool ChemistrySession::open(UserMessages& ui) {
    const ChemistryLoad r = load_chemistry(link_, current_, buffers_);
    // An incompatible sensor still opens the dialog, on the Generic page with defaults marked
    // selected. The defaults are also written into that row's buffer, so a save sends them.
    if (r.status == status::kBadLength) {
        ui.show(chemistry_text::kTitle, chemistry_text::kLoadFailedSeeCompatibility);
        tab_ = 0;
        page_ = std::make_unique<ChemistryPage>(tab_);
        page_->reset_config(nullptr, true);
        page_->reset_params(buffers_.row(tab_));
        return true;
    }
    if (r.status != status::kOk) {
        ui.show(chemistry_text::kTitle, chemistry_text::kLoadFailed);
        // Any other failure keeps the dialog closed.
        return false;
    }
    // Guards against a row past the table.
    tab_ = r.tab < kChemistryRows ? r.tab : 0;
    page_ = std::make_unique<ChemistryPage>(tab_);
    load_page(ui);
    return true;
}

void ChemistrySession::change_tab(std::size_t tab, UserMessages& ui) {
    tab_ = tab < kChemistryRows ? tab : 0;
    page_ = std::make_unique<ChemistryPage>(tab_);
    // Only the sensor's current chemistry is reloaded from the sensor, and that reload also
    // refreshes current_ and the buffer row.
    if (kChemistryTable[tab_].type == current_.chemistry_type) {
        const ChemistryLoad r = load_chemistry(link_, current_, buffers_);
        if (r.status == status::kOk && r.tab == tab_) {
            load_page(ui);
            return;
        }
        // The sensor was given another chemistry meanwhile: this one is not the sensor's.
        if (r.status != status::kOk) {
            ui.show(chemistry_text::kLoadCaption, chemistry_text::kLoadFailed);
            page_->reset_config(nullptr, true);
            page_->reset_params(buffers_.row(tab_));
            return;
        }
    }
    // This is reached when the tab is not the sensor's chemistry, or when the sensor now runs
    // another. The page shows defaults unselected, so save refuses it, and no buffer is changed.
    page_->reset_config(nullptr, false);
    page_->reset_params({});
}

bool ChemistrySession::save(UserMessages& ui) {
    // Only a page marked selected by a load or reset can be saved; an unselected page returns
    // false without sending anything.
    if (!page_->selected()) return false;
    page_->write_config(current_);
    // The controls are written into the shared buffer row before sending, so the buffer holds the
    // new block even when sending fails.
    page_->write_params(buffers_.row(tab_));
    if (save_chemistry(link_, current_, tab_, buffers_) != status::kOk) {
        ui.show(chemistry_text::kSaveCaption, chemistry_text::kSaveFailed);
        return false;
    }
    ui.show(chemistry_text::kSaveCaption, format(chemistry_text::kSaved, std::string(page_->label()).c_str()));
    // The page is reloaded from current_ and the buffer just sent, not from the sensor, so it
    // shows the values as they were converted for saving.
    load_page(ui);
    return true;
}

}  // namespace rivulet
