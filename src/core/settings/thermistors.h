#pragma once
// The three thermistor calibrations on the sensor.
#include "link/frame.h"
#include "link/hid_link.h"
#include "params/chemistry_params.h"

namespace rivulet {

inline constexpr int kThermistorCount = 3;

// GET_THERMISTOR_CAL for thermistor `index` (0..2).
CommandStatus get_thermistor_calibration(HidLink& link, uint8_t index, ThermistorCalibration& out);
// SET_THERMISTOR_CAL: the index, then the 18-byte record.
CommandStatus set_thermistor_calibration(HidLink& link, uint8_t index, const ThermistorCalibration& cal);

}  // namespace rivulet
