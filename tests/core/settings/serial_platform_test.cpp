// The serial interface, platform defaults and thermistor blocks: their bytes, the dialogs' rules
// and the save and load sequences against the scripted sensor.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/catalogue.h"
#include "scripted_link.h"
#include "settings/platform.h"
#include "settings/serial.h"
#include "settings/thermistors.h"
#include "util/integer_entry.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {

// Copies a fixed-size encoded record into a vector so it can be compared with the expected byte
// lists, whose lengths differ by record.
template <std::size_t N>
std::vector<uint8_t> bytes_of(const std::array<uint8_t, N>& a) {
    return {a.begin(), a.end()};
}

// Copies a sent frame's payload so whole payloads can be compared with EXPECT_EQ.
std::vector<uint8_t> payload_of(const CommandFrame& f) { return {f.payload(), f.payload() + f.payload_length()}; }

}  // namespace

// Each record's to_bytes output is checked byte for byte against a hand-written layout and then
// decoded back, so both directions agree on field order and widths. Multi-byte fields are
// little-endian: 19200 is 0x4B00 and appears as 00 4B 00 00.
TEST(SettingsBlocks, BytesOfEachFieldInPlace) {
    Rs232Config r232;
    r232.reserved0 = 0;
    r232.baud = 0x0001C200;  // 115200
    r232.parity = kParityMark;
    r232.data_bits = 7;
    r232.stop_bits = 2;
    r232.protocol = 0x0D0C0B0A;
    r232.mode = Rs232Config::kModeDebug;

    Rs485Config r485;
    r485.baud = 19200;
    r485.parity = kParityEven;
    r485.data_bits = 8;
    r485.stop_bits = 1;
    r485.protocol = 1;
    r485.slave_address = 72;
    r485.poll_rate_s = 0x01020304;

    PlatformDefaults p;
    p.layout_version = 1;
    p.dive = 0xA1B2;
    p.salinity = 1.0f;      // 0x3F800000
    p.temperature = -2.0f;  // 0xC0000000
    p.oxygen = 0.5f;        // 0x3F000000
    p.depth = 2.0f;         // 0x40000000
    p.direction = kDirectionHovering;
    p.time_offset = -3600;  // 0xFFFFF1F0
    p.p1 = 1;
    p.p2 = -1;
    p.p3 = 0x7FFFFFFF;

    struct Case {
        const char* record;
        std::vector<uint8_t> encoded;
        std::vector<uint8_t> expected;
    };
    // Rs232Config takes 13 bytes: reserved, a 4-byte baud, parity, data bits, stop bits, a 4-byte
    // protocol and mode, with debug encoded as 1. Rs485Config takes 17, with a 1-byte slave
    // address and a 4-byte poll rate after the protocol. PlatformDefaults takes 36: version, a
    // 2-byte dive, four floats, a direction byte (hovering encodes as 4), then the time offset and
    // P1 to P3 as 4-byte signed values, so -1 is FF FF FF FF.
    const Case cases[] = {
        {"Rs232Config", bytes_of(r232.to_bytes()), {0, 0x00, 0xC2, 0x01, 0x00, 3, 7, 2, 0x0A, 0x0B, 0x0C, 0x0D, 1}},
        {"Rs485Config",
         bytes_of(r485.to_bytes()),
         {0, 0x00, 0x4B, 0, 0, 0, 8, 1, 1, 0, 0, 0, 72, 0x04, 0x03, 0x02, 0x01}},
        {"PlatformDefaults",
         bytes_of(p.to_bytes()),
         {1,    0xB2, 0xA1, 0, 0,    0x80, 0x3F, 0,    0,    0,    0xC0, 0,    0,    0,    0x3F, 0,    0,    0,
          0x40, 4,    0xF0, 0xF1, 0xFF, 0xFF, 1,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.record;

    // The hand-written bytes are decoded here, not the encoded ones, so the decoding is checked
    // even when the encoding checks above fail.
    EXPECT_EQ(Rs232Config::from_bytes(cases[0].expected.data()), r232);
    EXPECT_EQ(Rs485Config::from_bytes(cases[1].expected.data()), r485);
    EXPECT_EQ(PlatformDefaults::from_bytes(cases[2].expected.data()), p);
}

// A value with no name yields an empty optional; value_or turns it into "?" so a missing name
// fails with a readable message.
TEST(SerialRules, NamesOfParitiesAndProtocols) {
    const std::pair<uint8_t, const char*> parities[] = {{0, "Even"}, {1, "Odd"}, {2, "Space"}, {3, "Mark"}, {4, "None"}};
    for (const auto& [v, name] : parities) EXPECT_STREQ(parity_name(v).value_or("?"), name) << int(v);
    EXPECT_FALSE(parity_name(5));

    const std::pair<uint32_t, const char*> rs232[] = {
        {0, "None"},          {1, "Seaglider"},       {2, "Storm Logger"},      {4, "Slocum Glider"},
        {5, "BRIDGES Glider"}, {9, "ESM2 Logger"},     {11, "CMEP Hub"},         {12, "Generic Polled"},
        {13, "Generic Streaming"}, {14, "F250 Thermometer"}};
    for (const auto& [v, name] : rs232) EXPECT_STREQ(rs232_protocol_name(v).value_or("?"), name) << v;
    // The RS232 protocol codes have gaps: 3, 6 to 8 and 10 have no name, and neither has anything
    // above 14 up to the 32-bit maximum.
    for (uint32_t unknown : {3u, 6u, 7u, 8u, 10u, 15u, 0xFFFFFFFFu}) EXPECT_FALSE(rs232_protocol_name(unknown)) << unknown;

    const std::pair<uint32_t, const char*> rs485[] = {{0, "None"}, {1, "SenseOCEAN Hub"}, {2, "Storm Logger"}};
    for (const auto& [v, name] : rs485) EXPECT_STREQ(rs485_protocol_name(v).value_or("?"), name) << v;
    EXPECT_FALSE(rs485_protocol_name(3));
}

// choice_index returns the position of the stored value in a dialog list, or 0 when the value is
// not listed, so an unlisted stored value shows the list's first entry. For example 115200 is the
// last of nine RS232 baud rates (index 8), while 9601 is not listed and gives 0.
TEST(SerialRules, ListsSelectTheStoredValueOrTheirFirstEntry) {
    struct Case {
        std::span<const SerialChoice> list;
        uint32_t stored;
        std::size_t index;
    };
    // The parity list is in display order, not code order: None comes first, Even is at index 1
    // and Mark, code 3, at index 4. The RS232 platform list does not offer protocol 1, so that
    // value falls back to index 0.
    const Case cases[] = {
        {kRs232BaudChoices, 1200, 0},     {kRs232BaudChoices, 115200, 8}, {kRs232BaudChoices, 9601, 0},
        {kRs485BaudChoices, 9600, 0},     {kRs485BaudChoices, 4800, 0},   {kRs485BaudChoices, 115200, 5},
        {kDataBitsChoices, 5, 0},         {kDataBitsChoices, 8, 3},       {kDataBitsChoices, 9, 0},
        {kStopBitsChoices, 2, 1},         {kStopBitsChoices, 0, 0},       {kParityChoices, kParityNone, 0},
        {kParityChoices, kParityEven, 1}, {kParityChoices, kParityMark, 4}, {kParityChoices, 9, 0},
        {kRs232PlatformChoices, 12, 1},   {kRs232PlatformChoices, 13, 2}, {kRs232PlatformChoices, 1, 0},
        {kRs485PlatformChoices, 2, 2},    {kRs485PlatformChoices, 7, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(choice_index(c.list, c.stored), c.index) << c.stored;
    EXPECT_EQ(kRs232BaudChoices.size(), 9u);
    EXPECT_EQ(kParityChoices[0].value, kParityNone) << "None is shown first";
}

// Choosing a platform overwrites every serial setting with that platform's preset, whatever was
// selected before. Generic Streaming gives 9600 baud, 8 data bits, 1 stop bit and no parity.
TEST(SerialRules, PlatformPresetsAndTheHubsAddressRange) {
    Rs232Controls r232{115200, 5, 2, kParityOdd, kRs232ProtocolNone};
    EXPECT_EQ(rs232_choose_platform(r232, kRs232ProtocolGenericStreaming),
              (Rs232Controls{9600, 8, 1, kParityNone, kRs232ProtocolGenericStreaming}));

    const Rs485Controls typed{115200, 5, 2, kParityMark, kRs485ProtocolNone, "12", "99"};
    // The hub preset is 19200 baud with 8 data bits, even parity and 1 stop bit, and it sets the
    // address and poll texts to "64" and "300". The other RS485 choices, None included, use 9600
    // 8N1 and reset both texts to "0".
    EXPECT_EQ(rs485_choose_platform(typed, kRs485ProtocolHub),
              (Rs485Controls{19200, 8, 1, kParityEven, kRs485ProtocolHub, "64", "300"}));
    EXPECT_EQ(rs485_choose_platform(typed, kRs485ProtocolStormLogger),
              (Rs485Controls{9600, 8, 1, kParityNone, kRs485ProtocolStormLogger, "0", "0"}));
    EXPECT_EQ(rs485_choose_platform(typed, kRs485ProtocolNone),
              (Rs485Controls{9600, 8, 1, kParityNone, kRs485ProtocolNone, "0", "0"}));

    struct Case {
        uint32_t platform;
        const char* address;
        bool red;
    };
    // The address is red only under the hub protocol and only outside 64 to 71. Both ends are
    // checked: 63 and 72 are red, 64 and 71 are not. Text that is no number, the empty text
    // included, counts as outside, and the other protocols never colour it.
    const Case cases[] = {
        {kRs485ProtocolHub, "63", true},          {kRs485ProtocolHub, "64", false},
        {kRs485ProtocolHub, "71", false},         {kRs485ProtocolHub, "72", true},
        {kRs485ProtocolHub, "0", true},           {kRs485ProtocolHub, "", true},
        {kRs485ProtocolHub, "abc", true},         {kRs485ProtocolStormLogger, "72", false},
        {kRs485ProtocolNone, "200", false},       {kRs485ProtocolNone, "", false},
    };
    for (const auto& c : cases) {
        Rs485Controls controls;
        controls.platform = c.platform;
        controls.slave_address = c.address;
        EXPECT_EQ(rs485_address_red(controls), c.red) << c.platform << " '" << c.address << "'";
    }
}

// Both parsers need the whole text, apart from surrounding spaces, to be one whole number with an
// optional sign. Anything else, or a value outside the bounds passed in, gives an empty optional.
TEST(SerialRules, IntegerEntriesAreReadWholeAndWithinTheirRange) {
    struct Case {
        const char* text;
        std::optional<int64_t> int32;
        std::optional<uint64_t> byte;
    };
    // Each text is read twice, once against the signed 32-bit range and once as an unsigned byte
    // from 0 to 255. So 256 and -3600 pass only the first, 2147483648 passes neither, and "+5"
    // passes both.
    const Case cases[] = {
        {"72", 72, 72},
        {" 255 ", 255, 255},
        {"+5", 5, 5},
        {"256", 256, std::nullopt},
        {"-3600", -3600, std::nullopt},
        {"-2147483648", INT32_MIN, std::nullopt},
        {"2147483648", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"- 5", std::nullopt, std::nullopt},
        {"--5", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_signed_entry(c.text, INT32_MIN, INT32_MAX), c.int32) << "'" << c.text << "'";
        EXPECT_EQ(parse_unsigned_entry(c.text, 255), c.byte) << "'" << c.text << "'";
    }
    // The 64-bit limits themselves: the most negative value parses, and one more than the maximum
    // is refused rather than wrapping.
    EXPECT_EQ(parse_signed_entry("-9223372036854775808", INT64_MIN, INT64_MAX), INT64_MIN);
    EXPECT_EQ(parse_signed_entry("9223372036854775808", INT64_MIN, INT64_MAX), std::nullopt);
    // Problem texts start with the field label. A text of only spaces counts as empty, while a
    // malformed or out-of-range entry quotes the text and names the allowed range; a valid entry
    // gives no problem.
    EXPECT_EQ(unsigned_entry_problem("Slave Address", " ", 255), "Slave Address is empty");
    EXPECT_EQ(unsigned_entry_problem("Slave Address", "300", 255),
              "Slave Address must be a whole number from 0 to 255: \"300\"");
    EXPECT_EQ(signed_entry_problem("P1", "1e3", INT32_MIN, INT32_MAX),
              "P1 must be a whole number from -2147483648 to 2147483647: \"1e3\"");
    EXPECT_FALSE(unsigned_entry_problem("Slave Address", "7", 255));
}

namespace {

// written() returns the payload of the first frame sent, which in these save tests is the SET
// command. When nothing was sent it records a failure and returns an empty vector instead of
// indexing an empty list.
struct SerialSave : ScriptedLinkTest {
    std::vector<uint8_t> written() {
        const auto sent = script.sent();
        EXPECT_FALSE(sent.empty());
        return sent.empty() ? std::vector<uint8_t>{} : payload_of(sent[0]);
    }
};

}  // namespace

// A protocol the dialog does not offer is shown as None, and saving writes what is shown, so both
// the sensor's protocol and its debug mode are replaced.
TEST_F(SerialSave, Rs232SeagliderInDebugModeIsSavedAsNoneAndNormal) {
    Rs232Config on_sensor;
    on_sensor.baud = 19200;
    on_sensor.protocol = 1;  // Seaglider: not offered by the dialog
    on_sensor.mode = Rs232Config::kModeDebug;
    const Rs232Controls shown = rs232_fill_controls(on_sensor);
    EXPECT_EQ(shown.platform, kRs232ProtocolNone);
    EXPECT_EQ(shown.baud, 19200u);

    Rs232Config back = on_sensor;
    back.protocol = 0;
    back.mode = 0;
    // Replies are consumed in order: a bare status for the SET, then a status with the block for
    // the GET read-back, which fills the returned controls.
    script.reply(0);
    script.reply(0, back.to_bytes());
    const auto refilled = rs232_save(link, ui, shown);
    ASSERT_TRUE(refilled);
    EXPECT_EQ(*refilled, shown);
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{SET_RS232_CONFIG, GET_RS232_CONFIG}));
    // Traced: reserved 0, baud 19200 as 00 4B 00 00, parity, 8 data bits, 1 stop bit, a 4-byte
    // zero protocol and a zero mode byte.
    EXPECT_EQ(written(), (std::vector<uint8_t>{0, 0x00, 0x4B, 0, 0, kParityNone, 8, 1, 0, 0, 0, 0, 0}))
        << "protocol 0 and mode 0 (Normal)";
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Save");
    EXPECT_EQ(ui.shown[0].text, "Settings saved");
}

TEST_F(SerialSave, OutcomesOfOpeningAndSaving) {
    // A failed write or read-back reports the failure and leaves the entries as typed.
    struct Case {
        std::vector<int> statuses;  // set, get (-1: no answer at all)
        std::size_t sent;
    };
    // With {5} the SET is refused and no GET follows (1 frame). With {0,7} the SET is accepted and
    // the read-back refused (2 frames). With {-1} the SET gets no answer (1 frame).
    const Case cases[] = {{{5}, 1}, {{0, 7}, 2}, {{-1}, 1}};
    for (const auto& c : cases) {
        ui.shown.clear();
        script.clear_sent();
        for (int s : c.statuses) s < 0 ? script.silence() : script.reply(static_cast<uint8_t>(s));
        EXPECT_FALSE(rs232_save(link, ui, Rs232Controls{}));
        EXPECT_EQ(script.sent_count(), c.sent);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].caption, "Save");
        EXPECT_EQ(ui.shown[0].text, "Failed to save settings");
    }

    ui.shown.clear();
    script.reply(3);
    EXPECT_FALSE(rs232_load(link, ui));
    script.reply(3);
    EXPECT_FALSE(rs485_load(link, ui));
    // A successful load adds no message, so the four loads here leave exactly three messages, one
    // for each failure.
    script.reply(0, PlatformDefaults{}.to_bytes());
    EXPECT_TRUE(platform_load(link, ui));
    script.reply(2);
    EXPECT_FALSE(platform_load(link, ui));
    EXPECT_EQ(ui.captions(),
              (std::vector<std::string>{"RS232 Configuration", "RS485 Configuration", "PLATFORM Configuration"}));
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Unable to retrieve RS232 settings from device",
                                                    "Unable to retrieve RS485 settings from device",
                                                    "Unable to retrieve PLATFORM settings from device"}));
}

