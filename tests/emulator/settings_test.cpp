// A set writes what a get returns, for every stored block; values the sensor cannot take are refused.
#include <map>

#include "emulator/default_tables.h"
#include "link/identity.h"
#include "sensor_fixture.h"
#include "util/time.h"

namespace rivulet::testing {
namespace {

// XORs byte i with the low 8 bits of 0x5A + 3*i, so byte 0 is flipped with 0x5A and byte 1 with
// 0x5D. The mask first becomes zero at i = 226, so in blocks shorter than that every byte changes.
// Applying it twice restores the input.
std::vector<uint8_t> altered(std::vector<uint8_t> b) {
    for (std::size_t i = 0; i < b.size(); ++i) b[i] ^= static_cast<uint8_t>(0x5A + 3 * i);
    return b;
}

// Builds a request from a short header, such as the 4-byte length header of the chemistry
// parameters, followed by a block.
std::vector<uint8_t> cat(std::initializer_list<uint8_t> head, const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> v(head);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

// Each block is read, altered, written with the command code one above its get, and read again.
// The test therefore relies on every listed set code being its get code + 1.
TEST_F(SensorTest, EverySettingsBlockRoundTrips) {
    connect(SensorProfile::current(kChemNitrate));
    struct Block {
        uint16_t get;
        std::vector<uint8_t> index;  // request of the get, and prefix of the set
        // The payload length the get must return, which is also the length of the block written
        // back.
        std::size_t size;
    };
    const Block blocks[] = {
        {GET_IDENTITY, {}, 29},          {GET_FRAM_FACTORY, {}, 9},       {GET_DRIVER_BOARD_NVRAM, {}, 5},
        {GET_PUMP_DEFAULTS, {}, 25},     {GET_OPTICS_DEFAULTS, {}, 11},   {GET_DIC_CONFIG, {}, 9},
        {GET_PMT_CONFIG, {}, 20},        {GET_CHEMISTRY_CONFIG, {}, 18},  {GET_THERMISTOR_CAL, {0}, 18},
        {GET_THERMISTOR_CAL, {1}, 18},   {GET_THERMISTOR_CAL, {2}, 18},   {GET_PLATFORM_DEFAULTS, {}, 36},
        {GET_RS232_CONFIG, {}, 13},      {GET_RS485_CONFIG, {}, 17},
    };
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.get);
        const Reply before = send(b.get, b.index);
        ASSERT_EQ(before.status, 0);
        ASSERT_EQ(before.payload.size(), b.size);
        const auto changed = altered(before.payload);
        auto request = b.index;
        request.insert(request.end(), changed.begin(), changed.end());
        // The cast is needed because b.get + 1 is promoted to int.
        ASSERT_EQ(send(static_cast<uint16_t>(b.get + 1), request).status, 0);
        EXPECT_EQ(send(b.get, b.index).payload, changed);
    }
    // Thermistors are kept apart.
    EXPECT_NE(get(GET_THERMISTOR_CAL, {0}), get(GET_THERMISTOR_CAL, {1}));
    // Only thermistors 0-2 exist, so index 3 is refused.
    EXPECT_EQ(send(GET_THERMISTOR_CAL, {3}).status, sensor_status::kInvalidArgument);
}

TEST_F(SensorTest, DriverBoardBlockNeedsTheHardwareVariantThatFitsIt) {
    connect(SensorProfile::current(kChemNitrate));
    // Variants 0-7 are tried in turn. get_status first confirms that the sensor reports the
    // variant just set.
    for (uint32_t variant : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        sensor->set_hardware_variant(variant);
        StatusSnapshot s;
        ASSERT_EQ(get_status(link, s), 0);
        EXPECT_EQ(s.hardware_variant, variant);
        // Only variants 3 and 6 carry the driver board. On every other variant, both reading and
        // writing its block are refused.
        const bool fitted = variant == 3 || variant == 6;
        EXPECT_EQ(send(GET_DRIVER_BOARD_NVRAM).status, fitted ? 0 : sensor_status::kNotFitted) << variant;
        // Five bytes, the size of this block in the table above.
        EXPECT_EQ(send(SET_DRIVER_BOARD_NVRAM, {0, 9, 0, 0, 0}).status, fitted ? 0 : sensor_status::kNotFitted);
    }
}

TEST_F(SensorTest, ChemistryParametersFollowTheChemistryTypeAndItsLength) {
    connect(SensorProfile::current(kChemNitrate));
    // The config is read once and only byte 1, the chemistry type, is changed, so every other
    // config field stays as the sensor had it.
    auto config = get(GET_CHEMISTRY_CONFIG);
    std::map<uint8_t, std::vector<uint8_t>> written;
    for (uint8_t type = kChemGeneric; type <= kChemAmmonia; ++type) {
        SCOPED_TRACE(static_cast<int>(type));
        config[1] = type;
        ASSERT_EQ(send(SET_CHEMISTRY_CONFIG, config).status, 0);
        const auto n = static_cast<uint8_t>(emu::chemistry_params_length(type));
        // The request header starts with the block length. Asking for one byte more than the
        // type's length is refused, so the sensor checks the exact length.
        EXPECT_EQ(send(GET_CHEMISTRY_PARAMS, {static_cast<uint8_t>(n + 1), 0, 0, 0}).status, sensor_status::kBadLength);
        const auto block = get(GET_CHEMISTRY_PARAMS, {n, 0, 0, 0});
        EXPECT_EQ(block, emu::default_chemistry_params(type));
        // The altered block is kept per type, so that the second pass can show that no type's
        // write overwrote another's.
        written[type] = altered(block);
        ASSERT_EQ(send(SET_CHEMISTRY_PARAMS, cat({n, 0, 0, 0}, written[type])).status, 0);
        // A block of another length is refused and changes nothing.
        EXPECT_EQ(send(SET_CHEMISTRY_PARAMS, cat({23, 0, 0, 0}, std::vector<uint8_t>(23, 7))).status,
                  sensor_status::kBadLength);
    }
    // Each chemistry keeps its own block.
    for (uint8_t type = kChemGeneric; type <= kChemAmmonia; ++type) {
        config[1] = type;
        ASSERT_EQ(send(SET_CHEMISTRY_CONFIG, config).status, 0);
        const auto n = static_cast<uint8_t>(emu::chemistry_params_length(type));
        EXPECT_EQ(get(GET_CHEMISTRY_PARAMS, {n, 0, 0, 0}), written[type]) << static_cast<int>(type);
    }
    // With an unknown type configured, a request of length 29 is refused as a bad length.
    config[1] = 12;  // no such chemistry
    ASSERT_EQ(send(SET_CHEMISTRY_CONFIG, config).status, 0);
    EXPECT_EQ(send(GET_CHEMISTRY_PARAMS, {29, 0, 0, 0}).status, sensor_status::kBadLength);
}

TEST_F(SensorTest, OlderFirmwareTakesTheClientsShortNutrientBlockFallback) {
    connect(SensorProfile::older_firmware(kChemNitrate));
    auto current = altered(emu::default_chemistry_params(kChemNitrate));
    // Byte 0 differs between the two layouts: it is 1 in the full-length attempt and cleared in
    // the 23-byte fallback.
    current[0] = 1;
    EXPECT_EQ(send(SET_CHEMISTRY_PARAMS, cat({29, 0, 0, 0}, current)).status, sensor_status::kBadLength);
    // The fallback resends bytes 0-22 with the length 23 but keeps the first payload length (33).
    auto legacy = std::vector<uint8_t>(current.begin(), current.begin() + 23);
    legacy[0] = 0;
    // 33 is 4 header bytes plus 29, the frame length of the refused attempt. The sensor takes the
    // block because its header says 23 and the frame holds at least 4 + 23 = 27 bytes.
    ASSERT_EQ(send(SET_CHEMISTRY_PARAMS, cat({23, 0, 0, 0}, legacy), 33).status, 0);
    EXPECT_EQ(get(GET_CHEMISTRY_PARAMS, {23, 0, 0, 0}), legacy);
    // A block longer than the frame carries is not taken.
    EXPECT_EQ(send(SET_CHEMISTRY_PARAMS, cat({23, 0, 0, 0}, legacy), 20).status, sensor_status::kBadLength);
}

TEST_F(SensorTest, IdentityWrittenThroughEitherCommandIsReadBackThroughBoth) {
    connect(SensorProfile::current(kChemNitrate));
    IdentityRecord id;
    ASSERT_EQ(get_identity(link, id), 0);
    EXPECT_EQ(id.name_text(), "Nitrate Sensor");
    ASSERT_TRUE(id.set_name("ABCDEFGHIJKLMNOPQRST"));  // 20 characters: no terminator in the name field
    // 65535 is the largest 16-bit serial, so it checks that the top value survives the round trip.
    id.sensor_serial = 65535;
    id.board_serial = 4242;
    ASSERT_EQ(set_identity(link, id), 0);
    IdentityRecord back;
    ASSERT_EQ(get_identity(link, back), 0);
    EXPECT_EQ(back, id);

    // The older record is 27 bytes. Byte 0 is the validity flag, byte 1 the running firmware, the
    // name starts at byte 2, byte 23 is the family, bytes 24-25 the little-endian serial and byte
    // 26 the bootloader version.
    auto legacy = get(GET_IDENTITY_LEGACY);
    ASSERT_EQ(legacy.size(), 27u);
    EXPECT_EQ(legacy[0], 1);                  // serial and bootloader version valid
    EXPECT_EQ(legacy[1], kRunningFirmware);
    EXPECT_EQ(le::u16(&legacy[24]), 65535);
    EXPECT_EQ(legacy[23], 2);                 // device family of a wet chemical sensor
    EXPECT_EQ(legacy[26], 4);                 // bootloader version

    // Writing 'Z' into byte 2 replaces the first letter of the name, and bytes 24-25 carry the new
    // serial.
    legacy[2] = 'Z';
    le::put_u16(&legacy[24], 77);
    ASSERT_EQ(send(SET_IDENTITY_LEGACY, legacy).status, 0);
    ASSERT_EQ(get_identity(link, back), 0);
    EXPECT_EQ(back.name_text(), "ZBCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(back.sensor_serial, 77);
    EXPECT_EQ(back.board_serial, 4242);  // not part of the older record
}

TEST_F(SensorTest, ClockIsSetAndThenRunsWithTheSensorsClock) {
    connect(SensorProfile::current(kChemNitrate));
    CalendarTime leap_day{2024, 2, 29, 12, 34, 56};
    // clock_bytes gives 8 bytes: year little-endian in bytes 1-2, then month, day, hour, minute
    // and second in bytes 3-7.
    const auto set = emu::clock_bytes(seconds_from_calendar(leap_day));
    ASSERT_EQ(send(SET_CLOCK, std::span<const uint8_t>(set)).status, 0);
    auto b = get(GET_CLOCK);
    // Read back before any time passes, GET_CLOCK returns exactly the bytes that were set.
    EXPECT_EQ(std::vector<uint8_t>(set.begin(), set.end()), b);
    // 12:34:56 plus 65 s is 12:36:01, the hour, minute and second checked below.
    clock->advance(65);
    b = get(GET_CLOCK);
    EXPECT_EQ(le::u16(&b[1]), 2024);
    EXPECT_EQ(b[3], 2);
    EXPECT_EQ(b[4], 29);
    EXPECT_EQ(b[5], 12);
    EXPECT_EQ(b[6], 36);
    EXPECT_EQ(b[7], 1);
    // The live record carries the same clock as a count of seconds.
    EXPECT_EQ(live_record().sensor_time, seconds_from_calendar(leap_day) + 65);

    const std::vector<std::vector<uint8_t>> invalid = {
        {0, 0xE7, 0x07, 2, 29, 0, 0, 0},   // 29/02/2023
        {0, 0xE8, 0x07, 13, 1, 0, 0, 0},   // month 13
        {0, 0xE8, 0x07, 4, 31, 0, 0, 0},   // 31/04
        {0, 0xE8, 0x07, 1, 1, 24, 0, 0},   // hour 24
        {0, 0xE8, 0x07, 1, 1, 0, 60, 0},   // minute 60
        {0, 0xB1, 0x07, 1, 1, 0, 0, 0},    // 1969
        {0, 0xFF, 0xFF, 1, 1, 0, 0, 0},    // beyond 32-bit seconds
    };
    for (const auto& p : invalid) EXPECT_EQ(send(SET_CLOCK, p).status, sensor_status::kInvalidArgument);
    // No time passes after the advance, so an unchanged value shows that none of the refused
    // settings touched the clock.
    EXPECT_EQ(live_record().sensor_time, seconds_from_calendar(leap_day) + 65);
}

TEST_F(SensorTest, ScheduleKeepsTheFirmwaresFormatAndRefusesUnknownKinds) {
    connect(SensorProfile::current(kChemNitrate));
    emu::Schedule s;
    // The stored version is replaced by the sensor's own, so the expected struct is given version
    // 3 before it is compared.
    s.version = 9;  // whatever the client sends, the sensor keeps its own format
    s.interval_kind = emu::kScheduleEveryMinutes;
    s.interval_value = 20;
    s.start_time = 1'700'000'000;
    s.stop_enabled = 1;
    s.stop_time = 1'800'000'000;
    auto bytes = s.to_bytes();
    ASSERT_EQ(send(SET_SCHEDULE, std::span<const uint8_t>(bytes)).status, 0);
    s.version = 3;
    EXPECT_EQ(emu::Schedule::from_bytes(get(GET_SCHEDULE).data()), s);
    for (uint8_t kind : {2, 3, 6, 255}) {
        // Byte 1 of the encoded schedule is the interval kind, so these sends differ from the
        // accepted one only in the kind.
        bytes[1] = kind;
        EXPECT_EQ(send(SET_SCHEDULE, std::span<const uint8_t>(bytes)).status, sensor_status::kInvalidArgument);
    }
    // After the refused sends, the schedule read back is still the one first accepted.
    EXPECT_EQ(emu::Schedule::from_bytes(get(GET_SCHEDULE).data()), s);
}

TEST_F(SensorTest, FormatTwoScheduleKnowsMinutesOnlyAsEveryThirty) {
    // The older profile's schedule format is version 2. It refuses a free minute interval and
    // accepts only the every-30-minutes kind.
    connect(SensorProfile::older_firmware(kChemPhosphate));
    emu::Schedule s;
    s.interval_kind = emu::kScheduleEveryMinutes;
    s.interval_value = 15;
    auto bytes = s.to_bytes();
    EXPECT_EQ(send(SET_SCHEDULE, std::span<const uint8_t>(bytes)).status, sensor_status::kInvalidArgument);
    s.interval_kind = emu::kScheduleEvery30Minutes;
    s.interval_value = 30;
    bytes = s.to_bytes();
    ASSERT_EQ(send(SET_SCHEDULE, std::span<const uint8_t>(bytes)).status, 0);
    s.version = 2;
    EXPECT_EQ(emu::Schedule::from_bytes(get(GET_SCHEDULE).data()), s);
}

TEST_F(SensorTest, StateTableRoundTripsAndTheLastStateFlagSetsTheCount) {
    connect(SensorProfile::current(kChemNitrate));
    // A fresh sensor reports 14 states. GET_STATE_COUNT takes a one-byte request of 0.
    EXPECT_EQ(le::u16(get(GET_STATE_COUNT, {0}).data()), 14);

    std::vector<StateRecord> table;
    // Three states whose next fields form the cycle 0→1→2→0, each with its own delay and valve
    // bits: 0x0101, 0x0202 and 0x0404.
    for (uint8_t i = 0; i < 3; ++i)
        table.push_back(StateBuilder(0)
                            .delay(10u + i)
                            .next(static_cast<uint8_t>((i + 1) % 3))
                            .valves(static_cast<uint16_t>(0x0101 << i))
                            .counter(i, inc_and_test(1, 4, 2)));
    // load_table sets the last-state flag only on the final record, which sets the count to 3.
    load_table(table);
    EXPECT_EQ(le::u16(get(GET_STATE_COUNT, {0}).data()), 3);
    for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(StateRecord::from_bytes(get(GET_STATE, {i}).data()), table[i]);
    // Index 3 is one past the three states, so it is refused.
    EXPECT_EQ(send(GET_STATE, {3}).status, sensor_status::kInvalidArgument);  // beyond the table

    // A state written without the flag is stored but the table ends where it ended.
    auto write = [&](uint8_t index, uint8_t last, const StateRecord& r) {
        // A state write carries the index, the last-state flag, and then the record.
        std::vector<uint8_t> p{index, last};
        const auto b = r.to_bytes();
        p.insert(p.end(), b.begin(), b.end());
        return send(SET_STATE, p).status;
    };
    const StateRecord far = StateBuilder(1).delay(99).next(0);
    // Index 4 is written without the flag. It is stored, but the count stays 3 and leaves a gap at
    // index 3.
    ASSERT_EQ(write(4, 0, far), 0);
    EXPECT_EQ(le::u16(get(GET_STATE_COUNT, {0}).data()), 3);
    // The flag on index 5 makes the table six long (indices 0-5), and the record stored earlier at
    // index 4 is still there.
    ASSERT_EQ(write(5, 1, StateBuilder(2).delay(1).next(0)), 0);
    EXPECT_EQ(le::u16(get(GET_STATE_COUNT, {0}).data()), 6);
    EXPECT_EQ(StateRecord::from_bytes(get(GET_STATE, {4}).data()), far);
    // The flag on an earlier index shortens the table.
    ASSERT_EQ(write(0, 1, table[0]), 0);
    EXPECT_EQ(le::u16(get(GET_STATE_COUNT, {0}).data()), 1);
    // Index 255 is refused, and the count stays as it was.
    EXPECT_EQ(write(255, 1, table[0]), sensor_status::kInvalidArgument);  // at most 255 states, 0-254
    EXPECT_EQ(le::u16(get(GET_STATE_COUNT, {0}).data()), 1);

    // The table cannot change under a running state machine.
    ASSERT_EQ(write(0, 1, StateBuilder(0).delay(100).next(0)), 0);
    ASSERT_EQ(send(START_STATE_MACHINE, {0}).status, 0);
    // While the machine runs, writes are refused as busy. The same write succeeds once it is
    // stopped.
    EXPECT_EQ(write(0, 1, table[1]), sensor_status::kBusy);
    ASSERT_EQ(send(STOP_STATE_MACHINE).status, 0);
    EXPECT_EQ(write(0, 1, table[1]), 0);
}

}  // namespace
}  // namespace rivulet::testing
