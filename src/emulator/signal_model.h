#pragma once
// Where the sensor's signals come from: the eight converter codes of each raw record and the
// result of each completed measurement. Everything chemistry-shaped about the virtual sensor's
// output lives behind this one class, so a model whose signals make the project's processing give
// known concentrations can replace the default without touching the sensor.
#include <array>
#include <cstdint>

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
};

class SignalModel {
public:
    virtual ~SignalModel() = default;
    // Each lit state has its own level per channel with a little deterministic noise; unlit
    // photodiodes read a dark level.
    virtual std::array<uint16_t, 8> channels(const SignalInputs& in) const;
    // The result of measurement cycle `cycle`: a nominal value for the chemistry, varying slightly.
    virtual MeasurementResult result(uint8_t chemistry, uint32_t cycle) const;
};

}  // namespace rivulet
