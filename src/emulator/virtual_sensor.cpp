/*
 * Simulates one sensor's firmware behind a command interface. handle takes a request frame under
 * the mutex, first runs catch_up to replay each elapsed second of the shared clock through step,
 * then hands the frame to dispatch, whose per-code handlers read or replace byte blocks and run
 * state. Each step advances the state machine and any pump test, writes a new raw record into
 * live_, feeds it to on-board processing and checks the supply. restart_into and power_up reset
 * run state while keeping the configuration tables, logs and output. The inspection methods lock
 * and usually catch up too, so they see the same moment a request would.
 */
#include "emulator/virtual_sensor.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "emulator/default_tables.h"
#include "emulator/firmware_image.h"
#include "link/catalogue.h"
#include "link/identity.h"
#include "settings/optics_pump.h"
#include "shell/factory.h"
#include "util/format.h"
#include "util/le.h"

namespace rivulet {

using namespace emu;

namespace {
// The state table is always padded to this many slots so set_state can write any index from 0 to
// 254 in place.
constexpr std::size_t kStateSlots = 255;
// The diagnostics log keeps at most this many entries; log drops the oldest one past it.
constexpr std::size_t kMaxDiagnostics = 2000;
// The output stream keeps at most this many records; add_output drops the oldest and moves
// output_first_ on.
constexpr std::size_t kMaxOutput = 10000;
// Both the profile's restart history and add_restart trim the restart log to the newest ten
// entries.
constexpr std::size_t kMaxRestarts = 10;
// A sensor left alone longer than this is brought up to date without walking every second.
constexpr int64_t kMaxCatchUpSeconds = 7 * 86400;
// The stroke length of a pump test that stops on its Hall sensor with no time limit.
constexpr uint32_t kHallStrokeSeconds = 4;
// start_pump_test clamps every stroke to between 1 s and this.
constexpr uint32_t kMaxStrokeSeconds = 3600;
// write_firmware_block refuses a transfer once the image would grow past its program's limit.
constexpr std::size_t kMaxFirmwareImage = 512 * 1024;
constexpr std::size_t kMaxBootloaderImage = kFirmwareImageBase;  // the bootloader ends where firmware starts
// Hall readings at rest; produce_record moves one of them towards its stop value during a stroke.
constexpr uint16_t kHallRestInject = 150;
constexpr uint16_t kHallRestWithdraw = 160;
// The first pump stroke of a run in each such period of the sensor's clock misses its Hall sensor
// once: rare enough for a log entry now and then, predictable enough for a test.
constexpr uint32_t kHallGlitchSeconds = 1200;
// How often a sensor on a low supply says so in its log, in seconds of its clock.
constexpr uint32_t kSupplyCheckSeconds = 600;

// Firmware tasks that write the diagnostics log (indices of the task table).
constexpr uint8_t kTaskSupervisor = 0;
constexpr uint8_t kTaskUsb = 1;
constexpr uint8_t kTaskStateMachine = 2;
constexpr uint8_t kTaskPump = 3;
constexpr uint8_t kTaskOptics = 5;
constexpr uint8_t kTaskProcessing = 7;
constexpr uint8_t kTaskClock = 11;
constexpr uint8_t kTaskFileSystem = 13;

// The commands a sensor answers while in its bootloader; dispatch answers any other known command
// there with kWrongProgram.
bool bootloader_answers(uint16_t code) {
    switch (code) {
        case GET_IDENTITY_LEGACY:
        case SET_IDENTITY_LEGACY:
        case START_APPLICATION:
        case WRITE_FIRMWARE_BLOCK:
        case GET_IDENTITY:
        case SET_IDENTITY:
        case GET_DEVICE_INFO: return true;
        default: return false;
    }
}

// Only these hardware variants answer the driver board NVRAM commands; the rest answer kNotFitted.
bool driver_board_fitted(uint32_t variant) { return variant == 3 || variant == 6; }

// Moves linearly from rest to stop as elapsed/duration grows, capped at stop. Example: rest 150,
// stop 750, 1 s of 4 gives 150 + 600 × 0.25 = 300. A stop below rest gives a falling reading; zero
// duration gives stop at once.
uint16_t hall_reading(uint16_t rest, uint16_t stop, uint32_t elapsed, uint32_t duration) {
    if (duration == 0) return stop;
    const double progress = std::min(1.0, static_cast<double>(elapsed) / duration);
    return static_cast<uint16_t>(rest + (static_cast<double>(stop) - rest) * progress);
}
}  // namespace

// Builds the identity block, the default tables and the restart history from the profile, then,
// under the lock, logs a power-on restart and powers up. power_up may start the state machine at
// once if the chemistry configuration names an autostart state.
VirtualSensor::VirtualSensor(SensorProfile profile, std::shared_ptr<const SimClock> clock,
                             std::shared_ptr<const SignalModel> signal_model)
    : profile_(std::move(profile)),
      clock_(std::move(clock)),
      signals_(signal_model ? std::move(signal_model) : std::make_shared<SignalModel>()),
      supply_mv_(profile_.supply_mv),
      hardware_variant_(profile_.hardware_variant),
      program_(profile_.start_program) {
    firmware_version_ = profile_.firmware_version;
    IdentityRecord id;
    // The profile name is cut to the identity record's name field.
    id.set_name(profile_.name.substr(0, IdentityRecord::kNameLength));
    id.sensor_serial = profile_.serial;
    id.board_serial = profile_.board_serial;
    identity_ = id.to_bytes();

    const uint8_t chem = profile_.chemistry;
    chemistry_ = default_chemistry_config(chem);
    // Every chemistry type in the range gets a parameter block; nutrient types get the older
    // layout when the profile asks for legacy nutrient parameters.
    for (uint8_t t = kChemGeneric; t <= kChemAmmonia; ++t) {
        auto p = default_chemistry_params(t);
        params_[t] = profile_.legacy_nutrient_params && is_nutrient(t) ? legacy_nutrient_params(p) : p;
    }
    // state_count_ is the default table's length; slots past it exist but GET_STATE and
    // transitions treat them as absent.
    states_ = default_state_table(chem);
    state_count_ = static_cast<uint16_t>(states_.size());
    states_.resize(kStateSlots);
    state_machine_file_ = default_state_machine_file(chem);

    pump_ = default_pump_defaults();
    optics_ = default_optics_defaults();
    pmt_ = default_pmt_config();
    dic_ = default_dic_config();
    rs232_ = default_rs232_config();
    rs485_ = default_rs485_config();
    platform_ = default_platform_defaults();
    fram_ = default_fram_factory(static_cast<uint8_t>(profile_.board_serial), 1520);
    driver_board_ = default_driver_board(profile_.driver_board_serial);
    for (int i = 0; i < 3; ++i) thermistors_[static_cast<std::size_t>(i)] = default_thermistor(i);
    schedule_.version = profile_.schedule_version;
    schedule_.interval_kind = kScheduleContinuous;
    schedule_.start_time = 1'609'459'200;  // 01/01/2021 00:00:00
    // Every task starts by logging errors and info; debug entries need SET_TASKS.
    task_filters_.fill(kSeverityError | kSeverityInfo);

    const int64_t now = clock_->now();
    // Turns "seconds ago" into a sensor time, clamped so a history older than the clock's zero
    // gives 0.
    auto past = [&](int64_t ago) { return static_cast<uint32_t>(std::clamp<int64_t>(now - ago, 0, UINT32_MAX)); };
    // The first history entry gets counter 15; two history entries take 15 and 16, and the
    // power-on entry below then takes 17.
    restart_counter_ = 14;
    // Each entry goes to the front, so the last entry of the profile's history ends up as the
    // newest.
    for (const PastRestart& r : profile_.restart_history) {
        restarts_.push_front(RestartEntry{static_cast<uint8_t>(r.usb_connected ? 1 : 0), r.cause, r.supply_tenths,
                                          ++restart_counter_, past(r.seconds_ago)});
        if (restarts_.size() > kMaxRestarts) restarts_.pop_back();
    }

    // power_up and the code it calls touch the same state that handle changes under this mutex.
    std::lock_guard lock(mutex_);
    // Set before add_restart so the power-on entry carries the current sensor time.
    last_tick_ = now;
    add_restart(kResetPowerOn);
    power_up();
}

// ---- requests ----------------------------------------------------------------------------------

std::optional<CommandFrame> VirtualSensor::handle(const CommandFrame& request) {
    // An oversized payload gets no reply at all, not an error status.
    if (request.payload_length() > kPayloadMax) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Time is brought up to now before the command, so for example a GET_CLOCK or GET_LIVE_RECORD
    // reflects every second since the last request.
    catch_up();
    CommandFrame reply;
    // The reply echoes the report ID, code and sequence; status and length come from dispatch.
    reply.bytes[0] = request.report_id();
    reply.set_code(request.code());
    reply.bytes[3] = request.sequence();
    const Answer a = dispatch(request, reply.payload());
    reply.bytes[4] = a.status;
    reply.set_payload_length(static_cast<uint8_t>(a.length));
    return reply;
}

// Copies the bytes into the reply payload and answers kOk with their count; the payload buffer
// must hold them.
VirtualSensor::Answer VirtualSensor::reply_with(uint8_t* out, std::span<const uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), out);
    return {sensor_status::kOk, bytes.size()};
}