// The red colour only marks the address; it does not stop the save.
TEST_F(SerialSave, Rs485HubAddressOutsideItsRangeIsSavedAsTyped) {
    Rs485Controls c = rs485_choose_platform(Rs485Controls{}, kRs485ProtocolHub);
    c.slave_address = "72";
    EXPECT_TRUE(rs485_address_red(c));
    Rs485Config back;
    back.protocol = kRs485ProtocolHub;
    back.slave_address = 72;
    script.reply(0);
    script.reply(0, back.to_bytes());
    ASSERT_TRUE(rs485_save(link, ui, c));
    // Traced: baud 19200, even parity, 8 data bits, 1 stop bit, hub protocol 1, address 72, and
    // the preset poll rate 300 (0x012C) as 2C 01 00 00.
    EXPECT_EQ(written(), (std::vector<uint8_t>{0, 0x00, 0x4B, 0, 0, kParityEven, 8, 1, 1, 0, 0, 0, 72, 0x2C, 0x01, 0, 0}));
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Settings saved"}));
}

// Entries are checked before anything is sent, and the first bad entry stops the save with one
// message under the Save caption. The poll rate is an unsigned 32-bit value, so 4294967296 is one
// too many.
TEST_F(SerialSave, EntriesThatAreNoNumberOfTheirFieldAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* address;
        const char* poll;
        const char* problem;
    };
    const Case cases[] = {
        {"", "0", "Slave Address is empty"},
        {"300", "0", "Slave Address must be a whole number from 0 to 255: \"300\""},
        {"1", "4294967296", "Poll Rate (s) must be a whole number from 0 to 4294967295: \"4294967296\""},
    };
    for (const auto& c : cases) {
        ui.shown.clear();
        Rs485Controls controls;
        controls.slave_address = c.address;
        controls.poll_rate = c.poll;
        EXPECT_FALSE(rs485_save(link, ui, controls));
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].caption, "Save");
        EXPECT_EQ(ui.shown[0].text, c.problem);
    }

    // Controls filled from a default block pass every check, so each case below breaks exactly one
    // field through a pointer to member.
    const PlatformControls good = platform_fill_controls(PlatformDefaults{});
    struct PlatformCase {
        std::string PlatformControls::*field;
        const char* text;
        const char* problem;
    };
    // Whole-number fields report their range, number fields report only "is not a number", and an
    // empty text "is empty". The dive number is checked against the unsigned 32-bit range even
    // though it is stored in 2 bytes.
    const PlatformCase platform_cases[] = {
        {&PlatformControls::dive, "-1", "Dive Number must be a whole number from 0 to 4294967295: \"-1\""},
        {&PlatformControls::salinity, "35 PSU", "Salinity (PSU) is not a number: \"35 PSU\""},
        {&PlatformControls::temperature, "", "Temperature (\xB0" "C) is empty"},
        {&PlatformControls::depth, "1,2,3", "Depth (m) is not a number: \"1,2,3\""},
        {&PlatformControls::time_offset, "2147483648",
         "Time Offset (s) must be a whole number from -2147483648 to 2147483647: \"2147483648\""},
        {&PlatformControls::p3, "x", "P3 must be a whole number from -2147483648 to 2147483647: \"x\""},
    };
    for (const auto& c : platform_cases) {
        ui.shown.clear();
        PlatformControls controls = good;
        controls.*c.field = c.text;
        EXPECT_FALSE(platform_save(link, ui, controls));
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, c.problem);
    }
    // The script is never cleared in this test, so this count covers every case above: none
    // reached the sensor.
    EXPECT_EQ(script.sent_count(), 0u);
}

