// Every code of the catalogue is answered, with the reply lengths the catalogue gives, and each
// program and firmware profile answers what its firmware would.
#include <map>

#include "emulator/default_tables.h"
#include "link/identity.h"
#include "sensor_fixture.h"

namespace rivulet::testing {
namespace {

// A request payload that the command accepts on a current nitrate sensor, or zeros.
std::vector<uint8_t> sample_request(const CommandInfo& c) {
    // A variable-length request starts empty and is filled by its case below; a fixed one is zeros
    // of the catalogue length.
    std::vector<uint8_t> p(c.request_length == kVariable ? 0 : static_cast<std::size_t>(c.request_length), 0);
    switch (c.code) {
        // The first four bytes give the number of bytes wanted: 29 on a current sensor, where
        // older firmware takes 23.
        case GET_CHEMISTRY_PARAMS: le::put_u32(p.data(), 29); break;
        case SET_CHEMISTRY_PARAMS: {
            const auto block = emu::default_chemistry_params(kChemNitrate);
            // The block is preceded by its own length as a 32-bit little-endian value.
            p.assign(4, 0);
            le::put_u32(p.data(), static_cast<uint32_t>(block.size()));
            p.insert(p.end(), block.begin(), block.end());
            break;
        }
        case SET_CHEMISTRY_CONFIG: {
            const auto b = emu::default_chemistry_config(kChemNitrate).to_bytes();
            p.assign(b.begin(), b.end());
            break;
        }
        case SET_CLOCK: {
            // A clock payload for a fixed second count.
            const auto b = emu::clock_bytes(1'700'000'000);
            p.assign(b.begin(), b.end());
            break;
        }
        case GET_RESTART_LOG_ENTRY: p[0] = 1; break;
        case OPEN_OUTPUT_STREAM: p = {2, 0xFF, 0xFF}; break;
        case READ_OUTPUT_RECORD: p[0] = 2; break;
        case OPEN_DIAGNOSTICS: p = {0, 0xFF, 0xFF}; break;
        case SET_STATE: p[1] = 0; p[2] = 1; break;  // state 0, not the last
        default: break;
    }
    return p;
}

TEST_F(SensorTest, EveryCatalogueCommandIsAnsweredWithItsReplyLength) {
    connect(SensorProfile::current(kChemNitrate));
    // Statuses other than 0 for the sample requests, and why.
    const std::map<uint16_t, uint8_t> refused = {
        {START_APPLICATION, sensor_status::kWrongProgram},      // the application already runs
        {WRITE_FIRMWARE_BLOCK, sensor_status::kInvalidArgument},  // block kind 0
        {READ_OUTPUT_RECORD, sensor_status::kNoData},           // nothing measured yet
    };
    // Every entry is sent in turn on one connected sensor, so each command runs after those before
    // it in catalogue order.
    for (const CommandInfo& c : command_catalogue()) {
        SCOPED_TRACE(std::string(c.name));
        const auto request = sample_request(c);
        const Reply r = send(c.code, request);
        // ASSERT stops the test at the first exchange that gets no reply at all.
        ASSERT_EQ(r.transport, transport::kOk);
        // The reply carries the request's code.
        EXPECT_EQ(r.frame.code(), c.code);
        const auto it = refused.find(c.code);
        const uint8_t expected = it == refused.end() ? 0 : it->second;
        EXPECT_EQ(r.status, expected);
        // Only accepted commands have their reply length checked.
        if (r.status != 0) continue;
        // For a kVariable reply the expected size is the request's first 32-bit little-endian
        // value, 29 for GET_CHEMISTRY_PARAMS.
        const std::size_t length = c.reply_length == kVariable ? le::u32(request.data())
                                                                : static_cast<std::size_t>(c.reply_length);
        EXPECT_EQ(r.payload.size(), length);
    }
}

TEST_F(SensorTest, EveryFixedLengthCommandRefusesAnotherLengthWith4) {
    connect(SensorProfile::current(kChemNitrate));
    for (const CommandInfo& c : command_catalogue()) {
        SCOPED_TRACE(std::string(c.name));
        // Three bytes are shorter than the 4-byte length field a variable request starts with.
        if (c.request_length == kVariable) {
            const uint8_t n[] = {29, 0, 0};  // not even room for the length field
            EXPECT_EQ(send(c.code, n).status, sensor_status::kBadLength);
            continue;
        }
        // One byte too long and, below, one too short; no other length is tried.
        const std::vector<uint8_t> longer(static_cast<std::size_t>(c.request_length) + 1, 0);
        EXPECT_EQ(send(c.code, longer).status, sensor_status::kBadLength);
        // The guard keeps a zero-length request from computing size_t(0) - 1, which would wrap to
        // a huge vector size.
        if (c.request_length > 0) {
            const std::vector<uint8_t> shorter(static_cast<std::size_t>(c.request_length) - 1, 0);
            EXPECT_EQ(send(c.code, shorter).status, sensor_status::kBadLength);
        }
    }
}

TEST_F(SensorTest, BootloaderAnswersOnlyWhatABootloaderKnows) {
    connect(SensorProfile::in_bootloader(kChemNitrate));
    // Any code not listed must be refused with kWrongProgram.
    const std::map<uint16_t, uint8_t> answered = {
        {GET_IDENTITY_LEGACY, 0}, {SET_IDENTITY_LEGACY, 0}, {GET_IDENTITY, 0}, {SET_IDENTITY, 0},
        {GET_DEVICE_INFO, 0},
        {WRITE_FIRMWARE_BLOCK, sensor_status::kInvalidArgument},  // zeros: block kind 0
    };
    for (const CommandInfo& c : command_catalogue()) {
        if (c.code == START_APPLICATION) continue;  // restarts the sensor: its own test
        SCOPED_TRACE(std::string(c.name));
        const Reply r = send(c.code, sample_request(c));
        ASSERT_EQ(r.transport, transport::kOk);
        const auto it = answered.find(c.code);
        EXPECT_EQ(r.status, it == answered.end() ? sensor_status::kWrongProgram : it->second);
    }
    DeviceInfo info;
    ASSERT_EQ(get_device_info(link, info), 0);
    EXPECT_EQ(info.running_program, kRunningBootloader);
}

TEST_F(SensorTest, OlderFirmwareAnswersTheOlderCommandForms) {
    // Older firmware given a known name and serial, so the fallbacks below can be checked against
    // them.
    SensorProfile p = SensorProfile::older_firmware(kChemPhosphate);
    p.name = "Phosphate Legacy";
    p.serial = 615;
    connect(p);
    struct Case {
        uint16_t code;
        std::vector<uint8_t> payload;
        uint8_t status;
        std::size_t reply_length;
    };
    std::vector<uint8_t> n29(4, 0), n23(4, 0), optics(36, 0);
    le::put_u32(n29.data(), 29);
    le::put_u32(n23.data(), 23);
    // The newer identity commands answer kLegacyIdentity, GET_CHEMISTRY_PARAMS takes 23 instead of
    // 29, and the optics test exists only in its legacy 16-byte form.
    const Case cases[] = {
        {GET_IDENTITY, {}, sensor_status::kLegacyIdentity, 0},
        {SET_IDENTITY, std::vector<uint8_t>(29, 0), sensor_status::kLegacyIdentity, 0},
        {GET_DEVICE_INFO, {}, sensor_status::kLegacyIdentity, 0},
        {GET_IDENTITY_LEGACY, {}, 0, 27},
        {GET_CHEMISTRY_PARAMS, n29, sensor_status::kBadLength, 0},
        {GET_CHEMISTRY_PARAMS, n23, 0, 23},
        {START_OPTICS_TEST, optics, sensor_status::kUnknownCommand, 0},
        {START_OPTICS_TEST_LEGACY, std::vector<uint8_t>(optics.begin(), optics.begin() + 16), 0, 0},
        {GET_PMT_CONFIG, {}, sensor_status::kUnknownCommand, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Reply r = send(c.code, c.payload);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.payload.size(), c.reply_length);
    }
    EXPECT_EQ(get(GET_SCHEDULE).at(0), 2);  // schedule format 2
    EXPECT_EQ(get(GET_CHEMISTRY_PARAMS, {23, 0, 0, 0}).at(0), 0);  // older nutrient layout marker

    // The client's fallbacks reach the identity through the older command.
    FirmwareVersion version;
    // These client calls succeed although GET_IDENTITY and GET_DEVICE_INFO are refused on this
    // sensor.
    ASSERT_EQ(get_firmware_version(link, version), 0);
    EXPECT_EQ(version.text(), "RIVULET_2_7_19");
    IdentityRecord id;
    ASSERT_EQ(get_identity(link, id), 0);
    EXPECT_EQ(id.name_text(), "Phosphate Legacy");
    EXPECT_EQ(id.sensor_serial, 615);
    DeviceInfo info;
    ASSERT_EQ(get_device_info(link, info), 0);
    EXPECT_EQ(info.device_type, 7310);
    EXPECT_EQ(info.running_program, kRunningFirmware);
    // The rename goes through set_identity and is read back the same way, so the legacy write path
    // is covered as well.
    id.set_name("Renamed");
    id.sensor_serial = 616;
    ASSERT_EQ(set_identity(link, id), 0);
    IdentityRecord back;
    ASSERT_EQ(get_identity(link, back), 0);
    EXPECT_EQ(back.name_text(), "Renamed");
    EXPECT_EQ(back.sensor_serial, 616);
}

TEST_F(SensorTest, UnknownCodesAndImpossibleFramesAreNotMistakenForCommands) {
    connect(SensorProfile::current(kChemNitrate));
    // A code the sensor does not know is answered with kUnknownCommand.
    EXPECT_EQ(send(0x0300).status, sensor_status::kUnknownCommand);
    // A payload length beyond the frame is no request: the sensor stays silent.
    CommandFrame garbage = CommandFrame::request(GET_STATUS);
    // handle is called directly, bypassing the link; no value means no reply is produced.
    garbage.set_payload_length(200);
    EXPECT_FALSE(sensor->handle(garbage).has_value());
}

}  // namespace
}  // namespace rivulet::testing
