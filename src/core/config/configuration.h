#pragma once
// A sensor's whole writable configuration as one record, kept as a JSON file: read block by block
// from a sensor, compared with another, checked before it is loaded into a sensor, and written
// back block by block. The identity lines (device type, firmware version, name and serial number)
// are read and stored but never written, and neither are the factory blocks.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/frame.h"
#include "link/hid_link.h"
#include "params/chemistry_config.h"
#include "params/chemistry_params.h"
#include "settings/clock_schedule.h"
#include "settings/optics_pump.h"
#include "settings/platform.h"
#include "settings/serial.h"
#include "statemachine/state_record.h"
#include "statemachine/transfer.h"

namespace rivulet {

// The blocks, in the order they are written. The state machine goes first: a sensor that is
// running refuses it, and then nothing at all has changed.
enum class ConfigBlock : uint8_t {
    StateMachine,
    Chemistry,  // type, sample interval, multiplexer and the seven start states
    ChemistryParams,
    Optics,
    Pmt,
    Conductivity,
    Pump,
    Rs232,
    Rs485,
    Platform,
    Thermistor0,
    Thermistor1,
    Thermistor2,
    Schedule,
};
inline constexpr std::size_t kConfigBlockCount = 14;
extern const std::array<ConfigBlock, kConfigBlockCount> kConfigBlocks;
// The block's key in the file ("pump") and its title in texts ("Pump").
std::string_view config_block_key(ConfigBlock b);
std::string_view config_block_title(ConfigBlock b);
std::optional<ConfigBlock> config_block_from_key(std::string_view key);

using ChemistryParamsBlock = std::variant<GenericParams, NutrientParams, PhParams, TaParams, DicParams, AmmoniaParams>;
// The record a chemistry type's parameter block is; nullopt for a type not in the chemistry table.
std::optional<ChemistryParamsBlock> default_chemistry_params(uint8_t chemistry_type);

// A block or identity line that could not be read, and why ("status=14").
struct UnreadItem {
    std::string key;  // a block's key, or "device_info", "identity", "firmware_version"
    std::string reason;
    bool operator==(const UnreadItem&) const = default;
};

struct SensorConfiguration {
    static constexpr int kFormatVersion = 1;

    // Read from the sensor, never written. Absent when they could not be read.
    std::optional<uint16_t> device_type;
    std::optional<std::string> firmware_version;
    std::optional<std::string> sensor_name;
    std::optional<uint16_t> serial_number;

    // Absent: not read, or (PMT, conductivity) not on this sensor.
    std::optional<ChemistryConfig> chemistry;
    std::optional<ChemistryParamsBlock> chemistry_params;  // the alternative of the chemistry's type
    std::optional<OpticsDefaults> optics;
    std::optional<PmtDefaults> pmt;                    // sensors that know the PMT commands
    std::optional<ConductivityDefaults> conductivity;  // DIC sensors
    std::optional<PumpDefaults> pump;
    std::optional<Rs232Config> rs232;
    std::optional<Rs485Config> rs485;
    std::optional<PlatformDefaults> platform;
    std::array<std::optional<ThermistorCalibration>, 3> thermistors;
    std::optional<MeasurementSchedule> schedule;
    std::optional<std::vector<StateRecord>> state_machine;  // states 0..count-1 as the sensor holds them

    std::vector<UnreadItem> unread;