// Copies exactly the block's current size from the request, so the block never changes length.
VirtualSensor::Answer VirtualSensor::store(std::vector<uint8_t>& block, const uint8_t* in) {
    std::copy_n(in, block.size(), block.begin());
    return {};
}

// The checks run in this order: unknown code, bootloader restriction, commands the profile lacks,
// then request length. A command the profile disables therefore gets its own status even if its
// length is also wrong.
VirtualSensor::Answer VirtualSensor::dispatch(const CommandFrame& rq, uint8_t* out) {
    using namespace sensor_status;
    const uint16_t code = rq.code();
    const uint8_t* in = rq.payload();
    const auto info = find_command(code);
    if (!info) return {kUnknownCommand};
    if (program_ == kRunningBootloader && !bootloader_answers(code)) return {kWrongProgram};
    if (profile_.legacy_identity && (code == GET_IDENTITY || code == SET_IDENTITY || code == GET_DEVICE_INFO))
        return {kLegacyIdentity};
    // A sensor with the legacy optics test answers the newer start command as unknown.
    if (profile_.legacy_optics_test && code == START_OPTICS_TEST) return {kUnknownCommand};
    if (!profile_.pmt_commands && (code == GET_PMT_CONFIG || code == SET_PMT_CONFIG)) return {kUnknownCommand};
    if (info->request_length != kVariable && rq.payload_length() != info->request_length) return {kBadLength};

    switch (code) {
        case GET_IDENTITY_LEGACY: {
            // The first bytes of the current identity, with program, family and bootloader version
            // written in at their offsets.
            std::array<uint8_t, LegacyIdentityRecord::kSize> b{};
            std::copy_n(identity_.begin(), b.size(), b.begin());
            b[0] = 1;  // serial number and bootloader version are valid
            b[1] = program_;
            b[22] = 0;
            b[23] = profile_.family_index;
            b[26] = profile_.bootloader_version;
            return reply_with(out, b);
        }
        case SET_IDENTITY_LEGACY:
            // Only the name bytes and bytes 24 and 25 are taken from the request; byte 22 is
            // forced to 0 and the rest keep their values.
            std::copy_n(in + 2, IdentityRecord::kNameLength, identity_.begin() + 2);
            identity_[22] = 0;
            identity_[24] = in[24];
            identity_[25] = in[25];
            return {};
        case START_APPLICATION:
            // Leaving the bootloader is a restart, so power_up runs and may autostart the state
            // machine.
            if (program_ != kRunningBootloader) return {kWrongProgram};
            restart_into(kRunningFirmware, kResetExternal);
            return {};
        case WRITE_FIRMWARE_BLOCK: return write_firmware_block(in);
        case GET_IDENTITY: return reply_with(out, identity_);
        case SET_IDENTITY: std::copy_n(in, identity_.size(), identity_.begin()); return {};
        case GET_DEVICE_INFO:
            return reply_with(out, DeviceInfo{0, program_, profile_.device_type, profile_.bootloader_version}.to_bytes());
        case GET_CLOCK: return reply_with(out, clock_bytes(now_locked()));
        case SET_CLOCK: {
            // An unreadable time leaves the clock untouched.
            const auto target = clock_seconds(in);
            if (!target) return {kInvalidArgument};
            const int64_t before = now_locked();
            // catch_up has already set last_tick_ to now, so this offset makes now_locked return
            // the target. Example: last_tick_ 1000 and target 5000 give an offset of 4000.
            clock_offset_ = *target - last_tick_;
            if (*target < before) {
                // Moved back: a waiting state waits for the schedule as seen from the new time.
                entered_at_ = std::min<uint32_t>(entered_at_, static_cast<uint32_t>(*target));
                schedule_used_until_ = std::min<int64_t>(schedule_used_until_, *target - 1);
            }
            // Only a restart log entry; the program, run and records carry on.
            add_restart(kResetRtcChanged);
            log(kTaskClock, kSeverityInfo, "rtc_set", 57, format("RTC set (was %lld)", static_cast<long long>(before)));
            return {};
        }
        case GET_FRAM_FACTORY: return reply_with(out, fram_);
        case SET_FRAM_FACTORY: return store(fram_, in);
        case GET_FIRMWARE_VERSION: return reply_with(out, FirmwareVersion::from_text(firmware_version_).bytes);
        case GET_STATUS: {
            StatusSnapshot s;
            s.supply_mv = supply_mv_;
            s.temperature_mdeg = live_.temperature_mdeg;
            s.hardware_variant = hardware_variant_;
            return reply_with(out, s.to_bytes());
        }
        case TOGGLE_LED: led_ = !led_; return {};
        case GET_RESTART_LOG_ENTRY:
            // A nonzero first byte rewinds to the newest entry; reads then go from newest to
            // oldest until kNoData.
            if (in[0] != 0) restart_cursor_ = 0;
            if (restart_cursor_ >= restarts_.size()) return {kNoData};
            return reply_with(out, restarts_[restart_cursor_++].to_bytes());
        case SET_TASKS:
            // Byte 0 is not used; each following byte keeps only its three severity bits.
            for (std::size_t i = 0; i < kTaskCount; ++i) task_filters_[i] = in[1 + i] & 0x07;
            return {};
        case GET_TASK:
            if (in[0] >= kTaskCount) return {kInvalidArgument};
            return reply_with(out, firmware_task(in[0], task_filters_[in[0]]).to_bytes());
        case READ_DIAGNOSTICS: {
            // Counters only grow, so this still works after old entries were dropped. Example:
            // cursor 5 with only entries 7 and on left returns entry 7 and moves the cursor to 8.
            auto it = std::find_if(diagnostics_.begin(), diagnostics_.end(),
                                   [&](const DiagnosticEntry& e) { return e.counter >= diagnostic_cursor_; });
            if (it == diagnostics_.end()) return {kNoData};
            diagnostic_cursor_ = it->counter + 1;
            return reply_with(out, it->to_bytes());
        }
        case CLEAR_DIAGNOSTICS:
            diagnostics_.clear();
            // The cursor moves to the next counter, so reads after a clear see only new entries.
            diagnostic_cursor_ = next_diagnostic_;
            return {};
        // Rewinds to re-read every entry the log still holds.
        case OPEN_DIAGNOSTICS: diagnostic_cursor_ = 0; return {};
        case GET_DRIVER_BOARD_NVRAM:
            if (!driver_board_fitted(hardware_variant_)) return {kNotFitted};
            return reply_with(out, driver_board_);
        case SET_DRIVER_BOARD_NVRAM:
            if (!driver_board_fitted(hardware_variant_)) return {kNotFitted};
            return store(driver_board_, in);
        case GET_PUMP_DEFAULTS: return reply_with(out, pump_);
        case SET_PUMP_DEFAULTS: return store(pump_, in);
        case START_PUMP_TEST: return start_pump_test(in);
        case STOP_PUMP_TEST: pump_test_.active = false; return {};
        case GET_PUMP_TEST_STATUS: {
            std::array<uint8_t, kPumpTestStatusSize> b{};
            // All zeros when no test runs; otherwise byte 2 is 1 for inject (direction 0), 2 for
            // withdraw, then the seconds into the stroke.
            if (pump_test_.active) {
                b[1] = 1;
                b[2] = static_cast<uint8_t>(1 + pump_test_.direction);
                le::put_u32(&b[3], pump_test_.elapsed);
            }
            return reply_with(out, b);
        }
        case START_VALVE_TEST:
            if (running_) return {kBusy};
            // The valve number is only kept; nothing else reads it here.
            valve_test_ = le::u16(in);
            return {};
        case STOP_VALVE_TEST: valve_test_ = 0; return {};
        case GET_OPTICS_DEFAULTS: return reply_with(out, optics_);
        case SET_OPTICS_DEFAULTS: return store(optics_, in);
        case START_OPTICS_TEST_LEGACY:
        case START_OPTICS_TEST:
            if (running_) return {kBusy};
            // The flag only changes what the signal model is given in produce_record.
            optics_test_ = true;
            return {};
        case STOP_OPTICS_TEST: optics_test_ = false; return {};
        case GET_DIC_CONFIG: return reply_with(out, dic_);
        case SET_DIC_CONFIG: return store(dic_, in);
        case GET_PMT_CONFIG: return reply_with(out, pmt_);
        case SET_PMT_CONFIG: return store(pmt_, in);
        case GET_CHEMISTRY_CONFIG: return reply_with(out, chemistry_.to_bytes());
        case SET_CHEMISTRY_CONFIG: chemistry_ = ChemistryConfig::from_bytes(in); return {};
        case GET_CHEMISTRY_PARAMS: return get_chemistry_params(rq, out);
        case SET_CHEMISTRY_PARAMS: return set_chemistry_params(rq);
        case GET_THERMISTOR_CAL:
            // Three calibration blocks; SET takes its block from the bytes after the index.
            if (in[0] >= thermistors_.size()) return {kInvalidArgument};
            return reply_with(out, thermistors_[in[0]]);
        case SET_THERMISTOR_CAL:
            if (in[0] >= thermistors_.size()) return {kInvalidArgument};
            return store(thermistors_[in[0]], in + 1);
        case GET_LIVE_RECORD: {
            // The live mode byte leads the reply, then the raw record.
            out[0] = live_mode();
            // Without enough supply the analogue front end is off: the mode, but no record.
            if (supply_low()) return {kVoltageTooLow, 1};
            const auto record = live_.to_bytes();
            std::copy(record.begin(), record.end(), out + 1);
            return {kOk, 1 + record.size()};
        }
        case OPEN_OUTPUT_STREAM: output_cursor_ = output_first_; return {};
        case READ_OUTPUT_RECORD:
            // Cursors are absolute positions: output_first_ is the position of output_.front().
            // Example: first 100, five records, cursor 102 reads output_[2] and moves to 103.
            if (output_cursor_ >= output_first_ + output_.size()) return {kNoData};
            return reply_with(out, output_[static_cast<std::size_t>(output_cursor_++ - output_first_)]);
        case CLEAR_OUTPUT:
            // Advancing output_first_ by the cleared count keeps positions increasing, so old
            // cursors never point into new records.
            output_first_ += output_.size();
            output_.clear();
            output_cursor_ = output_first_;
            return {};
        case GET_STATE_MACHINE_FILE: {
            std::array<uint8_t, StateMachineFileName::kSize> b{};
            // The array is zero-filled and at most kSize - 1 bytes are copied, so the name always
            // ends in a zero byte.
            std::copy_n(state_machine_file_.begin(), std::min(state_machine_file_.size(), b.size() - 1), b.begin());
            return reply_with(out, b);
        }
        case GET_STATE_COUNT: {
            std::array<uint8_t, 2> b{};
            le::put_u16(b.data(), state_count_);
            return reply_with(out, b);
        }
        case GET_STATE:
            // Slots at or past state_count_ are not readable even though they hold records.
            if (in[0] >= state_count_) return {kInvalidArgument};
            return reply_with(out, states_[in[0]].to_bytes());
        case SET_STATE: return set_state(in);
        case START_STATE_MACHINE: return start_state_machine(in[0]);
        case STOP_STATE_MACHINE:
            // Only a running machine logs the stop, but any unfinished processing is flushed
            // either way, so its last result reaches the output.
            if (running_) {
                end_run();
                log(kTaskStateMachine, kSeverityInfo, "sm_stop", 233, format("State machine stopped in state %u", state_));
            }
            finish_processing();
            return {};
        case GET_PLATFORM_DEFAULTS: return reply_with(out, platform_);
        case SET_PLATFORM_DEFAULTS: return store(platform_, in);
        case GET_SCHEDULE: return reply_with(out, schedule_.to_bytes());
        case SET_SCHEDULE: return set_schedule(in);
        case GET_PLATFORM_DATA: {
            const PlatformValues v = platform_values(platform_);
            PlatformSnapshot s;
            s.salinity = v.salinity;
            s.temperature = v.temperature;
            s.oxygen = v.oxygen;
            s.depth = v.depth;
            s.direction = v.direction;
            s.p1 = v.p1;
            s.p2 = v.p2;
            s.p3 = v.p3;
            return reply_with(out, s.to_bytes());
        }
        // Computed from the sensor's own clock, offset included.
        case GET_NEXT_MEASUREMENT: return reply_with(out, next_measurement(schedule_, now_locked()).to_bytes());
        case GET_RS232_CONFIG: return reply_with(out, rs232_);
        case SET_RS232_CONFIG: return store(rs232_, in);
        case GET_RS485_CONFIG: return reply_with(out, rs485_);
        case SET_RS485_CONFIG: return store(rs485_, in);
        case MOUNT_AS_DRIVE:
            // Only refused while running, and otherwise just logged.
            if (running_) return {kBusy};
            log(kTaskFileSystem, kSeverityInfo, "msd_mount", 71, "Presenting storage as a drive");
            return {};
        default: return {kUnknownCommand};
    }
}

