/*
 * Tests the identity, status and device-info records, byte layouts in both directions. It also
 * tests the fallback to legacy commands when the sensor answers with status kLegacyIdentity. The
 * fallback runs only for that status and once per call, and any failure inside it is reported as
 * that status. It also checks the device type names, and that each SET_ command in the catalogue
 * matches its GET_ counterpart.
 */
#include <gtest/gtest.h>

#include "link/catalogue.h"
#include "link/identity.h"
#include "scripted_link.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {

using Fixture = ScriptedLinkTest;

// Lays out the 27-byte legacy identity: valid flag at 0, program at 1, name from 2, family at 23,
// serial little-endian at 24–25 (0x3039 = 12345) and bootloader at 26.
std::array<uint8_t, 27> legacy_record(uint8_t valid, uint8_t program, uint8_t family, uint8_t boot) {
    std::array<uint8_t, 27> b{};
    b[0] = valid;
    b[1] = program;
    const char* name = "OLD NITRATE";
    std::copy(name, name + 11, b.begin() + 2);
    b[23] = family;
    b[24] = 0x39;  // serial 12345
    b[25] = 0x30;
    b[26] = boot;
    return b;
}

}  // namespace

TEST(IdentityCodec, ByteLayouts) {
    IdentityRecord r;
    ASSERT_TRUE(r.set_name("ABCDEFGHIJKLMNOPQRST"));  // 20 characters fill the field, no terminator
    EXPECT_FALSE(r.set_name("ABCDEFGHIJKLMNOPQRSTU"));
    r.reserved1 = 0xA1;
    r.reserved23 = 0xA2;
    r.reserved26 = 0xA3;
    r.sensor_serial = 0x1234;
    r.board_serial = 0xBEEF;
    // The 29-byte record: 2 at byte 0, reserved1, name at 2–21, a zero at 22, reserved23, sensor
    // serial little-endian at 24–25, reserved26, and board serial at 27–28.
    const auto b = r.to_bytes();
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 0xA1);
    EXPECT_EQ(b[2], 'A');
    EXPECT_EQ(b[21], 'T');
    EXPECT_EQ(b[22], 0);
    EXPECT_EQ(b[23], 0xA2);
    EXPECT_EQ(b[24], 0x34);
    EXPECT_EQ(b[25], 0x12);
    EXPECT_EQ(b[26], 0xA3);
    EXPECT_EQ(b[27], 0xEF);
    EXPECT_EQ(b[28], 0xBE);
    const IdentityRecord back = IdentityRecord::from_bytes(b.data());
    EXPECT_EQ(back, r);
    EXPECT_EQ(back.name_text(), "ABCDEFGHIJKLMNOPQRST");

    // 0x18 0x2F read little-endian is 0x2F18 = 12056 mV. F0 D8 FF FF is the signed 32-bit
    // 0xFFFFD8F0 = -10000. The value 6 is the hardware variant.
    const uint8_t status_bytes[17] = {1, 2, 3, 4, 5, 0x18, 0x2F, 0, 0, 0xF0, 0xD8, 0xFF, 0xFF, 6, 0, 0, 0};
    const StatusSnapshot s = StatusSnapshot::from_bytes(status_bytes);
    EXPECT_EQ(s.supply_mv, 12056);
    EXPECT_EQ(s.temperature_mdeg, -10000);
    EXPECT_EQ(s.hardware_variant, 6u);
    EXPECT_TRUE(s.has_driver_board());
    // to_bytes gives back all 17 bytes, so no byte is lost on the way round.
    EXPECT_EQ(s.to_bytes(), std::to_array(status_bytes));

    // 0x8E 0x1C read little-endian is 0x1C8E = 7310, the device type.
    const uint8_t info_bytes[5] = {9, 2, 0x8E, 0x1C, 4};
    EXPECT_EQ(DeviceInfo::from_bytes(info_bytes), (DeviceInfo{9, 2, 7310, 4}));
    EXPECT_EQ(DeviceInfo::from_bytes(info_bytes).to_bytes(), std::to_array(info_bytes));
}