// platform_read_controls returns the block or, on failure, nothing, with the reason left in
// problem.
TEST_F(SerialSave, PlatformDefaultsReadAsTypedWithTheDiveNumberKeptTo16Bits) {
    PlatformControls c;
    c.dive = "70000";
    // A comma serves as the decimal point ("34,5" is 34.5) and exponent notation is read ("1e2" is
    // 100), while "1,2,3" in the test above is refused.
    c.salinity = "34,5";
    c.temperature = "-1.25";
    c.oxygen = "6";
    c.depth = "1e2";
    c.direction = kDirectionClimbing;
    c.time_offset = "-3600";
    c.p1 = "-2147483648";
    c.p2 = "0";
    c.p3 = "2147483647";
    std::string problem;
    const auto d = platform_read_controls(c, problem);
    ASSERT_TRUE(d) << problem;
    EXPECT_EQ(d->layout_version, 1);
    // The dive number passes the 32-bit entry check but keeps only its low 16 bits: 70000 - 65536
    // = 4464, which the refilled control then shows.
    EXPECT_EQ(d->dive, 70000 & 0xFFFF);
    EXPECT_EQ(d->salinity, 34.5f);
    EXPECT_EQ(d->temperature, -1.25f);
    EXPECT_EQ(d->depth, 100.0f);
    EXPECT_EQ(d->direction, kDirectionClimbing);
    EXPECT_EQ(d->time_offset, -3600);
    EXPECT_EQ(d->p1, INT32_MIN);
    EXPECT_EQ(d->p3, INT32_MAX);

    const PlatformControls shown = platform_fill_controls(*d);
    EXPECT_EQ(shown.dive, "4464");
    // Numbers with a fraction are shown with three decimals; whole-number fields are shown
    // plainly, with their sign.
    EXPECT_EQ(shown.salinity, "34.500");
    EXPECT_EQ(shown.depth, "100.000");
    EXPECT_EQ(shown.time_offset, "-3600");
    EXPECT_EQ(shown.p1, "-2147483648");

    PlatformDefaults odd;
    odd.direction = 9;
    // A direction code outside the known ones is shown as unknown rather than kept.
    EXPECT_EQ(platform_fill_controls(odd).direction, kDirectionUnknown);
}

