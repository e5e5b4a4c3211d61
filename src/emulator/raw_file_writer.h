#pragma once
// Raw output files of a virtual sensor's simulated runs, as a real sensor records them: the header
// of its chemistry, the column heading and one record line a second, so that the demo has files to
// open in the processing dialogs and tests have realistic fixtures.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "emulator/sim_clock.h"
#include "emulator/virtual_sensor.h"
#include "params/chemistry_params.h"

namespace rivulet {

struct RawFileSummary {
    uint32_t cycles = 0;   // measurement cycles completed
    uint64_t records = 0;  // record lines written
};

// Header lines: "%RIVULET.HEADER_START", the sensor name, the chemistry's keys as the sensor holds
// them, "%RIVULET.HEADER_END" and the "%Counter" column heading, each ended by LF. Nutrient and
// pH sensors only; nullopt (with `error`) for another chemistry or a sensor that does not answer.
std::optional<std::string> raw_file_header(VirtualSensor& sensor, std::string& error);

// The chemistry's key lines of that header for the parameter block the sensor holds (a 23-byte
// nutrient block is the older layout) and, for pH, its first two thermistor calibrations; nullopt
// for a chemistry without a raw file or a block too short for it.
std::optional<std::string> raw_file_header_keys(uint8_t chemistry, std::span<const uint8_t> params,
                                                const std::array<ThermistorCalibration, 2>& thermistors);

// One 20-field record line (without its line end): counter, state, the eight channels in volts,
// the sensor's temperature (degC) and supply (V), the two pump Hall readings, sensor time,
// platform salinity, temperature, oxygen, depth and platform time.
std::string raw_file_record_line(const RawRecord& r);
// The texts of its real fields: a channel's volts, and every other real (to a thousandth).
std::string raw_file_volts_text(uint16_t code);
std::string raw_file_real_text(double value);

// Starts `sensor`'s state table at its deployment start state, steps `clock` one second at a time
// and writes the header and the record of every second until the run has come back to the start
// state `cycles` times (or has ended in Idle), then stops the state machine. The sensor must run on
// `clock`. nullopt (with `error`) when the sensor cannot run or a cycle takes longer than a day.
std::optional<RawFileSummary> write_raw_file(VirtualSensor& sensor, ManualClock& clock, uint32_t cycles,
                                             std::ostream& out, std::string& error);

// The same for the demo's virtual nitrate or pH sensor ("virtual:nitrate", "virtual:ph"), with
// its clock starting at `start_time` (seconds since 1970).
std::optional<RawFileSummary> write_demo_raw_file(uint8_t chemistry, uint32_t cycles, int64_t start_time,
                                                  std::ostream& out, std::string& error);

}  // namespace rivulet