// Zero means the chemistry takes no parameter block, which both parameter commands answer with
// kBadLength.
std::size_t VirtualSensor::accepted_params_length(uint8_t chemistry) const {
    if (profile_.legacy_nutrient_params && is_nutrient(chemistry)) return kLegacyNutrientParamsLength;
    return chemistry_params_length(chemistry);
}

std::vector<uint8_t>& VirtualSensor::params_for(uint8_t chemistry) { return params_[chemistry]; }

VirtualSensor::Answer VirtualSensor::get_chemistry_params(const CommandFrame& rq, uint8_t* out) {
    // The requester names the length it expects; only the exact accepted length is answered.
    const uint32_t n = le::u32(rq.payload());
    const std::size_t accepted = accepted_params_length(chemistry_.chemistry_type);
    if (accepted == 0 || n != accepted) return {sensor_status::kBadLength};
    return reply_with(out, params_for(chemistry_.chemistry_type));
}

VirtualSensor::Answer VirtualSensor::set_chemistry_params(const CommandFrame& rq) {
    // The length field must be present before it can be read.
    if (rq.payload_length() < 4) return {sensor_status::kBadLength};
    const uint32_t n = le::u32(rq.payload());
    const std::size_t accepted = accepted_params_length(chemistry_.chemistry_type);
    // The client's fallback to the older layout keeps the payload length of its first request, so
    // the frame may carry more than n + 4 bytes; the bytes after the block mean nothing.
    if (accepted == 0 || n != accepted || n + 4 > rq.payload_length()) return {sensor_status::kBadLength};
    auto& block = params_for(chemistry_.chemistry_type);
    // Replaces the whole block, so its size becomes n.
    block.assign(rq.payload() + 4, rq.payload() + 4 + n);
    return {};
}

