#pragma once
// The chemistry parameter blocks held on the sensor (nutrient, pH, TA, DIC) and the thermistor
// calibration block. Default-constructed records hold the defaults of the configuration pages.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/record_layout.h"

namespace rivulet {

// The Generic chemistry's block: a linear scale and offset per channel.
struct GenericParams {
    static constexpr std::size_t kSize = 67;
    uint8_t reserved0 = 0;
    uint8_t sample_intake_state = 0;
    uint8_t sample_measurement_state = 0;
    std::array<float, 8> offset{};  // channels 0..7
    std::array<float, 8> scale{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

    static constexpr auto kFields = std::make_tuple(
        layout::field(&GenericParams::reserved0, 0), layout::field(&GenericParams::sample_intake_state, 1),
        layout::field(&GenericParams::sample_measurement_state, 2), layout::field(&GenericParams::offset, 3),
        layout::field(&GenericParams::scale, 35));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static GenericParams from_bytes(const uint8_t* p) { return layout::decode<GenericParams>(p); }
    bool operator==(const GenericParams&) const = default;
};

struct NutrientParams {
    static constexpr std::size_t kSize = 29;
    static constexpr std::size_t kLegacySize = 23;  // older firmware: bytes 0-22, byte 0 = 0

    uint8_t layout_version = 1;
    uint8_t sensor_version = 0;
    uint8_t output_channel = 0;  // 0 Medium, 1 Short, 2 Long, 254 Adaptive
    uint8_t sample_intake_state = 0;
    uint8_t sample_measurement_state = 0;
    uint8_t blank_measurement_state = 0;
    uint8_t standard1_measurement_state = 0;
    uint8_t standard2_measurement_state = 0;
    uint32_t standard1_nanomolar = 0;
    uint32_t standard2_nanomolar = 0;
    uint8_t standard_adjustment = 0;  // 0 Standard 1, 1 Standard 2, 2 Linear Fit
    uint8_t processing_trigger = 0;   // 0 Standard 1, 1 Standard 2, 2 Sample, 3 Blank
    uint8_t optical_correction = 0;
    uint8_t oc_sample_state = 0;
    uint8_t oc_blank_state = 0;
    uint8_t drift_correction = 0;      // legacy layout only
    uint8_t drift_monitor_channel = 0; // legacy layout only
    // Indexed by path: 0 Medium, 1 Short, 2 Long.
    std::array<uint8_t, 3> measurement_channel{0, 1, 2};
    std::array<uint8_t, 3> monitoring_channel{kNoMonitor, kNoMonitor, kNoMonitor};

    static constexpr uint8_t kNoMonitor = 255;
    static constexpr uint8_t kOutputAdaptive = 254;

    static constexpr auto kFields = std::make_tuple(
        layout::field(&NutrientParams::layout_version, 0), layout::field(&NutrientParams::sensor_version, 1),
        layout::field(&NutrientParams::output_channel, 2),
        layout::field(&NutrientParams::sample_intake_state, 3),
        layout::field(&NutrientParams::sample_measurement_state, 4),
        layout::field(&NutrientParams::blank_measurement_state, 5),
        layout::field(&NutrientParams::standard1_measurement_state, 6),
        layout::field(&NutrientParams::standard2_measurement_state, 7),
        layout::field(&NutrientParams::standard1_nanomolar, 8),
        layout::field(&NutrientParams::standard2_nanomolar, 12),
        layout::field(&NutrientParams::standard_adjustment, 16),
        layout::field(&NutrientParams::processing_trigger, 17),
        layout::field(&NutrientParams::optical_correction, 18),
        layout::field(&NutrientParams::oc_sample_state, 19),
        layout::field(&NutrientParams::oc_blank_state, 20),
        layout::field(&NutrientParams::drift_correction, 21),
        layout::field(&NutrientParams::drift_monitor_channel, 22),
        layout::field(&NutrientParams::measurement_channel, 23),
        layout::field(&NutrientParams::monitoring_channel, 26));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static NutrientParams from_bytes(const uint8_t* p) { return layout::decode<NutrientParams>(p); }
    // The 23-byte block older firmware takes: bytes 0-22 with byte 0 = 0.
    std::array<uint8_t, kLegacySize> to_legacy_bytes() const;
    // A 23-byte legacy block in the current layout: channels Medium 0, Short 1, Long 2, no
    // monitoring except the drift channel on the output path when drift correction was on.
    static NutrientParams from_legacy_bytes(const uint8_t* p);
    bool operator==(const NutrientParams&) const = default;
};

struct PhParams {
    static constexpr std::size_t kSize = 38;
    uint8_t layout_version = 1;
    uint8_t sensor_version = 0;
    uint8_t input_channel_434 = 0;
    uint8_t input_channel_578 = 1;
    uint8_t sample_intake_state = 0;
    uint8_t sample_measurement_state = 0;
    uint16_t blank_start_offset_s = 50;
    uint16_t blank_end_offset_s = 70;
    float absorbance_min_434 = 0.1f;
    float absorbance_max_578 = 0.6f;
    float dph_dt = -0.01582f;
    float r_adjust_scale = 1.0f;
    float r_adjust_offset = 0.0f;
    float t1_adjust_scale = 0.5f;
    float t2_adjust_scale = 0.5f;

