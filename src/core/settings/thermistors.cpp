#include "settings/thermistors.h"

#include "link/catalogue.h"
#include "link/command.h"

namespace rivulet {

CommandStatus get_thermistor_calibration(HidLink& link, uint8_t index, ThermistorCalibration& out) {
    std::array<uint8_t, ThermistorCalibration::kSize> reply{};
    const CommandStatus st = command_exchange(link, GET_THERMISTOR_CAL, {&index, 1}, reply);
    if (st == status::kOk) out = ThermistorCalibration::from_bytes(reply.data());
    return st;
}

}  // namespace rivulet