VirtualSensor::Answer VirtualSensor::set_state(const uint8_t* in) {
    const uint8_t index = in[0];
    // The table cannot change under a run.
    if (running_) return {sensor_status::kBusy};
    if (index >= kStateSlots) return {sensor_status::kInvalidArgument};
    states_[index] = StateRecord::from_bytes(in + 2);
    // A nonzero flag marks this as the last state, growing or shrinking the table: writing index 9
    // with the flag set leaves 10 states.
    if (in[1] != 0) state_count_ = static_cast<uint16_t>(index + 1);
    return {};
}

VirtualSensor::Answer VirtualSensor::start_state_machine(uint8_t start) {
    // The supply is checked before the start index, so a low supply wins even for a bad index.
    if (supply_low()) {
        log(kTaskStateMachine, kSeverityError, "sm_start", 198,
            format("Supply %d mV too low to run state machine", static_cast<int>(supply_mv_)));
        return {sensor_status::kVoltageTooLow};
    }
    if (start >= state_count_) return {sensor_status::kInvalidArgument};
    stop_tests();
    running_ = true;
    counters_.fill(0);
    // With -1 the first schedule wait searches from the time its state was entered.
    schedule_used_until_ = -1;
    // The current period counts as already used, so the first Hall glitch falls on the first
    // stroke of a later period. Example: a start at t = 2500 sets slot 2, and a stroke at t = 3600
    // is in slot 3 and glitches.
    hall_glitch_slot_ = now_locked() / kHallGlitchSeconds;
    log(kTaskStateMachine, kSeverityInfo, "sm_start", 212, format("State machine started at state %u", start));
    // Processing exists before the first state is entered, so the first record of the run is
    // processed.
    begin_processing();
    // An idle start state ends the run at once.
    enter_state(start, now_locked());
    return {};
}