TEST_F(Fixture, IdentityFallsBackToTheLegacyRecord) {
    // The first GET_IDENTITY answers kLegacyIdentity, so a GET_IDENTITY_LEGACY follows and its
    // record fills id.
    script.reply(status::kLegacyIdentity);
    const auto legacy = legacy_record(0, 2, 7, 3);
    script.reply(0, legacy);
    IdentityRecord id;
    ASSERT_EQ(get_identity(link, id), status::kOk);
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{GET_IDENTITY, GET_IDENTITY_LEGACY}));
    EXPECT_EQ(id.name_text(), "OLD NITRATE");
    EXPECT_EQ(id.sensor_serial, 0) << "flag byte 0 means the serial number is not valid";
    // The rebuilt record keeps format byte 2 and zeros every field the legacy record lacks; the
    // program, family and bootloader bytes are not carried over.
    const auto b = id.to_bytes();
    EXPECT_EQ(b[0], 2);
    for (int i : {1, 23, 26, 27, 28}) EXPECT_EQ(b[i], 0) << i;

    script.reply(status::kLegacyIdentity);
    script.reply(0, legacy_record(1, 2, 7, 3));
    ASSERT_EQ(get_identity(link, id), status::kOk);
    EXPECT_EQ(id.sensor_serial, 12345);
}

TEST_F(Fixture, IdentityFallbackFailuresAndPassThrough) {
    IdentityRecord id;
    id.set_name("untouched");
    script.reply(status::kLegacyIdentity);
    script.reply(3);
    EXPECT_EQ(get_identity(link, id), status::kLegacyIdentity) << "a failing legacy read reports the first 9";
    script.reply(status::kLegacyIdentity);
    // A lost legacy reply is also reported as kLegacyIdentity, not as a transport failure.
    script.silence();
    EXPECT_EQ(get_identity(link, id), status::kLegacyIdentity);
    // Any other first status, or a lost first reply, is returned as is with no fallback; id stays
    // unchanged throughout.
    script.reply(5);
    EXPECT_EQ(get_identity(link, id), 5);
    script.silence();
    EXPECT_EQ(get_identity(link, id), status::kTransportFailed);
    EXPECT_EQ(id.name_text(), "untouched");
    EXPECT_EQ(codes_sent().size(), 6u) << "the fallback is tried once, never for other statuses";
}

TEST_F(Fixture, SetIdentityFallsBackWithFlagByteOne) {
    IdentityRecord id;
    id.set_name("SENSOR");
    id.sensor_serial = 77;
    id.board_serial = 0x0102;
    // The 29-byte SET_IDENTITY is answered kLegacyIdentity, so a 27-byte SET_IDENTITY_LEGACY
    // follows with flag 1 at byte 0 and bytes 1–26 taken from the new-format record.
    script.reply(status::kLegacyIdentity);
    script.reply(0);
    ASSERT_EQ(set_identity(link, id), status::kOk);
    const auto sent = script.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code(), SET_IDENTITY);
    EXPECT_EQ(sent[0].payload_length(), 29);
    EXPECT_EQ(sent[1].code(), SET_IDENTITY_LEGACY);
    EXPECT_EQ(sent[1].payload_length(), 27);
    const auto b = id.to_bytes();
    EXPECT_EQ(sent[1].payload()[0], 1);
    for (int i = 1; i < 27; ++i) EXPECT_EQ(sent[1].payload()[i], b[i]) << i;

    // As with the get, a lost legacy reply returns kLegacyIdentity, and a legacy failure status is
    // returned as is.
    script.reply(status::kLegacyIdentity);
    script.silence();
    EXPECT_EQ(set_identity(link, id), status::kLegacyIdentity);
    script.reply(status::kLegacyIdentity);
    script.reply(8);
    EXPECT_EQ(set_identity(link, id), 8);
}