    bool has(ConfigBlock b) const;
    bool operator==(const SensorConfiguration&) const = default;
};

// Progress of a read or a write: blocks done of all blocks, and what is being done ("Pump",
// "State Machine: State 3 of 40").
struct ConfigurationProgress {
    int done = 0;
    int total = 0;
    std::string text;
};
struct ConfigurationTransferOptions {
    std::function<void(const ConfigurationProgress&)> progress;
    std::stop_token stop;  // checked between blocks and between states
    // For a write: blocks that equal this configuration's are not written (reported unchanged).
    const SensorConfiguration* current = nullptr;
};

// Every block, one after another; a block that fails is recorded in `unread` and the read goes on.
// A PMT block answered with 8 (command not known) is not on the sensor and is no failure.
SensorConfiguration read_sensor_configuration(HidLink& link, const ConfigurationTransferOptions& options = {});

// ---- Files

// The JSON text: a format marker and version, the identity lines, the unread items and every block
// as named fields (null when absent). Floats are written so that they read back to the same bits;
// values that are not finite are written as "inf", "-inf" or "nan:0x7FC00000" (with the bits).
std::string configuration_to_json(const SensorConfiguration& config);

struct ConfigurationParse {
    std::optional<SensorConfiguration> config;
    std::string error;  // set when config is absent
};
// Malformed JSON, another format, a missing block or field, an unknown field or a value out of its
// field's range give an error naming where.
ConfigurationParse configuration_from_json(std::string_view text);

// Written whole or not at all: the text goes to a file beside `path` that then replaces it.
// nullopt on success, else why not.
std::optional<std::string> write_configuration_file(const std::string& path, const SensorConfiguration& config);
ConfigurationParse read_configuration_file(const std::string& path);

// "<sensor name>_<serial>.json", with characters a file name cannot hold replaced by "_".
std::string configuration_file_name(const SensorConfiguration& config);

// ---- Loading into a sensor

// Why a file may not be loaded into the sensor read as `sensor`: another device type or another
// chemistry type, or either one unknown. nullopt when it may.
std::optional<std::string> configuration_load_refusal(const SensorConfiguration& sensor,
                                                      const SensorConfiguration& file);

// True when both hold the block and their values are equal (a schedule's format byte is the
// firmware's own and does not count).
bool config_block_equal(const SensorConfiguration& a, const SensorConfiguration& b, ConfigBlock block);

// One line per difference that loading `file` into the sensor read as `current` would make:
// "Pump / step_period_us: 2000 -> 2500", "Optics / led_current_ua[2]: 10000 -> 12000",
// "State Machine / State 3 / delay_s: 10 -> 20", "State Machine / number of states: 5 -> 7",
// "Pump: not read from the sensor (status=14); the file's block will be written". Blocks the file
// does not hold change nothing and are not listed; nor are the identity lines.
std::vector<std::string> configuration_difference(const SensorConfiguration& current,
                                                  const SensorConfiguration& file);

enum class BlockWriteOutcome {
    Written,
    Unchanged,    // equal to the sensor's, not written
    NotInFile,    // the file does not hold it
    NotOnSensor,  // the sensor does not know the block (PMT answered 8)
    NotWritable,  // an empty state machine: a table cannot be emptied by writing states
    Failed,
    NotReached,  // after a failure or a stop
};
struct BlockWrite {
    ConfigBlock block;
    BlockWriteOutcome outcome;
    CommandStatus status = status::kOk;  // of a failed write
    // A failed write whose exchange failed on the link (status 14): its answer was lost, so the
    // sensor may have taken the block (for the state machine: one more state than were written).
    bool unconfirmed = false;
};
struct ConfigurationWrite {
    std::vector<BlockWrite> blocks;  // every block, in write order
    std::optional<SensorTableWrite> state_table;  // when the state machine was written or tried
    bool stopped = false;

    bool ok() const;
    std::vector<ConfigBlock> written() const;
    // Blocks meant to be written that were not: the failed one (unless it is unconfirmed) and those
    // after it.
    std::vector<ConfigBlock> not_written() const;
    // The failed block when its answer was lost: the sensor may or may not hold it.
    std::optional<ConfigBlock> maybe_written() const;
    // What the user is told: what was written and, after a failure or a stop, where it stopped
    // and what was not written.
    std::string report() const;
};

// Writes the blocks the configuration holds, one after another (never identity or factory
// blocks), stopping at the first failure. The state machine goes through write_sensor_table,
// which tells how many of its states were written. The schedule is written with the sensor's own
// format byte (read first, unless `options.current` has it).
ConfigurationWrite write_sensor_configuration(HidLink& link, const SensorConfiguration& config,
                                              const ConfigurationTransferOptions& options = {});

}  // namespace rivulet