VirtualSensor::Answer VirtualSensor::set_schedule(const uint8_t* in) {
    Schedule s = Schedule::from_bytes(in);
    // The every-minutes kind is only known to firmware with schedule format 3 or later.
    const bool known = s.interval_kind == kScheduleContinuous || s.interval_kind == kScheduleEvery30Minutes ||
                       s.interval_kind == kScheduleEveryHours ||
                       (s.interval_kind == kScheduleEveryMinutes && schedule_.version >= 3);
    if (!known) return {sensor_status::kInvalidArgument};
    s.version = schedule_.version;  // the firmware's format, whatever the client sends
    schedule_ = s;
    return {};
}

VirtualSensor::Answer VirtualSensor::start_pump_test(const uint8_t* in) {
    if (running_) return {sensor_status::kBusy};
    // The request is a pump defaults block followed by the continuous flag.
    const PumpDefaults d = PumpDefaults::from_bytes(in);
    PumpTest p;
    p.active = true;
    p.direction = d.direction != 0 ? 1 : 0;
    p.hall_stop_inject = d.hall_stop_inject;
    p.hall_stop_withdraw = d.hall_stop_withdraw;
    p.continuous = in[PumpDefaults::kSize] != 0;
    // Stroke length by stop condition: a timeout uses its time, a step count rounds steps × period
    // up to whole seconds, and a Hall stop uses 4 s, shortened by a nonzero stop time.
    uint64_t seconds = kHallStrokeSeconds;
    if (d.stop_condition == kStopTimeout) {
        seconds = d.stop_time_s;
    } else if (d.stop_condition == kStopStepCount) {
        // Example: 2500 steps of 1000 µs are 2.5 s and round up to 3 s; the 64-bit product keeps
        // large counts from wrapping.
        seconds = (uint64_t{d.step_count} * d.step_period_us + 999'999) / 1'000'000;
    } else if (d.stop_time_s != 0) {
        seconds = std::min<uint64_t>(seconds, d.stop_time_s);
    }
    // A zero timeout becomes a 1 s stroke.
    p.stroke_seconds = static_cast<uint32_t>(std::clamp<uint64_t>(seconds, 1, kMaxStrokeSeconds));
    pump_test_ = p;
    log(kTaskPump, kSeverityDebug, "pump_test", 140, format("Pump test, %u s strokes", p.stroke_seconds));
    return {};
}

VirtualSensor::Answer VirtualSensor::write_firmware_block(const uint8_t* in) {
    using namespace sensor_status;
    // Fixed layout: kind, block index, data length, data from byte 9, and the load address at byte
    // 73.
    const uint8_t kind = in[0];
    const uint32_t index = le::u32(&in[1]);
    const uint32_t count = le::u32(&in[5]);
    const uint32_t base = le::u32(&in[73]);
    // Each program rewrites only the other one.
    const bool in_bootloader = program_ == kRunningBootloader;
    const uint32_t expected_base = in_bootloader ? kFirmwareImageBase : kBootloaderImageBase;
    const std::size_t limit = in_bootloader ? kMaxFirmwareImage : kMaxBootloaderImage;
    if (kind != 1 || base != expected_base || count > kFirmwareBlockData) return {kInvalidArgument};
    // A block 0 while expecting block 0 is just the normal start.
    if (index == 0 && expected_block_ != 0) {
        // A new transfer after an abandoned one starts the image afresh.
        image_.clear();
        expected_block_ = 0;
    }
    // A repeated or skipped block is refused and leaves the transfer as it was.
    if (index != expected_block_) return {kOutOfSequence};
    if (count == 0) {
        if (image_.empty()) return {kInvalidArgument};  // nothing to install
        // A zero-length block ends the transfer and installs what was gathered.
        last_image_ = std::move(image_);
        image_.clear();
        expected_block_ = 0;
        // The application now runs the version its image names (see firmware_image.h).
        if (in_bootloader)
            if (auto version = image_version(last_image_)) firmware_version_ = std::move(*version);
        log(kTaskUsb, kSeverityInfo, "boot_write", 310,
            format("%s image of %zu bytes written", in_bootloader ? "Firmware" : "Bootloader", last_image_.size()));
        // The restart's power_up also clears the transfer state.
        restart_into(in_bootloader ? kRunningFirmware : kRunningBootloader, kResetExternal);
        return {};
    }
    // Checked before appending, so the image never exceeds its program's limit.
    if (image_.size() + count > limit) return {kInvalidArgument};
    image_.insert(image_.end(), in + 9, in + 9 + count);
    ++expected_block_;
    return {};
}

// ---- simulation ---------------------------------------------------------------------------------

uint32_t VirtualSensor::now_locked() const {
    // Host clock plus the offset set by SET_CLOCK, clamped to the 32-bit range; a negative sum
    // reads 0.
    return static_cast<uint32_t>(std::clamp<int64_t>(last_tick_ + clock_offset_, 0, UINT32_MAX));
}

void VirtualSensor::catch_up() {
    const int64_t now = clock_->now();
    // A bootloader simulates nothing, and a clock that did not move forward only resets the base,
    // so no seconds are replayed.
    if (now <= last_tick_ || program_ != kRunningFirmware) {
        last_tick_ = now;  // a clock set back starts counting again from where it is now
        return;
    }
    // A gap over seven days only advances the record counter for the excess, and just the last
    // seven days are stepped. Example: ten idle days add 259200 to the counter and then run 604800
    // steps.
    if (now - last_tick_ > kMaxCatchUpSeconds) {
        const int64_t skipped = now - last_tick_ - kMaxCatchUpSeconds;
        record_counter_ += static_cast<uint32_t>(skipped);
        last_tick_ += skipped;
    }
    // last_tick_ moves before each step, so now_locked inside step reads that second's time.
    while (last_tick_ < now) {
        ++last_tick_;
        step();
    }
}

void VirtualSensor::step() {
    // The state machine moves first so the record of this second shows the state it ends in.
    const uint32_t t = now_locked();
    if (running_) advance_state_machine(t);
    advance_pump_test();
    produce_record(t);
    if (processing_) {
        // The record the run ended on is in its file too.
        process_record();
        // A run that ended in this second gets its last result from the record just processed.
        if (!running_) finish_processing();
    }
    check_supply(t);
}

void VirtualSensor::advance_state_machine(uint32_t t) {
    // A reference, not a copy: enter_state changes state_ but the table itself stays put during
    // the transition.
    const StateRecord& r = states_[state_];
    ++seconds_in_state_;
    if (r.mode == kModeHibernating) return;  // only a stop or a restart wakes it
    if (r.wait_for_schedule != 0) {
        // Searching from one past the last used time makes each scheduled time trigger only once.
        const int64_t from = std::max<int64_t>(entered_at_, schedule_used_until_ + 1);
        // A start time beyond the 32-bit range cannot be searched, so the state keeps waiting.
        if (from > UINT32_MAX) return;
        const NextMeasurement nm = next_measurement(schedule_, static_cast<uint32_t>(from));
        if (nm.next_measurement == 0 || t < nm.next_measurement) return;  // with nothing scheduled it waits until stopped
        // That time is used up, so the next wait searches from the second after it.
        schedule_used_until_ = nm.next_measurement;
    } else if (seconds_in_state_ < std::max<uint32_t>(1, r.delay_s)) {
        // Every state lasts at least one second, so a loop of zero-delay states still advances time.
        return;
    }
    // A result is made as the sample measurement state is left.
    if (state_ == sample_measurement_state(chemistry_.chemistry_type, params_for(chemistry_.chemistry_type)))
        produce_result(t);
    const uint8_t from = state_;
    const uint8_t next = walk_next(r);
    // Logged before enter_state changes state_ and resets seconds_in_state_.
    leave_state(r);
    // An invalid next state is logged as an error by enter_state instead.
    if (next < state_count_ && logs(kTaskStateMachine, kSeverityInfo))
        log(kTaskStateMachine, kSeverityInfo, "sm_next", 439,
            format("State %u -> %u after %u s", from, next, seconds_in_state_));
    enter_state(next, t);
}

// Each counter slot follows its trigger: reset to 0, add and test, or just add, all wrapping at 8
// bits. Example: increment 1 and max 2 jumps on the third pass, when the counter reaches 3, and
// sets it back to 0.
uint8_t VirtualSensor::walk_next(const StateRecord& r) {
    uint8_t next = r.default_next;
    for (std::size_t j = 0; j < counters_.size(); ++j) {
        const CounterTrigger& k = r.counters[j];
        if (k.kind == kCounterReset) {
            counters_[j] = 0;
        } else if (k.kind == kCounterIncAndTest) {
            counters_[j] = static_cast<uint8_t>(counters_[j] + k.increment);
            if (counters_[j] > k.max_value) {
                next = k.goto_state;  // later counters override earlier ones
                counters_[j] = 0;
            }
        } else {
            counters_[j] = static_cast<uint8_t>(counters_[j] + k.increment);
        }
    }
    return next;
}

void VirtualSensor::leave_state(const StateRecord& r) {
    // Both logs are debug entries only; they change no state.
    if (r.pump_on == 1 && logs(kTaskPump, kSeverityDebug))
        log(kTaskPump, kSeverityDebug, "pump_stroke", 188, format("Hall stop reached after %u s", seconds_in_state_));
    if (lights_on(SignalInputs{.record = &r}) && logs(kTaskOptics, kSeverityDebug))
        log(kTaskOptics, kSeverityDebug, "led_set", 97, format("LEDs off after %u s", seconds_in_state_));
}

void VirtualSensor::enter_state(uint8_t next, uint32_t t) {
    // An invalid reference ends the run but leaves state_ at the state it came from.
    if (next >= state_count_) {
        log(kTaskStateMachine, kSeverityError, "sm_next", 431,
            format("Invalid state reference %u in state %u", next, state_));
        end_run();
        return;
    }
    state_ = next;
    seconds_in_state_ = 0;
    entered_at_ = t;
    const StateRecord& r = states_[next];
    if (r.pump_on == 1) {
        // Each pump stroke adds one to the stroke meter in the FRAM block as the state is entered.
        count_stroke();
        const char* direction = r.pump_direction == 0 ? "inject" : "withdraw";
        if (logs(kTaskPump, kSeverityDebug))
            log(kTaskPump, kSeverityDebug, "pump_stroke", 161,
                format("Pump %s stroke, %u us a step", direction, r.step_period_us));
        // Only the first stroke in each new period logs the timeout.
        if (t / kHallGlitchSeconds != hall_glitch_slot_) {
            hall_glitch_slot_ = t / kHallGlitchSeconds;
            // The stroke goes on after the retry: the run and its records are as without it.
            log(kTaskPump, kSeverityError, "pump_stroke", 176,
                format("Hall sensor timeout on %s stroke, retried", direction));
        }
    }
    if (lights_on(SignalInputs{.record = &r}) && logs(kTaskOptics, kSeverityDebug)) {
        unsigned leds = 0;
        for (std::size_t i = 0; i < r.led_on.size(); ++i)
            if (r.led_on[i] != 0) leds |= 1u << i;
        log(kTaskOptics, kSeverityDebug, "led_set", 84, format("LEDs 0x%X on, photodiodes powered", leds));
    }
    // state_ stays on the idle state, but the run is over.
    if (r.mode == kModeIdle) {
        log(kTaskStateMachine, kSeverityInfo, "sm_next", 447, format("Idle state %u reached", next));
        end_run();
    }
}

// Only clears the flag; step or STOP_STATE_MACHINE then flushes the processing.
void VirtualSensor::end_run() { running_ = false; }

void VirtualSensor::advance_pump_test() {
    if (!pump_test_.active) return;
    // The stroke ends on the step where elapsed reaches its length: a 4 s stroke counts on the
    // fourth step.
    if (++pump_test_.elapsed < pump_test_.stroke_seconds) return;
    count_stroke();
    if (pump_test_.continuous) {
        // A continuous test alternates inject and withdraw strokes until stopped.
        pump_test_.direction ^= 1;
        pump_test_.elapsed = 0;
    } else {
        pump_test_.active = false;
    }
}

void VirtualSensor::count_stroke() {
    // Decodes the block, counts the stroke, then encodes it back into fram_.
    FramFactoryBlock fram = FramFactoryBlock::from_bytes(fram_.data());
    ++fram.pump_stroke_meter;
    fram_ = block_of(fram);
}

uint8_t VirtualSensor::live_mode() const { return running_ ? states_[state_].mode : kModeIdle; }

// Builds one raw record per second of sensor time and leaves it as the live record.
void VirtualSensor::produce_record(uint32_t t) {
    RawRecord r;
    r.counter = ++record_counter_;
    r.sensor_time = t;
    r.state = state_;
    // Steps 25 millidegrees a minute over an 11-minute cycle, 21400 to 21650. Example: t = 600 is
    // minute 10, giving 21650.
    r.temperature_mdeg = 21400 + static_cast<int32_t>((t / 60) % 11) * 25;
    // Dips by 0, 4 or 8 mV in turn with the record counter.
    r.supply_mv = supply_mv_ - static_cast<int32_t>(record_counter_ % 3) * 4;
    const StateRecord* running_state = running_ ? &states_[state_] : nullptr;
    r.channels = signals_->channels(SignalInputs{chemistry_.chemistry_type, state_, running_state, optics_test_,
                                                 record_counter_});
    r.hall_inject = kHallRestInject;
    r.hall_withdraw = kHallRestWithdraw;
    // A running pump test takes precedence over a pump state's stroke.
    if (pump_test_.active) {
        const bool inject = pump_test_.direction == 0;
        uint16_t& hall = inject ? r.hall_inject : r.hall_withdraw;
        hall = hall_reading(hall, inject ? pump_test_.hall_stop_inject : pump_test_.hall_stop_withdraw,
                            pump_test_.elapsed, pump_test_.stroke_seconds);
    } else if (running_state && running_state->pump_on == 1) {
        const bool inject = running_state->pump_direction == 0;
        uint16_t& hall = inject ? r.hall_inject : r.hall_withdraw;
        const PumpDefaults pump = PumpDefaults::from_bytes(pump_.data());
        hall = hall_reading(hall, inject ? pump.hall_stop_inject : pump.hall_stop_withdraw, seconds_in_state_,
                            std::max<uint32_t>(1, running_state->delay_s));
    }
    const PlatformValues v = platform_values(platform_);
    r.platform_present = 1;
    r.platform_salinity = v.salinity;
    r.platform_temperature = v.temperature;
    r.platform_oxygen = v.oxygen;
    r.platform_depth = v.depth;
    r.platform_time = static_cast<uint32_t>(int64_t{t} + v.time_offset);
    live_ = r;
}

void VirtualSensor::produce_result(uint32_t t) {
    // With on-board processing, results come from add_result, not here.
    if (processing_) return;  // its results come as the processing completes them
    // results_ counts how many results have been asked of the model.
    const MeasurementResult m = signals_->result(chemistry_.chemistry_type, results_++);
    if (m.from_raw_records) return;  // parameters that cannot be processed give none
    const PlatformValues v = platform_values(platform_);
    ProcessedOutput o;
    // DIC results carry the state number in the dive field; others take the platform's dive.
    o.dive = chemistry_.chemistry_type == kChemDic ? state_ : v.dive;
    o.sensor_time = t;
    o.platform_time = static_cast<uint32_t>(int64_t{t} + v.time_offset);
    o.salinity = v.salinity;
    o.temperature = v.temperature;
    o.depth = v.depth;
    o.value = m.value;
    o.validity = 1;
    o.direction = v.direction;
    o.p1 = m.p1;
    o.p2 = m.p2;
    o.p3 = m.p3;
    add_output(o);
}

void VirtualSensor::add_output(const ProcessedRecord& o) {
    output_.push_back(o.to_bytes());
    // Dropping the oldest moves output_first_ on, and a cursor left behind jumps to the new first
    // record.
    if (output_.size() > kMaxOutput) {
        output_.pop_front();
        ++output_first_;
        output_cursor_ = std::max(output_cursor_, output_first_);
    }
}

void VirtualSensor::begin_processing() {
    // Any previous processing is flushed first, so its result is not lost.
    finish_processing();
    const uint8_t chemistry = chemistry_.chemistry_type;
    // A model that pins its results (a test's) is asked for each at the end of a sample
    // measurement instead.
    if (!signals_->result(chemistry, results_).from_raw_records) return;
    const std::array<ThermistorCalibration, 2> thermistors{ThermistorCalibration::from_bytes(thermistors_[0].data()),
                                                           ThermistorCalibration::from_bytes(thermistors_[1].data())};
    std::string problem;
    // The first two thermistor calibrations are used; a problem reported by make is logged as an
    // error.
    processing_ = OnBoardProcessing::make(chemistry, params_for(chemistry), thermistors, problem);
    if (!problem.empty()) log(kTaskProcessing, kSeverityError, "proc_start", 52, "No results: " + problem);
}

ProcessingLog VirtualSensor::processing_steps() {
    // The processing's own log lines are the Processing task's debug entries.
    if (!logs(kTaskProcessing, kSeverityDebug)) return ProcessingLog();
    return ProcessingLog([this](const std::string& line) { log(kTaskProcessing, kSeverityDebug, "proc_step", 118, line); });
}

void VirtualSensor::add_result(std::optional<ProcessedRecord> o) {
    if (!o) return;
    const PlatformValues v = platform_values(platform_);
    // The platform's current dive and direction replace whatever the processing set.
    o->dive = v.dive;
    o->direction = v.direction;
    log(kTaskProcessing, kSeverityInfo, "proc_result", 131,
        format("%s, %s", processing_->value_text(*o).c_str(), o->validity == 1 ? "good" : "bad"));
    add_output(*o);
}

// Only called from step while processing_ exists.
void VirtualSensor::process_record() {
    ProcessingLog steps = processing_steps();
    add_result(processing_->take(live_, steps));
}

void VirtualSensor::finish_processing() {
    // Without processing this does nothing, so callers may call it whenever a run could have
    // ended.
    if (!processing_) return;
    ProcessingLog steps = processing_steps();
    add_result(processing_->finish(steps));
    processing_.reset();
}

void VirtualSensor::check_supply(uint32_t t) {
    // Logs at most once every 600 s of sensor time, on whole multiples of it.
    if (supply_low() && t % kSupplyCheckSeconds == 0) log_low_supply();
}

void VirtualSensor::log_low_supply() {
    log(kTaskSupervisor, kSeverityError, "supply_check", 64,
        format("Supply %.1f V, below the %.1f V needed to run", supply_mv_ / 1000.0, kMinimumSupplyMv / 1000.0));
}

void VirtualSensor::stop_tests() {
    pump_test_.active = false;
    optics_test_ = false;
    valve_test_ = 0;
}

void VirtualSensor::log(uint8_t task, uint8_t severity, const char* function, int line, std::string message) {
    // Severity is a bit tested against the task's filter; filtered entries use no counter.
    if ((task_filters_[task] & severity) == 0) return;
    DiagnosticEntry e;
    e.counter = next_diagnostic_++;
    e.function = function;
    e.line = line;
    e.task = task;
    e.severity = severity;
    e.message = std::move(message);
    diagnostics_.push_back(std::move(e));
    if (diagnostics_.size() > kMaxDiagnostics) diagnostics_.pop_front();
}

void VirtualSensor::add_restart(uint16_t cause) {
    // Supply in tenths of a volt: 12400 mV gives 124.
    const auto tenths = static_cast<uint16_t>(std::clamp(supply_mv_ / 100, 0, 0xFFFF));
    restarts_.push_front(RestartEntry{1, cause, tenths, ++restart_counter_, now_locked()});
    if (restarts_.size() > kMaxRestarts) restarts_.pop_back();
}

void VirtualSensor::restart_into(uint8_t program, uint16_t cause) {
    // The program is set before power_up, which only simulates firmware.
    program_ = program;
    add_restart(cause);
    power_up();
    // Stays set until take_restart_notice reads it.
    restart_notice_ = true;
}

void VirtualSensor::power_up() {
    // Downtime is not replayed; the tables, logs, output and clock offset survive, only cursors
    // and run state reset.
    last_tick_ = clock_->now();
    running_ = false;
    state_ = 0;
    seconds_in_state_ = 0;
    counters_.fill(0);
    stop_tests();
    led_ = false;
    image_.clear();
    expected_block_ = 0;
    record_counter_ = 0;
    diagnostic_cursor_ = 0;
    // Unread output stays, but reading starts again from the oldest record held.
    output_cursor_ = output_first_;
    restart_cursor_ = 0;
    live_ = RawRecord{};
    processing_.reset();
    // A bootloader stops here: no log, no record, no autostart.
    if (program_ != kRunningFirmware) return;
    log(kTaskSupervisor, kSeverityInfo, "main", 88, "Restarted after reset");
    if (supply_low()) log_low_supply();
    // The live record holds data from the first moment after a restart.
    produce_record(now_locked());
    const uint8_t autostart = chemistry_.auto_deploy_start;
    if (autostart != kStartStateNone) start_state_machine(autostart);
}

// ---- inspection -----------------------------------------------------------------------------------

bool VirtualSensor::take_restart_notice() {
    std::lock_guard lock(mutex_);
    // Reads and clears the flag without catching up.
    return std::exchange(restart_notice_, false);
}

uint8_t VirtualSensor::running_program() {
    std::lock_guard lock(mutex_);
    // These getters catch up first so they report the sensor as of now.
    catch_up();
    return program_;
}

bool VirtualSensor::state_machine_running() {
    std::lock_guard lock(mutex_);
    catch_up();
    return running_;
}

uint8_t VirtualSensor::current_state() {
    std::lock_guard lock(mutex_);
    catch_up();
    return state_;
}

uint32_t VirtualSensor::sensor_time() {
    std::lock_guard lock(mutex_);
    catch_up();
    return now_locked();
}

uint32_t VirtualSensor::record_counter() {
    std::lock_guard lock(mutex_);
    catch_up();
    return record_counter_;
}

// A copy of the last complete image installed, taken under the lock.
std::vector<uint8_t> VirtualSensor::last_firmware_image() {
    std::lock_guard lock(mutex_);
    return last_image_;
}

std::vector<StateRecord> VirtualSensor::state_table() {
    std::lock_guard lock(mutex_);
    // Only the states that count, not the padding slots.
    return {states_.begin(), states_.begin() + state_count_};
}

std::string VirtualSensor::firmware_version() {
    std::lock_guard lock(mutex_);
    return firmware_version_;
}

void VirtualSensor::set_supply_mv(int32_t millivolts) {
    std::lock_guard lock(mutex_);
    // Seconds up to now are simulated with the old supply before it changes.
    catch_up();
    supply_mv_ = millivolts;
}

void VirtualSensor::set_hardware_variant(uint32_t variant) {
    std::lock_guard lock(mutex_);
    // No catch up: the new variant applies from the next command that reads it.
    hardware_variant_ = variant;
}

}  // namespace rivulet
