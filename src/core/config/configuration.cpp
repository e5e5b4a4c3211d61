/*
 * Reads a sensor's configuration over the HID link into a SensorConfiguration, checks a file's
 * configuration against a sensor, and writes a configuration back, reporting what happened. The
 * kBlockNames table fixes each block's order, file key and title, and kConfigBlocks takes its
 * order from that table. Both transfers walk kConfigBlocks in that order. A read records each
 * failure in `unread` and goes on, so Chemistry must be read before the blocks that depend on its
 * type. A write first sorts every block into an outcome, then writes the ones still NotReached,
 * and stops at the first failure or stop; ConfigurationWrite's accessors and report() summarise
 * that outcome list.
 */
#include "config/configuration.h"

#include <algorithm>

#include "link/identity.h"
#include "settings/chemistry.h"
#include "settings/thermistors.h"
#include "util/format.h"

namespace rivulet {

namespace {

// One row per block. Rows must follow the enum's order, because names_of indexes the table by the
// enum value.
struct BlockNames {
    ConfigBlock block;
    std::string_view key;
    std::string_view title;
};
// Row i must hold the block whose value is i: Pump is 6, so its row is the seventh. Moving a row
// gives wrong keys and titles and changes the order of both transfers.
constexpr std::array<BlockNames, kConfigBlockCount> kBlockNames{{
    {ConfigBlock::StateMachine, "state_machine", "State Machine"},
    {ConfigBlock::Chemistry, "chemistry", "Chemistry"},
    {ConfigBlock::ChemistryParams, "chemistry_params", "Chemistry Parameters"},
    {ConfigBlock::Optics, "optics", "Optics"},
    {ConfigBlock::Pmt, "pmt", "PMT"},
    {ConfigBlock::Conductivity, "conductivity", "Conductivity"},
    {ConfigBlock::Pump, "pump", "Pump"},
    {ConfigBlock::Rs232, "rs232", "RS232"},
    {ConfigBlock::Rs485, "rs485", "RS485"},
    {ConfigBlock::Platform, "platform", "Platform"},
    {ConfigBlock::Thermistor0, "thermistor_0", "Thermistor 0"},
    {ConfigBlock::Thermistor1, "thermistor_1", "Thermistor 1"},
    {ConfigBlock::Thermistor2, "thermistor_2", "Thermistor 2"},
    {ConfigBlock::Schedule, "schedule", "Schedule"},
}};

// Direct lookup by enum value: names_of(ConfigBlock::Rs232) reads row 7.
const BlockNames& names_of(ConfigBlock b) { return kBlockNames[static_cast<std::size_t>(b)]; }

// Gives the reason text recorded for a non-OK status, for example "status=14".
std::string status_reason(CommandStatus st) { return format("status=%d", st); }

// The thermistor number of a thermistor block: Thermistor0 gives 0 and Thermistor2 gives 2.
// Callers pass only the three thermistor blocks.
int thermistor_index(ConfigBlock b) { return static_cast<int>(b) - static_cast<int>(ConfigBlock::Thermistor0); }

// Uses the chemistry table's label when chemistry_row finds the type, else "unknown (N)", so a
// refusal can still name a type the table lacks.
std::string chemistry_label(uint8_t type) {
    const auto row = chemistry_row(type);
    return row ? std::string(kChemistryTable[*row].label) : format("unknown (%u)", type);
}

// Joins titles with ", ": {Pump, Rs232} gives "Pump, RS232", and an empty list gives "".
std::string join_titles(const std::vector<ConfigBlock>& blocks) {
    std::string s;
    for (ConfigBlock b : blocks) {
        if (!s.empty()) s += ", ";
        s += config_block_title(b);
    }
    return s;
}

}  // namespace

// Built once from the table, so every loop over kConfigBlocks visits the blocks in table order,
// which is the write order.
const std::array<ConfigBlock, kConfigBlockCount> kConfigBlocks = [] {
    std::array<ConfigBlock, kConfigBlockCount> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = kBlockNames[i].block;
    return a;
}();

std::string_view config_block_key(ConfigBlock b) { return names_of(b).key; }
std::string_view config_block_title(ConfigBlock b) { return names_of(b).title; }

// Exact, case-sensitive match over all 14 keys; a key that is not in the table gives nullopt.
std::optional<ConfigBlock> config_block_from_key(std::string_view key) {
    for (const auto& n : kBlockNames)
        if (n.key == key) return n.block;
    return std::nullopt;
}

// Nutrient types are tested before the switch. Any other unmatched type gives nullopt, and
// params_from_bytes then yields no block.
std::optional<ChemistryParamsBlock> default_chemistry_params(uint8_t type) {
    if (is_nutrient(type)) return NutrientParams{};
    switch (type) {
        case kChemGeneric: return GenericParams{};
        case kChemPh: return PhParams{};
        case kChemTa: return TaParams{};
        case kChemDic: return DicParams{};
        case kChemAmmonia: return AmmoniaParams{};
        default: return std::nullopt;
    }
}

// The switch names every enumerator, so the final false is reached only for a value outside the
// enum.
bool SensorConfiguration::has(ConfigBlock b) const {
    switch (b) {
        case ConfigBlock::StateMachine: return state_machine.has_value();
        case ConfigBlock::Chemistry: return chemistry.has_value();
        case ConfigBlock::ChemistryParams: return chemistry_params.has_value();
        case ConfigBlock::Optics: return optics.has_value();
        case ConfigBlock::Pmt: return pmt.has_value();
        case ConfigBlock::Conductivity: return conductivity.has_value();
        case ConfigBlock::Pump: return pump.has_value();
        case ConfigBlock::Rs232: return rs232.has_value();
        case ConfigBlock::Rs485: return rs485.has_value();
        case ConfigBlock::Platform: return platform.has_value();
        case ConfigBlock::Thermistor0:
        case ConfigBlock::Thermistor1:
        case ConfigBlock::Thermistor2: return thermistors[static_cast<std::size_t>(thermistor_index(b))].has_value();
        case ConfigBlock::Schedule: return schedule.has_value();
    }
    return false;
}

// ---- Reading ---------------------------------------------------------------------------------

namespace {

// Reads one record with `get` into `slot`, recording a failure under `key`.
template <class Record, class Get>
void read_block(SensorConfiguration& c, std::optional<Record>& slot, ConfigBlock b, Get get) {
    // The slot is assigned only on kOk. A failed get leaves it as it was and adds an unread entry
    // under the block's file key.
    Record r;
    const CommandStatus st = get(r);
    if (st == status::kOk)
        slot = r;
    else
        c.unread.push_back({std::string(config_block_key(b)), status_reason(st)});
}

// Starts from the default record of the type's alternative, then overwrites it from the bytes. The
// caller sizes `bytes` to the table's params_length for that type.
std::optional<ChemistryParamsBlock> params_from_bytes(uint8_t type, const uint8_t* bytes) {
    auto block = default_chemistry_params(type);
    if (!block) return std::nullopt;
    std::visit([&](auto& r) { r = std::decay_t<decltype(r)>::from_bytes(bytes); }, *block);
    return block;
}

// Serialises whichever alternative the variant holds, giving the byte form that
// set_chemistry_params sends.
std::vector<uint8_t> params_to_bytes(const ChemistryParamsBlock& block) {
    return std::visit(
        [](const auto& r) {
            const auto b = r.to_bytes();
            return std::vector<uint8_t>(b.begin(), b.end());
        },
        block);
}

}  // namespace

// `total` is the block count plus one for the identity step (15). `done` counts the finished
// steps, and each progress call reports it before its step runs.
SensorConfiguration read_sensor_configuration(HidLink& link, const ConfigurationTransferOptions& options) {
    SensorConfiguration c;
    const int total = static_cast<int>(kConfigBlockCount) + 1;
    int done = 0;
    const auto step = [&](std::string text) {
        if (options.progress) options.progress({done, total, std::move(text)});
    };

    // The three identity exchanges do not depend on one another: a failure is noted in `unread`
    // and the next is still tried.
    step("Identity");
    DeviceInfo info;
    if (const CommandStatus st = get_device_info(link, info); st == status::kOk)
        c.device_type = info.device_type;
    else
        c.unread.push_back({"device_info", status_reason(st)});
    IdentityRecord id;
    if (const CommandStatus st = get_identity(link, id); st == status::kOk) {
        c.sensor_name = id.name_text();
        c.serial_number = id.sensor_serial;
    } else {
        c.unread.push_back({"identity", status_reason(st)});
    }
    FirmwareVersion version;
    if (const CommandStatus st = get_firmware_version(link, version); st == status::kOk)
        c.firmware_version = version.text();
    else
        c.unread.push_back({"firmware_version", status_reason(st)});
    // All three identity exchanges together count as one step.
    ++done;

    for (ConfigBlock b : kConfigBlocks) {
        // Checked before each block. On a stop, the partial configuration is returned without a
        // "Done" step and without unread entries for the blocks not reached.
        if (options.stop.stop_requested()) return c;
        step(std::string(config_block_title(b)));
        const std::string key(config_block_key(b));
        switch (b) {
            case ConfigBlock::StateMachine: {
                TransferOptions t;
                t.stop = options.stop;
                t.progress = [&](int i, int n) {
                    if (options.progress)
                        options.progress({done, total, "State Machine: " + transfer_progress_text(i, n)});
                };
                // A table read that fails because of a stop is not recorded as unread; the partial
                // result just lacks the state machine.
                SensorTableRead table = read_sensor_table(link, t);
                if (table.ok)
                    c.state_machine = std::move(table.states);
                else if (!options.stop.stop_requested())
                    c.unread.push_back({key, "the state table could not be read"});
                break;
            }
            case ConfigBlock::Chemistry:
                read_block(c, c.chemistry, b, [&](ChemistryConfig& r) { return get_chemistry_config(link, r); });
                break;
            case ConfigBlock::ChemistryParams: {
                // Needs the chemistry type. Chemistry comes just before this block in
                // kConfigBlocks, so by now it has either been read or failed.
                if (!c.chemistry) {
                    c.unread.push_back({key, "the chemistry configuration could not be read"});
                    break;
                }
                const uint8_t type = c.chemistry->chemistry_type;
                const auto row = chemistry_row(type);
                if (!row) {
                    c.unread.push_back({key, format("unknown chemistry type %u", type)});
                    break;
                }
                // The request length comes from the type's table row; params_from_bytes then reads
                // the same number of bytes.
                std::vector<uint8_t> buffer(kChemistryTable[*row].params_length);
                const CommandStatus st = get_chemistry_params(link, type, buffer);
                if (st == status::kOk)
                    c.chemistry_params = params_from_bytes(type, buffer.data());
                else
                    c.unread.push_back({key, status_reason(st)});
                break;
            }
            case ConfigBlock::Optics:
                read_block(c, c.optics, b, [&](OpticsDefaults& r) { return get_optics_defaults(link, r); });
                break;
            case ConfigBlock::Pmt: {
                PmtDefaults r;
                const CommandStatus st = get_pmt_defaults(link, r);
                if (st == status::kOk)
                    c.pmt = r;
                else if (st != status::kUnknownForm)  // 8: firmware without a PMT block
                    c.unread.push_back({key, status_reason(st)});
                break;
            }
            case ConfigBlock::Conductivity:
                // Read only when the chemistry was read and its type is DIC. Otherwise the block
                // stays absent and no unread entry is added.
                if (c.chemistry && c.chemistry->chemistry_type == kChemDic)
                    read_block(c, c.conductivity, b,
                               [&](ConductivityDefaults& r) { return get_conductivity_defaults(link, r); });
                break;
            case ConfigBlock::Pump:
                read_block(c, c.pump, b, [&](PumpDefaults& r) { return get_pump_defaults(link, r); });
                break;
            case ConfigBlock::Rs232:
                read_block(c, c.rs232, b, [&](Rs232Config& r) { return get_rs232_config(link, r); });
                break;
            case ConfigBlock::Rs485:
                read_block(c, c.rs485, b, [&](Rs485Config& r) { return get_rs485_config(link, r); });
                break;
            case ConfigBlock::Platform:
                read_block(c, c.platform, b, [&](PlatformDefaults& r) { return get_platform_defaults(link, r); });
                break;
            case ConfigBlock::Thermistor0:
            case ConfigBlock::Thermistor1:
            case ConfigBlock::Thermistor2: {
                const int i = thermistor_index(b);
                // The block's index 0..2 is also the thermistor number sent to the sensor.
                read_block(c, c.thermistors[static_cast<std::size_t>(i)], b, [&](ThermistorCalibration& r) {
                    return get_thermistor_calibration(link, static_cast<uint8_t>(i), r);
                });
                break;
            }
            case ConfigBlock::Schedule:
                read_block(c, c.schedule, b, [&](MeasurementSchedule& r) { return get_schedule(link, r); });
                break;
        }
        // Counted even when the block failed, so progress still reaches `total`.
        ++done;
    }
    // The final report has done equal to total, for example 15 of 15.
    step("Done");
    return c;
}

// ---- Checking a file against a sensor -------------------------------------------------------------

std::optional<std::string> configuration_load_refusal(const SensorConfiguration& sensor,
                                                      const SensorConfiguration& file) {
    // Appended to every refusal, because a refusal happens before any write.
    static constexpr const char* kNothing = " Nothing was written.";
    // The checks run in a fixed order: device type known on both sides, then equal, then chemistry
    // present on both, then the same type. The first check that fails gives the message.
    if (!sensor.device_type) return std::string("Unable to read the sensor's device type.") + kNothing;
    if (!file.device_type)
        return std::string("The file does not say which device type it was saved from.") + kNothing;
    if (*sensor.device_type != *file.device_type)
        return format("The file was saved from a sensor of another device type: %s (%u); this sensor is %s (%u).%s",
                      device_type_name(*file.device_type).c_str(), *file.device_type,
                      device_type_name(*sensor.device_type).c_str(), *sensor.device_type, kNothing);
    if (!sensor.chemistry)
        return std::string("Unable to read the sensor's chemistry configuration.") + kNothing;
    if (!file.chemistry)
        return std::string("The file holds no chemistry configuration, so it cannot be checked against the sensor.") +
               kNothing;
    if (sensor.chemistry->chemistry_type != file.chemistry->chemistry_type)
        return format("The file holds the configuration of a %s sensor; this sensor is a %s sensor.%s",
                      chemistry_label(file.chemistry->chemistry_type).c_str(),
                      chemistry_label(sensor.chemistry->chemistry_type).c_str(), kNothing);
    return std::nullopt;
}

// ---- Writing ---------------------------------------------------------------------------------------

bool ConfigurationWrite::ok() const {
    // Unchanged, NotInFile, NotOnSensor and NotWritable all count as success. Only a Failed block,
    // a NotReached block or a stop makes the write not ok.
    return !stopped && std::none_of(blocks.begin(), blocks.end(), [](const BlockWrite& w) {
        return w.outcome == BlockWriteOutcome::Failed || w.outcome == BlockWriteOutcome::NotReached;
    });
}

std::vector<ConfigBlock> ConfigurationWrite::written() const {
    std::vector<ConfigBlock> out;
    for (const auto& w : blocks)
        if (w.outcome == BlockWriteOutcome::Written) out.push_back(w.block);
    return out;
}

std::vector<ConfigBlock> ConfigurationWrite::not_written() const {
    std::vector<ConfigBlock> out;
    // An unconfirmed failure is left out here, because maybe_written reports it on its own line.
    for (const auto& w : blocks)
        if ((w.outcome == BlockWriteOutcome::Failed && !w.unconfirmed) || w.outcome == BlockWriteOutcome::NotReached)
            out.push_back(w.block);
    return out;
}

// write_sensor_configuration stops at the first Failed block, so the first match found is the only
// one.
std::optional<ConfigBlock> ConfigurationWrite::maybe_written() const {
    for (const auto& w : blocks)
        if (w.outcome == BlockWriteOutcome::Failed && w.unconfirmed) return w.block;
    return std::nullopt;
}

std::string ConfigurationWrite::report() const {
    const std::vector<ConfigBlock> done = written();
    const std::vector<ConfigBlock> missing = not_written();
    // Blocks skipped because the sensor lacks them or an empty table cannot be written. Unchanged
    // and NotInFile blocks are not mentioned at all.
    std::vector<ConfigBlock> absent;
    for (const auto& w : blocks)
        if (w.outcome == BlockWriteOutcome::NotOnSensor || w.outcome == BlockWriteOutcome::NotWritable)
            absent.push_back(w.block);

    std::string text;
    // A successful write that wrote nothing means every block in the file was unchanged, or could
    // not be written.
    if (ok()) {
        text = done.empty() ? "The sensor already holds this configuration; nothing was written."
                            : "The configuration was written to the sensor.\nWritten: " + join_titles(done) + ".";
    } else {
        // The first Failed block, if any. When there is none, the write was not ok because it was
        // stopped.
        const auto failed = std::find_if(blocks.begin(), blocks.end(),
                                         [](const BlockWrite& w) { return w.outcome == BlockWriteOutcome::Failed; });
        // A failure in the state machine is told in states, using the counts from
        // write_sensor_table, rather than as a status.
        if (failed != blocks.end() && failed->block == ConfigBlock::StateMachine && state_table) {
            text = format("Writing the configuration failed at the State Machine: %d of %d states were written",
                          state_table->written, state_table->total);
            if (state_table->unconfirmed)
                text += format(" (the answer for state %d was lost, so the sensor may hold it too)",
                               state_table->written);
            text += ".";
            // An incomplete table gets the warning. When no state was written at all, the note
            // about running sensors is added instead.
            if (state_table->incomplete())
                text += " The sensor now holds an incomplete state machine; write a whole state machine to it "
                        "before the sensor is started.";
            else if (state_table->written == 0)
                text += " (A sensor takes no states while its state machine runs.)";
        } else if (failed != blocks.end()) {
            text = format("Writing the configuration failed at %s (status=%d).",
                          std::string(config_block_title(failed->block)).c_str(), failed->status);
            if (failed->unconfirmed) text += " Its answer was lost: the sensor may have taken it.";
        } else {
            // Reached when nothing failed, so the write ended on a stop before or between blocks.
            text = "Writing the configuration was stopped.";
            if (state_table && state_table->stopped && state_table->incomplete())
                text += format(" %d of %d states of the State Machine were written; the sensor now holds an "
                               "incomplete state machine.",
                               state_table->written, state_table->total);
        }
        // After a failure or a stop, the summary lists written, possibly written and not-written
        // blocks, in that order.
        text += "\nWritten: " + (done.empty() ? std::string("nothing") : join_titles(done)) + ".";
        if (const auto maybe = maybe_written()) text += "\nMay have been written: " + join_titles({*maybe}) + ".";
        if (!missing.empty()) text += "\nNot written: " + join_titles(missing) + ".";
    }
    // Added in both the success and the failure text.
    if (!absent.empty()) text += "\nLeft as they are on the sensor: " + join_titles(absent) + ".";
    return text;
}

ConfigurationWrite write_sensor_configuration(HidLink& link, const SensorConfiguration& config,
                                              const ConfigurationTransferOptions& options) {
    ConfigurationWrite result;
    // What will be written, so that progress counts only those blocks.
    std::vector<ConfigBlock> todo;
    for (ConfigBlock b : kConfigBlocks) {
        BlockWriteOutcome outcome = BlockWriteOutcome::NotReached;
        if (!config.has(b))
            outcome = BlockWriteOutcome::NotInFile;
        else if (options.current && config_block_equal(config, *options.current, b))
            outcome = BlockWriteOutcome::Unchanged;
        else if (b == ConfigBlock::StateMachine && config.state_machine->empty())
            outcome = BlockWriteOutcome::NotWritable;
        else
            todo.push_back(b);
        result.blocks.push_back({b, outcome});
    }
    // Progress counts only the blocks to be written: a full file with 10 unchanged blocks gives
    // total 4.
    const int total = static_cast<int>(todo.size());
    int done = 0;
    const auto step = [&](std::string text) {
        if (options.progress) options.progress({done, total, std::move(text)});
    };

    for (auto& w : result.blocks) {
        // Only the blocks left NotReached by the first pass are written.
        if (w.outcome != BlockWriteOutcome::NotReached) continue;
        // A stop before a block leaves it and the blocks after it NotReached, so ok() is false.
        if (options.stop.stop_requested()) {
            result.stopped = true;
            break;
        }
        const ConfigBlock b = w.block;
        step(std::string(config_block_title(b)));
        CommandStatus st = status::kOk;
        switch (b) {
            case ConfigBlock::StateMachine: {
                TransferOptions t;
                t.stop = options.stop;
                t.progress = [&](int i, int n) {
                    if (options.progress)
                        options.progress({done, total, "State Machine: " + transfer_progress_text(i, n)});
                };
                result.state_table = write_sensor_table(link, *config.state_machine, t);
                // A stop inside the table transfer ends the whole write. With no state written,
                // the block stays NotReached.
                if (result.state_table->stopped) {
                    result.stopped = true;
                    // A stop after some states still changed the table: the block counts as failed.
                    if (result.state_table->written > 0) w.outcome = BlockWriteOutcome::Failed;
                    break;
                }
                if (!result.state_table->ok) st = status::kTransportFailed;  // the transfer names no status
                break;
            }
            case ConfigBlock::Chemistry: st = set_chemistry_config(link, *config.chemistry); break;
            case ConfigBlock::ChemistryParams: {
                const std::vector<uint8_t> bytes = params_to_bytes(*config.chemistry_params);
                // The type goes with the parameters: the file's chemistry type first, then the
                // sensor's current one, else kChemGeneric.
                uint8_t type = kChemGeneric;
                if (config.chemistry)
                    type = config.chemistry->chemistry_type;
                else if (options.current && options.current->chemistry)
                    type = options.current->chemistry->chemistry_type;
                st = set_chemistry_params(link, type, bytes);
                break;
            }
            case ConfigBlock::Optics: st = set_optics_defaults(link, *config.optics); break;
            case ConfigBlock::Pmt:
                st = set_pmt_defaults(link, *config.pmt);
                // Status 8 means the sensor lacks the PMT commands. The block becomes NotOnSensor,
                // and `continue` skips the failure handling and the done count.
                if (st == status::kUnknownForm) {
                    w.outcome = BlockWriteOutcome::NotOnSensor;
                    st = status::kOk;
                    continue;
                }
                break;
            case ConfigBlock::Conductivity: st = set_conductivity_defaults(link, *config.conductivity); break;
            case ConfigBlock::Pump: st = set_pump_defaults(link, *config.pump); break;
            case ConfigBlock::Rs232: st = set_rs232_config(link, *config.rs232); break;
            case ConfigBlock::Rs485: st = set_rs485_config(link, *config.rs485); break;
            case ConfigBlock::Platform: st = set_platform_defaults(link, *config.platform); break;
            case ConfigBlock::Thermistor0:
            case ConfigBlock::Thermistor1:
            case ConfigBlock::Thermistor2: {
                const int i = thermistor_index(b);
                st = set_thermistor_calibration(link, static_cast<uint8_t>(i),
                                                *config.thermistors[static_cast<std::size_t>(i)]);
                break;
            }
            case ConfigBlock::Schedule: {
                // The format byte is the firmware's: send back the sensor's own.
                MeasurementSchedule s = *config.schedule;
                MeasurementSchedule now;
                // Takes the format byte from the current configuration when it holds a schedule,
                // else reads the sensor. If that read fails, the file's own byte is sent.
                if (options.current && options.current->schedule)
                    s.version = options.current->schedule->version;
                else if (get_schedule(link, now) == status::kOk)
                    s.version = now.version;
                st = set_schedule(link, s);
                break;
            }
        }
        // Set only by a stop inside the state machine case. It skips marking the block Written.
        if (result.stopped) break;
        if (st != status::kOk) {
            w.outcome = BlockWriteOutcome::Failed;
            w.status = st;
            // A state machine failure takes its unconfirmed flag from the table result. Any other
            // block is unconfirmed only when the link exchange itself failed.
            w.unconfirmed = b == ConfigBlock::StateMachine ? result.state_table->unconfirmed
                                                           : st == status::kTransportFailed;
            // The first failure ends the write; the blocks after it stay NotReached.
            break;
        }
        w.outcome = BlockWriteOutcome::Written;
        ++done;
    }
    // Sent once the loop has ended, after a failure or a stop as well as after success.
    step("Done");
    return result;
}

}  // namespace rivulet