    static constexpr auto kFields = std::make_tuple(
        layout::field(&PhParams::layout_version, 0), layout::field(&PhParams::sensor_version, 1),
        layout::field(&PhParams::input_channel_434, 2), layout::field(&PhParams::input_channel_578, 3),
        layout::field(&PhParams::sample_intake_state, 4),
        layout::field(&PhParams::sample_measurement_state, 5),
        layout::field(&PhParams::blank_start_offset_s, 6), layout::field(&PhParams::blank_end_offset_s, 8),
        layout::field(&PhParams::absorbance_min_434, 10), layout::field(&PhParams::absorbance_max_578, 14),
        layout::field(&PhParams::dph_dt, 18), layout::field(&PhParams::r_adjust_scale, 22),
        layout::field(&PhParams::r_adjust_offset, 26), layout::field(&PhParams::t1_adjust_scale, 30),
        layout::field(&PhParams::t2_adjust_scale, 34));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static PhParams from_bytes(const uint8_t* p) { return layout::decode<PhParams>(p); }
    bool operator==(const PhParams&) const = default;
};

struct TaParams {
    static constexpr std::size_t kSize = 39;
    uint8_t reserved0 = 0;
    uint8_t sensor_version = 0;
    uint8_t measurement_channel = 0;
    uint8_t monitoring_channel_led1 = 0;
    uint8_t monitoring_channel_led2 = 0;
    uint8_t sample_intake_state = 0;
    uint8_t blank_state_led1 = 0;
    uint8_t blank_state_led2 = 0;
    uint8_t sample_state_led1 = 0;
    uint8_t sample_state_led2 = 0;
    uint8_t processing_trigger = 0;  // 0 Blank (LED1), 1 Blank (LED2), 2 Sample (LED1), 3 Sample (LED2)
    float ct = 0;
    float reserved15 = 0;
    float acid_molarity = 0;
    float pka = 0;
    float e1 = 0;
    float e2 = 0;
    float e3 = 0;

    static constexpr auto kFields = std::make_tuple(
        layout::field(&TaParams::reserved0, 0), layout::field(&TaParams::sensor_version, 1),
        layout::field(&TaParams::measurement_channel, 2),
        layout::field(&TaParams::monitoring_channel_led1, 3),
        layout::field(&TaParams::monitoring_channel_led2, 4),
        layout::field(&TaParams::sample_intake_state, 5), layout::field(&TaParams::blank_state_led1, 6),
        layout::field(&TaParams::blank_state_led2, 7), layout::field(&TaParams::sample_state_led1, 8),
        layout::field(&TaParams::sample_state_led2, 9), layout::field(&TaParams::processing_trigger, 10),
        layout::field(&TaParams::ct, 11), layout::field(&TaParams::reserved15, 15),
        layout::field(&TaParams::acid_molarity, 19), layout::field(&TaParams::pka, 23),
        layout::field(&TaParams::e1, 27), layout::field(&TaParams::e2, 31), layout::field(&TaParams::e3, 35));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static TaParams from_bytes(const uint8_t* p) { return layout::decode<TaParams>(p); }
    bool operator==(const TaParams&) const = default;
};

enum DicInletType : uint8_t { kInletUnused = 0, kInletSample = 1, kInletCrm = 2 };

struct DicInlet {
    static constexpr std::size_t kSize = 7;
    uint8_t type = kInletUnused;
    uint8_t intake_state = 0;
    uint8_t measurement_state = 0;
    float crm_value = 0;  // umol/kg
    static constexpr auto kFields = std::make_tuple(
        layout::field(&DicInlet::type, 0), layout::field(&DicInlet::intake_state, 1),
        layout::field(&DicInlet::measurement_state, 2), layout::field(&DicInlet::crm_value, 3));
    bool operator==(const DicInlet&) const = default;
};

struct DicParams {
    static constexpr std::size_t kSize = 25;
    uint8_t reserved0 = 0;
    uint8_t sensor_version = 0;
    std::array<uint8_t, 2> reserved2{};
    std::array<DicInlet, 3> inlets{};

