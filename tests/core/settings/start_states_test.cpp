/*
 * Drives the start-states and identification dialogs against a scripted sensor. Opening the start
 * states reads the chemistry block and then a 16-bit count, and can toggle the automatic start on
 * the way; saving writes the whole block back with the seven edited rows. The fixture queues the
 * two replies that opening consumes, and each test checks the frames sent, the written bytes and
 * the messages shown.
 */
#include <gtest/gtest.h>

#include "link/catalogue.h"
#include "scripted_link.h"
#include "settings/start_states.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {
struct Fixture : ScriptedLinkTest {
    // Queues the two replies an open consumes: a chemistry block with the given automatic start
    // and marker bytes 1 to 4 in its reserved field, then the count as two little-endian bytes.
    void script_open(uint8_t automatic, uint16_t count) {
        ChemistryConfig c;
        c.auto_deploy_start = automatic;
        c.reserved14 = {1, 2, 3, 4};
        script.reply(0, c.to_bytes());
        script.reply(0, {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
    }
};
}  // namespace

TEST_F(Fixture, ToggleFlipsAutomaticStartAndClosingReturnsTheDialogsCopy) {
    script_open(5, 10);
    // Passing true flips the automatic start while opening: 5 becomes kStartStateNone, and
    // kStartStateNone becomes 0.
    auto s = open_start_states(link, ui, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->config.auto_deploy_start, kStartStateNone);
    EXPECT_FALSE(start_state_edit(s->config.auto_deploy_start).ticked);
    // In both runs here the result is 0 when the copy holds kStartStateNone and 1 when it holds a
    // start state.
    EXPECT_EQ(start_states_result(s->config), 0) << "closing without saving reports the toggled copy";
    EXPECT_EQ(script.sent_count(), 2u) << "nothing is written unless saved";

    script_open(kStartStateNone, 10);
    s = open_start_states(link, ui, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->config.auto_deploy_start, 0);
    EXPECT_EQ(start_states_result(s->config), 1);
}

TEST_F(Fixture, RedRowsCapsAndTheWrittenBlock) {
    script_open(kStartStateNone, 10);
    auto s = open_start_states(link, ui, false);
    ASSERT_TRUE(s);
    // The highest state is one below the count read at opening: a count of 10 gives 9.
    ASSERT_EQ(s->highest_state, 9u);
    // A row is red only when it is ticked and above the highest state: 12 > 9 is red, 9 is not.
    EXPECT_TRUE(start_state_red(*s, {true, 12}));
    EXPECT_FALSE(start_state_red(*s, {false, 12})) << "an unticked row is never red";
    EXPECT_FALSE(start_state_red(*s, {true, 9}));

    std::array<StartStateEdit, 7> rows{};
    rows[0] = {true, 300};  // automatic deployment: capped at 254
    rows[2] = {true, 12};   // priming: red but saved
    script.clear_sent();
    script.reply(0);
    EXPECT_TRUE(save_start_states(link, ui, *s, rows));
    const auto sent = script.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code(), SET_CHEMISTRY_CONFIG);
    EXPECT_EQ(sent[0].payload_length(), 18);
    // In the 18-byte block the seven rows sit at bytes 7 to 13: ticked values are capped at 254
    // and unticked rows are written as 0xFF, while bytes 14 to 17 still hold the markers queued at
    // opening.
    const uint8_t* p = sent[0].payload();
    EXPECT_EQ(p[7], 254);
    EXPECT_EQ(p[8], 0xFF);
    EXPECT_EQ(p[9], 12);
    EXPECT_EQ(p[10], 0xFF);
    EXPECT_EQ(p[14], 1) << "the other bytes go back as read";
    EXPECT_EQ(p[17], 4);
    EXPECT_EQ(start_states_result(s->config), 1);

    script.reply(3);
    EXPECT_FALSE(save_start_states(link, ui, *s, rows));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Save");
    EXPECT_EQ(ui.shown[0].text, "Failed to write State Machine Control States from sensor.");
}

TEST_F(Fixture, UnknownHighestStateAndFailedRead) {
    script_open(kStartStateNone, 0);
    auto s = open_start_states(link, ui, false);
    ASSERT_TRUE(s);
    // A count of 0 leaves no highest state, and then even a ticked 200 is not red.
    EXPECT_FALSE(s->highest_state);
    EXPECT_FALSE(start_state_red(*s, {true, 200}));
    script.reply(2);
    EXPECT_FALSE(open_start_states(link, ui, false));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "State Machine Control States");
    EXPECT_EQ(ui.shown[0].text, "Unable to read State Machine Control States from sensor.");
}

// Names of up to 20 characters are valid. Serial 70000 is invalid, yet the save below still writes
// it, capped at 65535.
TEST_F(Fixture, IdentificationSaveOutcomes) {
    EXPECT_TRUE(identification_name_valid(std::string(20, 'x')));
    EXPECT_FALSE(identification_name_valid(std::string(21, 'x')));
    EXPECT_FALSE(identification_serial_valid(70000));
    IdentityRecord id;
    id.set_name("OLD");
    id.board_serial = 0x0203;
    id.reserved23 = 9;

    struct Case {
        std::vector<int> statuses;  // get, set, read back
        const char* message;
    };
    // Status 8 from the read or the write gives the firmware-too-old text. Any other failure,
    // including one on the read-back, gives the plain failure text.
    const Case cases[] = {
        {{0, 0, 0}, "Settings saved"},
        {{0, 8}, "Failed to save settings (firmware is too old for GUI)"},
        {{8}, "Failed to save settings (firmware is too old for GUI)"},
        {{0, 5}, "Failed to save settings"},
        {{0, 0, 5}, "Failed to save settings"},
    };
    for (const auto& c : cases) {
        ui.shown.clear();
        script.clear_sent();
        // The two reads (positions 0 and 2) answer with the record; the write at position 1 gets a
        // bare status.
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            if (c.statuses[i] == 0 && i != 1)
                script.reply(0, id.to_bytes());
            else
                script.reply(static_cast<uint8_t>(c.statuses[i]));
        }
        save_identification(link, ui, "NEW NAME", 70000, nullptr);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].caption, "Save");
        EXPECT_EQ(ui.shown[0].text, c.message);
        const auto sent = script.sent();
        // With at least two frames sent, the second is the written record. It carries the new name
        // and the capped serial, and its other fields come back as read.
        if (sent.size() >= 2) {
            const IdentityRecord written = IdentityRecord::from_bytes(sent[1].payload());
            EXPECT_EQ(written.name_text(), "NEW NAME");
            EXPECT_EQ(written.sensor_serial, 65535) << "capped";
            EXPECT_EQ(written.board_serial, 0x0203) << "other bytes as read";
            EXPECT_EQ(written.reserved23, 9);
        }
    }
    script.reply(5);
    EXPECT_FALSE(open_identification(link, ui));
    EXPECT_EQ(ui.shown.back().caption, "Configure Sensor Name");
    EXPECT_EQ(ui.shown.back().text, "Unable to retrieve Sensor Name from device");
}
