#pragma once
// What makes one virtual sensor differ from another: its identity, chemistry, hardware, and the
// behaviour of older firmware that the application still has to serve.
#include <cstdint>
#include <string>
#include <vector>

#include "link/identity.h"
#include "monitor/diagnostics.h"
#include "params/chemistry_config.h"

namespace rivulet {

// Below this supply the sensor refuses to run its state machine and has no live record.
inline constexpr int32_t kMinimumSupplyMv = 10500;

// A restart its log holds from before the virtual sensor was made.
struct PastRestart {
    uint16_t cause = kResetPowerOn;
    uint32_t seconds_ago = 0;
    uint16_t supply_tenths = 120;
    bool usb_connected = true;
};

struct SensorProfile {
    std::string name = "Nitrate Sensor";  // at most 20 characters
    uint16_t serial = 1001;
    uint16_t board_serial = 301;
    uint8_t driver_board_serial = 41;
    uint8_t chemistry = kChemNitrate;
    std::string firmware_version = "RIVULET_2_8_3";
    uint16_t device_type = 7310;
    uint8_t family_index = 2;  // device family of the legacy identity record (2: wet chemical sensor)
    uint8_t bootloader_version = 4;
    uint8_t start_program = kRunningFirmware;
    int32_t supply_mv = 12000;
    uint32_t hardware_variant = 6;  // 3 and 6: driver board with its own NVRAM fitted
    // The restart log it comes with, oldest first; its own power-up goes on top. A sensor that
    // has been in service: a power-up three days ago, a watchdog reset yesterday.
    std::vector<PastRestart> restart_history = {{kResetPowerOn, 3 * 86400, 121, true},
                                                {kResetWatchdog, 86400, 119, false}};

    // Older firmware.
    bool legacy_identity = false;         // 260, 261, 262 answered with 9; 256/257 serve the identity
    bool legacy_nutrient_params = false;  // nutrient parameters only in the 23-byte layout
    bool legacy_optics_test = false;      // 626 answered with 8; 370 starts the test
    bool pmt_commands = true;             // 374/375 known
    uint8_t schedule_version = 3;         // 2: minute intervals only as "every 30 minutes"

    // Current firmware running its application.
    static SensorProfile current(uint8_t chemistry);
    // Firmware "RIVULET_2_7_19": older identity commands, 23-byte nutrient parameters, the short
    // optics test, schedule format 2, no photomultiplier commands.
    static SensorProfile older_firmware(uint8_t chemistry);
    // Current firmware, but the sensor waits in its bootloader.
    static SensorProfile in_bootloader(uint8_t chemistry);
    // A supply too low to run the state machine.
    static SensorProfile low_supply(uint8_t chemistry);

    // The restarts of five weeks in service: commissioning on the bench (power-on, the clock set,
    // a firmware upgrade), watchdog resets at sea, a battery change with the clock set again.
    static std::vector<PastRestart> deployment_restarts();
};

}  // namespace rivulet
