#pragma once
// Where the sensor's signals come from: the eight converter codes of each raw record and, for a
// sensor that does not process its records on board, the result of each completed measurement.
// Everything chemistry-shaped about the virtual sensor's output lives behind this one class, so a
// model whose signals make the project's processing give known concentrations can replace the
// default without touching the sensor.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "statemachine/state_record.h"

namespace rivulet {

struct SignalInputs {
    uint8_t chemistry = 0;
    uint8_t state = 0;
    const StateRecord* record = nullptr;  // the state being run; nullptr while the sensor is idle
    bool optics_test = false;             // a manual optics test lights the LEDs
    uint32_t counter = 0;                 // record counter: the noise follows it
};

struct MeasurementResult {
    double value = 0;
    float p1 = 0, p2 = 0, p3 = 0;  // per chemistry: channel results, or the pH/TA/DIC side values
    // The sensor finds its results itself, by processing its raw records on board as a file of
    // them would be processed; the numbers here are then only what that is expected to give. A
    // model that pins its results (a test's) leaves it unset.
    bool from_raw_records = false;
};

// Whether the photodiodes see light: a manual optics test, or a running state with photodiode
// power and an LED on.
bool lights_on(const SignalInputs& in);
// A deterministic deviation in [-amplitude, amplitude] for one channel of one record.
int signal_noise(uint32_t counter, int channel, uint8_t state, int amplitude);

class SignalModel {
public:
    SignalModel();
    virtual ~SignalModel();
    SignalModel(const SignalModel&) = delete;
    SignalModel& operator=(const SignalModel&) = delete;

    // Nutrient and pH sensors get the chemistry-shaped signals of a sensor with its factory
    // parameters (chemistry_signals.h). Any other chemistry: each lit state has its own level per
    // channel with a little deterministic noise; unlit photodiodes read a dark level.
    virtual std::array<uint16_t, 8> channels(const SignalInputs& in) const;
    // The result of measurement cycle `cycle`: nutrient and pH sensors process their raw records
    // (from_raw_records); the others report a nominal value for the chemistry, varying slightly.
    virtual MeasurementResult result(uint8_t chemistry, uint32_t cycle) const;

protected:
    static std::array<uint16_t, 8> generic_channels(const SignalInputs& in);
    static MeasurementResult generic_result(uint8_t chemistry, uint32_t cycle);

private:
    // The shaped model for a chemistry, made the first time it is needed (a sensor's chemistry
    // can be changed); nullptr for a chemistry without one. The pH shape follows the seconds the
    // sensor spends in each state, so a model serves one sensor.
    const SignalModel* shaped(uint8_t chemistry) const;

    mutable std::mutex mutex_;
    mutable std::map<uint8_t, std::unique_ptr<SignalModel>> shaped_;
};

}  // namespace rivulet