TEST_F(SerialSave, ThermistorRowsShowFiveDecimalsAndAnUnknownChannelAsZero) {
    ThermistorCalibration cal;
    cal.input_channel = 9;
    cal.a = 0.123456f;
    cal.b = -1.5f;
    cal.c = 16;
    cal.d = 48.5f;
    ThermistorRow row = thermistor_fill_row(cal);
    // The unknown channel 9 is shown as 0, while channel 7 is kept as it is.
    EXPECT_EQ(row.channel, 0);
    // Coefficients are rounded to five decimals: 0.123456 becomes 0.12346.
    EXPECT_EQ(row.coefficients, (std::array<std::string, 4>{"0.12346", "-1.50000", "16.00000", "48.50000"}));
    cal.input_channel = 7;
    EXPECT_EQ(thermistor_fill_row(cal).channel, 7);

    std::string problem;
    row.coefficients[2] = "1,25";
    // Reading a row back accepts a comma decimal point and writes 0 to the reserved byte. The
    // number passed in is the one named in the problem text, as in "Thermistor 2" below.
    const auto back = thermistor_read_row(row, 1, problem);
    ASSERT_TRUE(back) << problem;
    EXPECT_EQ(back->reserved0, 0);
    EXPECT_EQ(back->c, 1.25f);
    row.coefficients[1] = "b";
    EXPECT_FALSE(thermistor_read_row(row, 2, problem));
    EXPECT_EQ(problem, "Thermistor 2 coefficient b is not a number: \"b\"");
}