    static constexpr auto kFields =
        std::make_tuple(layout::field(&DicParams::reserved0, 0), layout::field(&DicParams::sensor_version, 1),
                        layout::field(&DicParams::reserved2, 2), layout::field(&DicParams::inlets, 4));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static DicParams from_bytes(const uint8_t* p) { return layout::decode<DicParams>(p); }
    bool operator==(const DicParams&) const = default;
};

// The Ammonia chemistry has no parameters yet: one word the program carries unchanged.
struct AmmoniaParams {
    static constexpr std::size_t kSize = 2;
    uint16_t word = 0;

    static constexpr auto kFields = std::make_tuple(layout::field(&AmmoniaParams::word, 0));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static AmmoniaParams from_bytes(const uint8_t* p) { return layout::decode<AmmoniaParams>(p); }
    bool operator==(const AmmoniaParams&) const = default;
};

struct ThermistorCalibration {
    static constexpr std::size_t kSize = 18;
    uint8_t reserved0 = 0;
    uint8_t input_channel = 0;
    float a = 0, b = 0, c = 0, d = 0;

    static constexpr auto kFields = std::make_tuple(
        layout::field(&ThermistorCalibration::reserved0, 0),
        layout::field(&ThermistorCalibration::input_channel, 1), layout::field(&ThermistorCalibration::a, 2),
        layout::field(&ThermistorCalibration::b, 6), layout::field(&ThermistorCalibration::c, 10),
        layout::field(&ThermistorCalibration::d, 14));

    // Degrees Celsius for the channel voltage: a V^3 + b V^2 + c V + d, in double precision.
    double temperature(double volts) const {
        return a * volts * volts * volts + b * volts * volts + c * volts + static_cast<double>(d);
    }

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static ThermistorCalibration from_bytes(const uint8_t* p) {
        return layout::decode<ThermistorCalibration>(p);
    }
    bool operator==(const ThermistorCalibration&) const = default;
};

// Dilution factor of the optical correction by nutrient type: Nitrate 1.5, Phosphate 3.0,
// Silicate 4.0, Nitrite 2.0, Iron 1.135, any other 1.0.
double optical_correction_dilution(uint8_t nutrient_type);

// "1:%.3f" of the optical correction dilution factor.
std::string dilution_text(uint8_t nutrient_type);
// A standard concentration as its edit shows it: "%.3f" uM of the stored nanomolar value, so that
// reading the text back (nanomolar_from_micromolar_text) gives the same value.
std::string standard_concentration_text(uint32_t nanomolar);

// Which nutrient controls are enabled for the standard adjustment (0 Standard 1, 1 Standard 2,
// 2 Linear Fit), the processing trigger (0 Standard 1, 1 Standard 2, 2 Sample, 3 Blank) and
// optical correction.
struct NutrientEnabling {
    bool standard1_state, standard2_state, standard1_concentration, standard2_concentration;
    bool optical_correction_fields;  // dilution and the two optical correction states
    bool operator==(const NutrientEnabling&) const = default;
};
NutrientEnabling nutrient_enabling(int standard_adjustment, int processing_trigger, bool optical_correction);
NutrientEnabling nutrient_enabling(const NutrientParams& p);

// Which DIC inlet controls are enabled for an inlet type.
struct DicInletEnabling {
    bool intake_state, measurement_state, crm_value;
    bool operator==(const DicInletEnabling&) const = default;
};
inline DicInletEnabling dic_inlet_enabling(int inlet_type) {
    return {inlet_type == kInletSample, inlet_type != kInletUnused, inlet_type == kInletCrm};
}

// A state number typed into a control: 255 and above are stored as 254.
uint8_t state_number_from_entry(uint64_t value);

// A real typed into a control (parse_float_entry: the whole text, a decimal comma read as a point);
// nullopt when the text is not one finite float.
std::optional<float> real_from_entry(std::string_view text);
// Why a real control's text cannot be read, naming the control by its caption: "%s is empty" (no
// text, or blanks only) or "%s is not a number: \"%s\"" with the text as typed; nullopt when it reads.
std::optional<std::string> real_entry_problem(std::string_view caption, std::string_view text);

// A concentration in micromolar, as text ("4.35"), in nanomolar: the decimal text is truncated
// exactly (4.35 gives 4350, 12.3456 gives 12345), not multiplied in binary floating point, which
// would give 4349. A decimal comma counts as the point ("20,5" gives 20500) when the text has no
// point. Negative values give 0 and values above 4294967.295 saturate. Like "%f", it reads the
// number at the start of the text and ignores the rest; nullopt when the text holds no number.
std::optional<uint32_t> nanomolar_from_micromolar_text(std::string_view text);

}  // namespace rivulet