TEST_F(Fixture, DeviceInfoFallsBackThroughTheFamilyIndex) {
    struct Case {
        uint8_t valid, family, boot;
        uint16_t type;
        uint8_t expected_boot;
        const char* shown;
    };
    // Families 2 and 7 map to types 7310 and 7323, while 0 and 13 fall outside the table and give
    // type 0. A valid flag of 0 zeroes the bootloader version.
    const Case cases[] = {
        {1, 2, 5, 7310, 5, "Oxbowen Wet Chemical Sensor"},
        {0, 7, 5, 7323, 0, "Oxbowen Wet Chemical Sensor"},
        {1, 13, 5, 0, 5, "Unknown Device"},
        {1, 0, 5, 0, 5, "Unknown Device"},
    };
    for (const auto& c : cases) {
        script.reply(status::kLegacyIdentity);
        script.reply(0, legacy_record(c.valid, 1, c.family, c.boot));
        DeviceInfo info;
        ASSERT_EQ(get_device_info(link, info), status::kOk);
        EXPECT_EQ(info.running_program, 1);
        EXPECT_EQ(info.device_type, c.type) << int(c.family);
        EXPECT_EQ(info.bootloader_version, c.expected_boot);
        EXPECT_EQ(device_type_name(info.device_type), c.shown);
    }
    // The failed fallbacks below leave info as it was.
    DeviceInfo info{1, 1, 1, 1};
    script.reply(status::kLegacyIdentity);
    script.reply(6);
    EXPECT_EQ(get_device_info(link, info), 6) << "a nonzero legacy status is passed through";
    script.reply(status::kLegacyIdentity);
    script.silence();
    EXPECT_EQ(get_device_info(link, info), status::kLegacyIdentity);
    EXPECT_EQ(info, (DeviceInfo{1, 1, 1, 1}));
}

TEST(DeviceTypes, TwentySixKnownCodesWithTheWetChemicalSensorTwice) {
    const auto types = known_device_types();
    ASSERT_EQ(types.size(), 26u);
    int wet = 0;
    for (uint16_t t : types) {
        EXPECT_GE(t, 7306);
        EXPECT_LE(t, 7367);
        const std::string name = device_type_name(t);
        EXPECT_EQ(name.rfind("Oxbowen ", 0), 0u);
        EXPECT_LE(name.size(), 39u);
        wet += name == "Oxbowen Wet Chemical Sensor";
    }
    EXPECT_EQ(wet, 2);
    EXPECT_EQ(device_type_name(7310), "Oxbowen Wet Chemical Sensor");
    EXPECT_EQ(device_type_name(7323), "Oxbowen Wet Chemical Sensor");
    for (int i = 1; i <= 12; ++i) EXPECT_NE(legacy_family_device_type(static_cast<uint8_t>(i)), 0) << i;
}


TEST(Catalogue, SetCommandsMirrorTheirGetReplies) {
    // A set record has the layout and length of its get reply, except where the table says
    // otherwise (the thermistor set carries an index byte first, the state set an index and the
    // last-state flag; chemistry parameters are sized by the request).
    int pairs = 0;
    for (const auto& get : command_catalogue()) {
        if (get.dir != Direction::Read || !get.name.starts_with("GET_")) continue;
        // A SET_ command's code is its GET_ code plus one; pairs are found by code, and their
        // names after the prefix must then match.
        auto set = find_command(static_cast<uint16_t>(get.code + 1));
        if (!set || !set->name.starts_with("SET_")) continue;
        ++pairs;
        EXPECT_EQ(set->name.substr(4), get.name.substr(4));
        if (get.code == GET_THERMISTOR_CAL) {
            EXPECT_EQ(set->request_length, get.reply_length + 1);
        } else if (get.code == GET_STATE) {
            EXPECT_EQ(set->request_length, get.reply_length + 2);
        } else if (get.code != GET_CHEMISTRY_PARAMS) {
            EXPECT_EQ(set->request_length, get.reply_length) << get.name;
        }
    }
    EXPECT_EQ(pairs, 17);
    EXPECT_EQ(find_command(SET_STATE)->request_length, 79) << "the largest request";
    EXPECT_FALSE(find_command(0x1FF).has_value());
}