// thermistors_load asks for each calibration by a one-byte index and stops at the first refused
// reply, so index 2 is never asked for.
TEST_F(SerialSave, ThermistorReadsStopAtTheFirstFailure) {
    ThermistorCalibration cal;
    cal.input_channel = 3;
    script.reply(0, cal.to_bytes());
    script.reply(7);
    EXPECT_FALSE(thermistors_load(link, ui));
    const auto sent = script.sent();
    ASSERT_EQ(sent.size(), 2u) << "thermistor 2 is not asked for";
    EXPECT_EQ(sent[0].code(), GET_THERMISTOR_CAL);
    EXPECT_EQ(payload_of(sent[0]), std::vector<uint8_t>{0});
    EXPECT_EQ(payload_of(sent[1]), std::vector<uint8_t>{1});
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Thermistors Configuration");
    EXPECT_EQ(ui.shown[0].text, "Unable to retrieve thermistors settings from device");

    ThermistorCalibrations cals{};
    script.reply(0, cal.to_bytes());
    script.silence();
    // read_thermistors reports how many calibrations it read before stopping and why it stopped. A
    // missing reply gives kTransportFailed, and calibrations already read stay in cals.
    const ThermistorTransfer t = read_thermistors(link, cals);
    EXPECT_EQ(t.done, 1);
    EXPECT_EQ(t.status, status::kTransportFailed);
    EXPECT_EQ(cals[0].input_channel, 3);
}

