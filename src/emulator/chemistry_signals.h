#pragma once
// Signal models shaped by the chemistry, so that the project's own processing of a virtual
// sensor's raw records gives the concentration the model was set to produce.
//
// Nutrient: each optical path sees Beer-Lambert absorbance, absorptivity x path length x
// concentration, over the clear-water level of its photodiode: none in the blank, the standard's
// concentration in a standard window, the sample's in the sample window. The ratio of sample to
// standard absorbance is the same on every path, so all three paths give the same result.
//
// pH: the sample measurement state starts with clear sample (the blank window), then a plug of
// indicator dye passes the cell. Its absorbances at 434 and 578 nm keep the ratio that gives the
// chosen pH at the temperature the thermistors read, corrected to the platform's temperature.
//
// Both models add a little deterministic noise (it follows the record counter) and keep no more
// state than the time spent in the current state: use one instance per sensor.
#include <array>
#include <cstdint>
#include <mutex>

#include "emulator/signal_model.h"
#include "params/chemistry_params.h"

namespace rivulet {

struct NutrientSignalSetup {
    // The sensor's parameters: which states are blank, standards and sample, which channels the
    // paths use, the standard concentrations, the adjustment and the trigger.
    NutrientParams params;
    double concentration_um = 12.5;  // the sample's concentration
    // Optical path lengths in cm, by path: Medium, Short, Long.
    std::array<double, 3> path_cm{1.5, 0.5, 3.0};
    double absorptivity = 0.01;  // absorbance per uM per cm of the coloured reaction product
    int noise_codes = 4;         // largest deviation of a record from its level, converter codes
};

class NutrientSignalModel : public SignalModel {
public:
    explicit NutrientSignalModel(NutrientSignalSetup setup);

    std::array<uint16_t, 8> channels(const SignalInputs& in) const override;
    // The set concentration on every path, which the sensor finds by processing its records.
    MeasurementResult result(uint8_t chemistry, uint32_t cycle) const override;

    const NutrientSignalSetup& setup() const { return setup_; }
    // How far processing of this model's records may land from the set concentration on any path:
    // the worst case of the noise and the converter's resolution on the blank, standard and sample
    // averages, with a margin. About 0.035 uM for the defaults.
    double tolerance_um() const;

private:
    // Absorbance a channel sees in a state; channels that no path measures see none.
    double absorbance(int channel, uint8_t state) const;

    NutrientSignalSetup setup_;
};

// How long the sensor has been in its current state, in records (seconds), judged from the
// records asked of the model in order: a new state number, a counter that went back (a restart)
// or a state that has used up its delay and went on to itself starts the count again.
class StateTimer {
public:
    uint32_t seconds(const SignalInputs& in);

private:
    std::mutex mutex_;
    bool seen_ = false;
    uint8_t state_ = 0;
    uint32_t entered_ = 0;
    uint32_t last_ = 0;
};

struct PhSignalSetup {
    PhParams params;  // channels, intake and measurement states, blank offsets, targets, corrections
    std::array<ThermistorCalibration, 2> thermistors{};
    float platform_salinity = 35.0f;
    float platform_temperature = 12.5f;
    float platform_oxygen = 6.2f;
    double ph = 8.05;                // at the platform's temperature
    double cell_temperature = 14.8;  // what each thermistor reads, degC
    // The dye reaches the cell this long after the blank window ends, and its absorbance peaks
    // dye_rise_s later; the plug's tail then decays over a few times dye_rise_s.
    uint32_t dye_delay_s = 10;
    double dye_rise_s = 15;
    int noise_codes = 4;
};

// Records are one second apart: the records of the sample measurement state are the sample
// indices of processing when the file's sample interval is 1000 ms.
class PhSignalModel : public SignalModel {
public:
    explicit PhSignalModel(PhSignalSetup setup);

    std::array<uint16_t, 8> channels(const SignalInputs& in) const override;
    // The set pH, with the platform's oxygen, the ratio and the thermistor temperature, which the
    // sensor finds by processing its records.
    MeasurementResult result(uint8_t chemistry, uint32_t cycle) const override;

    const PhSignalSetup& setup() const { return setup_; }
    // The absorbance ratio (578 over 434 nm) the dye shows, before the sensor's R adjustment.
    double ratio() const { return ratio_; }
    // The temperature processing derives from the thermistor channels.
    double sensed_temperature() const { return sensed_temperature_; }
    // The sample measurement state must last at least this long for the regression window to
    // pass through both targets.
    uint32_t measurement_seconds_needed() const;

    // How far processing of this model's records may land from the set pH (the noise moves the
    // fitted ratio by a few parts in 10^4, about 10^-4 in pH).
    static constexpr double kTolerance = 0.002;

private:
    // Absorbance at 434 nm of the dye in the cell, by seconds since entering the sample measurement state.
    double absorbance_434(uint32_t seconds_in_state) const;

    PhSignalSetup setup_;
    mutable StateTimer timer_;
    std::array<uint16_t, 2> thermistor_codes_{};
    double sensed_temperature_ = 0;
    double ratio_ = 0;
    double peak_434_ = 0;  // absorbance at 434 nm at the top of the dye plug
};

// The models of the virtual sensors as they leave the factory: their default parameters,
// thermistor calibrations and platform values, nitrate at 12.5 uM and pH 8.05. The other nutrients
// have concentrations of coastal water and the absorptivity of their colour reactions.
NutrientSignalSetup default_nutrient_signal_setup(uint8_t nutrient_type);
NutrientSignalSetup default_nitrate_signal_setup();
PhSignalSetup default_ph_signal_setup();

}  // namespace rivulet
