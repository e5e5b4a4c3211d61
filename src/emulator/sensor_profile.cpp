/*
 * Builds the preset sensor profiles: each variant starts from current() and overrides only the
 * fields that set it apart, and deployment_restarts supplies a ready restart log.
 */
#include "emulator/sensor_profile.h"

#include <iterator>

namespace rivulet {

SensorProfile SensorProfile::current(uint8_t chemistry) {
    static constexpr const char* kNames[] = {"Generic Sensor", "Nitrate Sensor", "Phosphate Sensor",
                                             "Silicate Sensor", "pH Sensor",      "Nitrite Sensor",
                                             "Iron Sensor",     "TA Sensor",      "DIC Sensor",
                                             "Ammonia Sensor"};
    SensorProfile p;
    p.chemistry = chemistry;
    // Chemistry codes index kNames directly, so a code of 10 or more gets the plain name "Sensor".
    p.name = chemistry < std::size(kNames) ? kNames[chemistry] : "Sensor";
    return p;
}

SensorProfile SensorProfile::older_firmware(uint8_t chemistry) {
    // Keeps the name and chemistry from current(); each field set below replaces a current
    // default.
    SensorProfile p = current(chemistry);
    p.firmware_version = "RIVULET_2_7_19";
    p.bootloader_version = 3;
    p.hardware_variant = 2;
    p.legacy_identity = true;
    p.legacy_nutrient_params = true;
    p.legacy_optics_test = true;
    p.pmt_commands = false;
    p.schedule_version = 2;
    return p;
}

SensorProfile SensorProfile::in_bootloader(uint8_t chemistry) {
    SensorProfile p = current(chemistry);
    p.start_program = kRunningBootloader;
    return p;
}

SensorProfile SensorProfile::low_supply(uint8_t chemistry) {
    SensorProfile p = current(chemistry);
    p.supply_mv = 9600;
    return p;
}

std::vector<PastRestart> SensorProfile::deployment_restarts() {
    // Entries run oldest first, in seconds before the sensor was made: the first is a power-on 38
    // × 86400 = 3283200 s ago, with the clock set 540 s later; the final 86400 is one day.
    constexpr uint32_t kDay = 86400;
    return {
        {kResetPowerOn, 38 * kDay, 124, true},
        {kResetRtcChanged, 38 * kDay - 540, 124, true},
        {kResetExternal, 37 * kDay, 123, true},  // the new firmware starts
        {kResetWatchdog, 16 * kDay + 7300, 118, false},
        {kResetPowerOn, 9 * kDay, 122, false},    // fresh batteries
        {kResetRtcChanged, 9 * kDay - 360, 122, true},
        {kResetWatchdog, 2 * kDay + 4100, 119, false},
        {kResetWatchdog, 86400, 119, false},
    };
}

}  // namespace rivulet