// Each SET payload is 19 bytes: the thermistor index, then the 18-byte calibration (reserved byte,
// channel and four 4-byte coefficients), which is why it is decoded from the second byte.
TEST_F(SerialSave, ThermistorWritesStopAtTheFirstFailureAndKeepTheEntries) {
    ThermistorRows rows;
    for (int i = 0; i < 3; ++i)
        rows[static_cast<std::size_t>(i)] = {static_cast<uint8_t>(i + 4), {"0", "1.5", "-16", std::to_string(i)}};
    script.reply(0);
    script.reply(3);
    EXPECT_FALSE(thermistors_save(link, ui, rows));
    const auto sent = script.sent();
    ASSERT_EQ(sent.size(), 2u) << "thermistor 2 is not written, and nothing is read back";
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].code(), SET_THERMISTOR_CAL);
        ASSERT_EQ(sent[i].payload_length(), 19);
        EXPECT_EQ(sent[i].payload()[0], i);
        EXPECT_EQ(sent[i].payload()[1], 0) << "reserved byte";
        EXPECT_EQ(sent[i].payload()[2], i + 4) << "channel";
        const auto cal = ThermistorCalibration::from_bytes(sent[i].payload() + 1);
        EXPECT_EQ(cal.b, 1.5f);
        EXPECT_EQ(cal.d, static_cast<float>(i));
    }
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Failed to save settings"}));

    // All three written and read back: the rows come back from the sensor.
    ui.shown.clear();
    script.clear_sent();
    // Three SET acknowledgements, then three read-back blocks. Each returned row is filled from
    // the sensor's block, not from what was typed.
    for (int i = 0; i < 3; ++i) script.reply(0);
    ThermistorCalibration stored;
    stored.input_channel = 2;
    stored.d = 20;
    for (int i = 0; i < 3; ++i) script.reply(0, stored.to_bytes());
    const auto refilled = thermistors_save(link, ui, rows);
    ASSERT_TRUE(refilled);
    EXPECT_EQ((*refilled)[2], thermistor_fill_row(stored));
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{SET_THERMISTOR_CAL, SET_THERMISTOR_CAL, SET_THERMISTOR_CAL,
                                                   GET_THERMISTOR_CAL, GET_THERMISTOR_CAL, GET_THERMISTOR_CAL}));
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Settings saved"}));

    // A coefficient that is not a number: nothing is written at all.
    ui.shown.clear();
    script.clear_sent();
    // All rows are checked before the first write, so an empty coefficient in the last row stops
    // the whole save.
    rows[2].coefficients[3] = "";
    EXPECT_FALSE(thermistors_save(link, ui, rows));
    EXPECT_EQ(script.sent_count(), 0u);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Thermistor 2 coefficient d is empty"}));
}
