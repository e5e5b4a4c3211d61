#pragma once
// The firmware's side of every command in the catalogue, written from what the application relies
// on. The sensor simulates lazily: each request first advances it through every whole second of
// its clock since the last one, so tests step a ManualClock instead of sleeping.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/onboard_processing.h"
#include "emulator/sensor_blocks.h"
#include "emulator/sensor_profile.h"
#include "emulator/signal_model.h"
#include "emulator/sim_clock.h"
#include "link/frame.h"
#include "monitor/raw_record.h"
#include "params/chemistry_config.h"
#include "statemachine/state_record.h"

namespace rivulet {

// Status values the virtual sensor answers with beyond those the application knows by name.
namespace sensor_status {
inline constexpr uint8_t kOk = 0;
inline constexpr uint8_t kBusy = 2;              // not while the state machine (or a test) runs
inline constexpr uint8_t kInvalidArgument = 3;   // index, value or kind out of range
inline constexpr uint8_t kBadLength = 4;
inline constexpr uint8_t kVoltageTooLow = 6;
inline constexpr uint8_t kWrongProgram = 7;      // not available in the program that runs now
inline constexpr uint8_t kUnknownCommand = 8;
inline constexpr uint8_t kLegacyIdentity = 9;
inline constexpr uint8_t kNoData = 10;           // no record, entry or log line to return now
inline constexpr uint8_t kNotFitted = 11;        // the hardware for this block is not fitted
inline constexpr uint8_t kOutOfSequence = 12;    // firmware block not the next one expected
}  // namespace sensor_status

class VirtualSensor {
public:
    VirtualSensor(SensorProfile profile, std::shared_ptr<const SimClock> clock,
                  std::shared_ptr<const SignalModel> signal_model = nullptr);
    VirtualSensor(const VirtualSensor&) = delete;
    VirtualSensor& operator=(const VirtualSensor&) = delete;

    // Answers one request frame: code and sequence number echoed, status, payload length and
    // payload. Nothing for a frame that cannot be a request (payload length above 123).
    std::optional<CommandFrame> handle(const CommandFrame& request);

    // True once after the sensor restarted between bootloader and application (the device on the
    // link then goes away and comes back).
    bool take_restart_notice();

    // For tests and the demo; each first brings the simulation up to the clock.
    uint8_t running_program();
    bool state_machine_running();
    uint8_t current_state();
    uint32_t sensor_time();
    uint32_t record_counter();
    std::vector<uint8_t> last_firmware_image();
    // The state table as the sensor holds it (its first state-count states).
    std::vector<StateRecord> state_table();
    std::string firmware_version();
    void set_supply_mv(int32_t millivolts);
    void set_hardware_variant(uint32_t variant);
    const SensorProfile& profile() const { return profile_; }

private:
    struct Answer {
        uint8_t status = sensor_status::kOk;
        std::size_t length = 0;
    };
    struct PumpTest {
        bool active = false;
        bool continuous = false;
        uint8_t direction = 0;  // 0 inject, 1 withdraw
        uint32_t stroke_seconds = 1;
        uint32_t elapsed = 0;
        uint16_t hall_stop_inject = 0, hall_stop_withdraw = 0;
    };

    Answer dispatch(const CommandFrame& rq, uint8_t* out);
    Answer reply_with(uint8_t* out, std::span<const uint8_t> bytes);
    Answer store(std::vector<uint8_t>& block, const uint8_t* in);

    Answer get_chemistry_params(const CommandFrame& rq, uint8_t* out);
    Answer set_chemistry_params(const CommandFrame& rq);
    Answer set_state(const uint8_t* in);
    Answer start_state_machine(uint8_t start);
    Answer write_firmware_block(const uint8_t* in);
    Answer set_schedule(const uint8_t* in);
    Answer start_pump_test(const uint8_t* in);

