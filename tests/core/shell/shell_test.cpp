/*
 * Tests three things in the shell. First, the menu rule that enables commands from the connection
 * flags. Second, the texts for the title, status line and about box. Third, the factory-settings
 * helpers against a scripted link. FactoryFixture queues the replies that load_factory_settings
 * reads in order, and each save test checks the exact bytes sent before a read-back updates the
 * loaded state.
 */
#include <gtest/gtest.h>

#include "link/catalogue.h"
#include "monitor/sensor_control.h"
#include "scripted_link.h"
#include "shell/factory.h"
#include "shell/menu.h"

using namespace rivulet;
using namespace rivulet::testing;

// Columns are flags 0, kFlagConnected and kFlagConnected|kFlagRunning. Settings commands are
// enabled only when connected and idle, viewing commands stay enabled while running, and
// processing, about and exit are always enabled.
TEST(MenuRule, TableOverTheThreeConnectionStates) {
    // Expected enabling: not connected, connected idle, running.
    struct Row {
        MenuCommand command;
        bool off, idle, running;
    };
    const Row rows[] = {
        {kCmdDisconnect, false, true, true},        {kCmdMountAsDrive, false, true, false},
        {kCmdLogConfiguration, false, true, true},  {kCmdProcessNutrient, true, true, true},
        {kCmdProcessNutrientMulti, true, true, true}, {kCmdExit, true, true, true},
        {kCmdRawGraph, false, true, true},          {kCmdRawText, false, true, true},
        {kCmdProcessedGraph, false, true, true},    {kCmdProcessedText, false, true, true},
        {kCmdClock, false, true, false},            {kCmdRs232, false, true, false},
        {kCmdStateMachine, false, true, false},     {kCmdSchedule, false, true, false},
        {kCmdAbout, true, true, true},              {kCmdPortPins, true, true, true},
        {kCmdRs485, false, true, false},            {kCmdOptics, false, true, false},
        {kCmdChemistry, false, true, false},        {kCmdIdentification, false, true, false},
        {kCmdThermistors, false, true, false},      {kCmdPlatformDefaults, false, true, false},
        {kCmdStartStates, false, true, false},      {kCmdDiagnostics, false, true, true},
        {kCmdCompatibility, false, true, true},     {kCmdProcessPh, true, true, true},
        {kCmdProcessTa, true, true, true},          {kCmdProcessDic, true, true, true},
        {kCmdSimulator, true, true, true},
    };
    // The size check against kAllMenuCommands means any new command must get a row here before
    // this test passes.
    ASSERT_EQ(std::size(rows), std::size(kAllMenuCommands));
    for (const auto& r : rows) {
        EXPECT_EQ(menu_command_enabled(r.command, 0), r.off) << r.command;
        EXPECT_EQ(menu_command_enabled(r.command, kFlagConnected), r.idle) << r.command;
        EXPECT_EQ(menu_command_enabled(r.command, kFlagConnected | kFlagRunning), r.running) << r.command;
    }
}

TEST(MainTexts, TitleStatusAndBoxes) {
    IdentityRecord id;
    id.set_name("NITRATE 0042");
    // Only the third field, device_type, is changed below; the title and the about line name the
    // type from it.
    DeviceInfo info{0, 2, 7310, 3};
    EXPECT_EQ(connected_title(id, info), "NITRATE 0042 (Oxbowen Wet Chemical Sensor)");
    id.set_name("ABCDEFGHIJKLMNOPQRST");
    info.device_type = 7307;
    // The title is held to 55 characters, while the status text keeps the full twenty-character
    // name.
    EXPECT_LE(connected_title(id, info).size(), 55u) << "the title is at most 55 characters";
    EXPECT_EQ(connected_status_text(id), "\tABCDEFGHIJKLMNOPQRST connected");
    StatusSnapshot s;
    // 12345 mV gives "12.3V" and -1250 millidegrees gives "-1.2" with one decimal, followed by the
    // degree byte 0xB0 and "C".
    s.supply_mv = 12345;
    s.temperature_mdeg = -1250;
    EXPECT_EQ(supply_status_text(s), "\t12.3V/-1.2\xB0" "C");
    EXPECT_EQ(about_gui_line(), "GUI Version: 1.0f");
    // A null info or version gives an empty line, so the about box can leave it out.
    EXPECT_EQ(about_device_line(nullptr), "");
    EXPECT_EQ(about_device_line(&info), "Device: Oxbowen Dissolved Oxygen Optode");
    EXPECT_EQ(about_firmware_line(nullptr), "");
    const FirmwareVersion v = FirmwareVersion::from_text("RIVULET_2_8_3");
    EXPECT_EQ(about_firmware_line(&v), "Firmware Version: RIVULET_2_8_3");
    EXPECT_NE(std::string(kPortPinsText).find("  PIN 7: RS232 SENSOR-RX\n"), std::string::npos);
    EXPECT_TRUE(std::string(kPortPinsText).ends_with("with MCDLS-F locking sleeve\n"));
}

