#include "settings/thermistors.h"

#include <algorithm>

#include "link/catalogue.h"
#include "link/command.h"

namespace rivulet {

CommandStatus get_thermistor_calibration(HidLink& link, uint8_t index, ThermistorCalibration& out) {
    return command_get(link, GET_THERMISTOR_CAL, out, {&index, 1});
}

CommandStatus set_thermistor_calibration(HidLink& link, uint8_t index, const ThermistorCalibration& cal) {
    std::array<uint8_t, 1 + ThermistorCalibration::kSize> request{index};
    const auto bytes = cal.to_bytes();
    std::copy(bytes.begin(), bytes.end(), request.begin() + 1);
    return command_exchange(link, SET_THERMISTOR_CAL, request);
}

}  // namespace rivulet