    // Simulation, all under mutex_.
    uint32_t now_locked() const;
    void catch_up();
    void step();
    void advance_state_machine(uint32_t t);
    uint8_t walk_next(const StateRecord& r);
    void leave_state(const StateRecord& r);
    void enter_state(uint8_t next, uint32_t t);
    void end_run();
    void advance_pump_test();
    void produce_record(uint32_t t);
    void produce_result(uint32_t t);
    void begin_processing();
    void process_record();
    void finish_processing();
    ProcessingLog processing_steps();
    void add_result(std::optional<ProcessedRecord> o);
    void add_output(const ProcessedRecord& o);
    void stop_tests();
    void restart_into(uint8_t program, uint16_t cause);
    void power_up();
    bool logs(uint8_t task, uint8_t severity) const { return (task_filters_[task] & severity) != 0; }
    void log(uint8_t task, uint8_t severity, const char* function, int line, std::string message);
    void check_supply(uint32_t t);
    void log_low_supply();
    void add_restart(uint16_t cause);
    std::size_t accepted_params_length(uint8_t chemistry) const;
    std::vector<uint8_t>& params_for(uint8_t chemistry);
    bool supply_low() const { return supply_mv_ < kMinimumSupplyMv; }
    uint8_t live_mode() const;
    void count_stroke();

    mutable std::mutex mutex_;
    const SensorProfile profile_;
    const std::shared_ptr<const SimClock> clock_;
    const std::shared_ptr<const SignalModel> signals_;

    // Kept in the sensor's non-volatile memories: they survive a restart.
    std::array<uint8_t, 29> identity_{};
    std::string firmware_version_;  // the profile's, until an image names another
    ChemistryConfig chemistry_;
    std::map<uint8_t, std::vector<uint8_t>> params_;
    std::vector<StateRecord> states_;  // 255 slots; the first state_count_ form the table
    uint16_t state_count_ = 0;
    std::string state_machine_file_;
    emu::Block pump_, optics_, pmt_, dic_, rs232_, rs485_, platform_, fram_, driver_board_;
    std::array<emu::Block, 3> thermistors_;
    emu::Schedule schedule_;
    std::array<uint8_t, emu::kTaskCount> task_filters_{};
    std::deque<emu::DiagnosticEntry> diagnostics_;
    int32_t next_diagnostic_ = 1;
    int32_t diagnostic_cursor_ = 0;  // counter of the next entry READ_DIAGNOSTICS returns
    std::deque<std::array<uint8_t, ProcessedRecord::kSize>> output_;
    uint64_t output_first_ = 0;   // absolute number of output_.front()
    uint64_t output_cursor_ = 0;  // absolute number of the next record READ_OUTPUT_RECORD returns
    std::deque<emu::RestartEntry> restarts_;  // newest first, at most 10
    std::size_t restart_cursor_ = 0;
    uint32_t restart_counter_ = 0;
    uint32_t stroke_meter_ = 0;
    int64_t clock_offset_ = 0;  // sensor time = clock time + offset
    int32_t supply_mv_;
    uint32_t hardware_variant_;

    // Lost at a restart.
    uint8_t program_;
    int64_t last_tick_ = 0;  // clock second simulated last
    RawRecord live_;
    uint32_t record_counter_ = 0;
    bool running_ = false;
    uint8_t state_ = 0;
    uint32_t seconds_in_state_ = 0;
    uint32_t entered_at_ = 0;           // sensor time the current state was entered
    int64_t schedule_used_until_ = -1;  // the scheduled time a waiting state last went on at
    std::array<uint8_t, 6> counters_{};
    uint32_t results_ = 0;
    // The run's processing of its raw records; none for a chemistry without it, or while idle.
    std::unique_ptr<OnBoardProcessing> processing_;
    uint32_t hall_glitch_slot_ = 0;  // the period of the sensor's clock the last Hall glitch fell in
    PumpTest pump_test_;
    bool optics_test_ = false;
    uint16_t valve_test_ = 0;
    bool led_ = false;
    std::vector<uint8_t> image_;
    uint32_t expected_block_ = 0;
    std::vector<uint8_t> last_image_;
    bool restart_notice_ = false;
};

}  // namespace rivulet