namespace {
struct FactoryFixture : ScriptedLinkTest {
    // Replies are queued in the order loading reads them: device info, then identity. Only when
    // the firmware runs does it go on to the FRAM factory block and a status snapshot whose
    // hardware_variant decides whether a driver board block follows.
    void script_open(uint8_t program, uint32_t variant) {
        script.reply(0, DeviceInfo{0, program, 7310, 4}.to_bytes());
        IdentityRecord id;
        id.set_name("FACTORY");
        script.reply(0, id.to_bytes());
        if (program != kRunningFirmware) return;
        FramFactoryBlock fram;
        fram.pump_stroke_meter = 123456;
        script.reply(0, fram.to_bytes());
        StatusSnapshot st;
        st.hardware_variant = variant;
        script.reply(0, st.to_bytes());
        // Variants 3 and 6 have a driver board; the case table expects its group to open only for
        // them.
        if (variant == 3 || variant == 6) script.reply(0, DriverBoardBlock{0, 17, {}}.to_bytes());
    }
};
}  // namespace

TEST_F(FactoryFixture, PasswordRuleFollowsWhatTheSensorHas) {
    struct Case {
        uint8_t program;
        uint32_t variant;
        FactoryEnabling unlocked;
    };
    const Case cases[] = {
        {kRunningFirmware, 6, {true, true, true, true}},
        {kRunningFirmware, 3, {true, true, true, true}},
        {kRunningFirmware, 5, {true, true, false, true}},  // no driver board: its group stays shut
        {kRunningBootloader, 6, {true, false, false, false}},  // only the FLASH group in the bootloader
    };
    for (const auto& c : cases) {
        script_open(c.program, c.variant);
        auto state = load_factory_settings(link, ui);
        ASSERT_TRUE(state);
        // Only the exact password opens groups; a shorter or upper-cased one opens none.
        EXPECT_EQ(factory_enabling(*state, "kelpy"), c.unlocked);
        EXPECT_EQ(factory_enabling(*state, "kelp"), FactoryEnabling{});
        EXPECT_EQ(factory_enabling(*state, "KELPY"), FactoryEnabling{}) << "the field lower-cases as typed; the rule is exact";
    }
    EXPECT_TRUE(ui.shown.empty());
    // Device info succeeds but the identity read returns status 5, so loading fails with a single
    // "Factory Settings" message.
    script.reply(0, DeviceInfo{0, 2, 7310, 4}.to_bytes());
    script.reply(5);
    EXPECT_FALSE(load_factory_settings(link, ui));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Factory Settings");
    EXPECT_EQ(ui.shown[0].text, "Unable to retrieve factory settings from sensor");
}

TEST_F(FactoryFixture, SavesWriteTheirBlocksByteForByteAndReadBack) {
    script_open(kRunningFirmware, 6);
    auto state = load_factory_settings(link, ui);
    ASSERT_TRUE(state);
    script.clear_sent();

    IdentityRecord back;
    back.set_name("NEW NAME");
    script.reply(0);
    script.reply(0, back.to_bytes());
    // Each save sends its set command and then reads the block back; the loaded state is updated
    // from the read-back, so the name becomes "NEW NAME".
    EXPECT_TRUE(save_factory_flash(link, ui, *state, "NEW NAME", 70000, 300));
    auto sent = script.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code(), SET_IDENTITY);
    // The expected 29 bytes are: 2 at offset 0, the name from offset 2, 0xFF 0xFF at 24 and 25 for
    // 70000, and 44 (300 % 256) at 27, with the rest zero.
    std::array<uint8_t, 29> flash{};
    flash[0] = 2;
    std::string name = "NEW NAME";
    std::copy(name.begin(), name.end(), flash.begin() + 2);
    flash[24] = 0xFF;  // 70000 becomes 65535
    flash[25] = 0xFF;
    flash[27] = 300 % 256;
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), sent[0].payload()));
    EXPECT_EQ(sent[1].code(), GET_IDENTITY);
    EXPECT_EQ(state->identity.name_text(), "NEW NAME");

    script.clear_sent();
    script.reply(0);
    script.reply(0, FramFactoryBlock{2, 44, {}, 0}.to_bytes());
    EXPECT_TRUE(save_factory_fram(link, ui, *state, 300, 0));
    sent = script.sent();
    EXPECT_EQ(sent[0].code(), SET_FRAM_FACTORY);
    const uint8_t fram[9] = {2, 44, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(fram), std::end(fram), sent[0].payload()));
    EXPECT_EQ(state->fram.pump_stroke_meter, 0u);

    script.clear_sent();
    script.reply(0);
    // The set succeeds but the read-back returns status 4, so the save reports failure and its
    // message says it could not save.
    script.reply(4);  // the read-back fails
    EXPECT_FALSE(save_factory_driver_board(link, ui, *state, 513));
    sent = script.sent();
    EXPECT_EQ(sent[0].code(), SET_DRIVER_BOARD_NVRAM);
    const uint8_t nvram[5] = {0, 1, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(nvram), std::end(nvram), sent[0].payload()));

    ASSERT_EQ(ui.shown.size(), 3u);
    EXPECT_EQ(ui.shown[0].caption, "Save (Processing Board FLASH)");
    EXPECT_EQ(ui.shown[0].text, "Saved Processing Board FLASH settings to sensor");
    EXPECT_EQ(ui.shown[1].caption, "Save (Processing Board FRAM)");
    EXPECT_EQ(ui.shown[1].text, "Saved Processing Board FRAM settings to sensor");
    EXPECT_EQ(ui.shown[2].caption, "Save (Driver Board NVRAM)");
    EXPECT_EQ(ui.shown[2].text, "Unable to save Driver Board NVRAM settings to sensor");
    // An empty field reads as 0, and a value too big for 32 bits saturates at 0xFFFFFFFF.
    EXPECT_EQ(factory_field_value(""), 0u);
    EXPECT_EQ(factory_field_value("99999999999"), 0xFFFFFFFFu);
}
