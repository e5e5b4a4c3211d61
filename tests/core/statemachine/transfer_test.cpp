// The state table to and from the sensor, byte-exact through a scripted device and a real link,
// the defaults with their fallbacks, and the editor's sensor sequences with their texts.
#include <gtest/gtest.h>

#include "link/catalogue.h"
#include "scripted_link.h"
#include "statemachine/editor_commands.h"
#include "statemachine/transfer.h"
#include "support.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {

// Fixture that answers each request from a queue of scripted replies. A first argument of 0 is the
// success reply these tests use, while codes such as 3, 5 and 7 make that request fail.
// reply_count sends the count low byte first, so 256 goes out as {0x00, 0x01}.
struct SensorTransfer : ScriptedLinkTest {
    SensorTransfer() : ScriptedLinkTest(500) {}
    void reply_count(uint16_t n) { script.reply(0, {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}); }
    void reply_state(const StateRecord& r) { reply(r.to_bytes()); }
};

// Each state points to the next and has its own delay of 100 + i, so any two records differ:
// numbered(0) goes to state 1 with delay 100.
StateRecord numbered(uint8_t i) { return StateBuilder().next(static_cast<uint8_t>(i + 1)).delay(100u + i); }

}  // namespace

// The middle reply is a format-0 record. Reading it makes it format 1, turns each non-zero LED
// entry (1200 here) into 0xFFFF while zeros stay, sets rec 0 to 1 and clears the diving trigger,
// but keeps the climbing trigger. Progress is reported once per state as (done, total).
TEST_F(SensorTransfer, ReadsStateByStateAndUpgradesOlderRecords) {
    StateRecord old = numbered(1);
    old.format = 0;
    old.led_on = {0, 1200, 0, 0xFFFF};
    old.rec = 0;
    old.diving_trigger = DepthTrigger{0, 7, 3, 0};
    old.climbing_trigger = DepthTrigger{0, 3, 4, 0};
    reply_count(3);
    reply_state(numbered(0));
    reply_state(old);
    reply_state(numbered(2));
    std::vector<std::pair<int, int>> progress;
    StateMachine m;
    TransferOptions opts;
    opts.progress = [&](int done, int total) { progress.emplace_back(done, total); };
    ASSERT_TRUE(state_machine_read_sensor(m, link, opts));

    // One GET_STATE_COUNT goes out, then one GET_STATE per state; each GET_STATE carries a
    // one-byte payload holding the index 0, 1, 2 in order.
    const auto sent = script.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].code(), GET_STATE_COUNT);
    EXPECT_EQ(sent[0].payload_length(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[1 + i].code(), GET_STATE);
        EXPECT_EQ(sent[1 + i].payload_length(), 1);
        EXPECT_EQ(sent[1 + i].payload()[0], i);
    }
    ASSERT_EQ(m.count(), 3);
    EXPECT_EQ(m.state(0), numbered(0));
    EXPECT_EQ(m.state(1).led_on, (std::array<uint16_t, 4>{0, 0xFFFF, 0, 0xFFFF}));
    EXPECT_EQ(m.state(1).rec, 1);
    EXPECT_EQ(m.state(1).format, 1);
    EXPECT_EQ(m.state(1).diving_trigger, DepthTrigger{});
    EXPECT_EQ(m.state(1).climbing_trigger, (DepthTrigger{0, 3, 4, 0}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(SensorTransfer, ReadFailuresLeaveOneDefaultState) {
    StateMachine m;
    // A failure on the 10th GET_STATE of 20.
    reply_count(20);
    for (int i = 0; i < 9; ++i) reply_state(numbered(static_cast<uint8_t>(i)));
    script.reply(3);
    EXPECT_FALSE(state_machine_read_sensor(m, link));
    // The count request plus ten GET_STATE requests make 11 frames. The nine states already read
    // are dropped and the table becomes a single default state.
    EXPECT_EQ(script.sent_count(), 11u);
    EXPECT_EQ(m.last_index(), 0);
    EXPECT_EQ(m.state(0), state_record_default(0, 0, m.defaults()));

    // More states than the table holds: refused before any GET_STATE.
    script.clear_sent();
    // 256 is sent as {0x00, 0x01}. The read stops after the count alone, and the five states
    // loaded just before are still replaced by one.
    reply_count(256);
    load_chain(m, 5);
    EXPECT_FALSE(state_machine_read_sensor(m, link));
    EXPECT_EQ(script.sent_count(), 1u);
    EXPECT_EQ(m.count(), 1);

    // The count fails.
    script.reply(7);
    EXPECT_FALSE(state_machine_read_sensor(m, link));

    // No states on the sensor is a successful load of one default state.
    reply_count(0);
    load_chain(m, 5);
    EXPECT_TRUE(state_machine_read_sensor(m, link));
    EXPECT_EQ(m.count(), 1);
    // The single default state points back to state 0.
    EXPECT_EQ(m.state(0).default_next, 0);

    // A stop request ends the read through the failure path.
    std::stop_source stop;
    TransferOptions opts;
    opts.stop = stop.get_token();
    // The callback asks to stop after the second state, so only the count and two GET_STATE frames
    // go out, although five states are queued.
    opts.progress = [&](int done, int) {
        if (done == 2) stop.request_stop();
    };
    script.clear_sent();
    reply_count(5);
    for (int i = 0; i < 5; ++i) reply_state(numbered(static_cast<uint8_t>(i)));
    EXPECT_FALSE(read_sensor_table(link, opts).ok);
    EXPECT_EQ(script.sent_count(), 3u);
}

// Each SET_STATE payload is the index byte, then a flag byte that is 1 only for the last state,
// then the record's bytes from payload offset 2.
TEST_F(SensorTransfer, WritesEveryStateWithTheLastFlagAndStopsAtTheFirstFailure) {
    StateMachine m;
    m.load_from_sensor(std::vector<StateRecord>{numbered(0), numbered(1), numbered(2)});
    // Nothing is queued, so every frame gets the default success answer.
    script.set_default_ok(true);
    ASSERT_TRUE(state_machine_write_sensor(m, link));
    auto sent = script.sent();
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].code(), SET_STATE);
        EXPECT_EQ(sent[i].payload_length(), 79);
        EXPECT_EQ(sent[i].payload()[0], i);
        EXPECT_EQ(sent[i].payload()[1], i == 2 ? 1 : 0);
        const auto b = m.state(i).to_bytes();
        EXPECT_TRUE(std::equal(b.begin(), b.end(), sent[i].payload() + 2)) << i;
    }

    script.clear_sent();
    script.set_default_ok(false);
    // The first SET_STATE succeeds and the second gets code 5, so the third is never sent.
    script.reply(0);
    script.reply(5);
    EXPECT_FALSE(state_machine_write_sensor(m, link));
    EXPECT_EQ(script.sent_count(), 2u);

    // One state: one frame, flagged last.
    script.clear_sent();
    script.set_default_ok(true);
    StateMachine one;
    ASSERT_TRUE(state_machine_write_sensor(one, link));
    sent = script.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload()[0], 0);
    EXPECT_EQ(sent[0].payload()[1], 1);
}

// Defaults are read as two blocks, optics then pump, and each block falls back on its own. Optics
// fails with code 3 and takes the fallback values, while pump decodes from the replied bytes.
// Without a link every block is the fallback.
TEST_F(SensorTransfer, DefaultsFallBackBlockByBlock) {
    PumpDefaults pump;
    pump.winding_current_ma = 400;
    pump.step_period_us = 2500;
    pump.microstepping = 2;
    pump.stop_condition = kStopTimeout;
    pump.step_count = 11;
    pump.stop_time_s = 45;
    pump.hall_power = 0;
    pump.direction = 0;
    script.reply(3);  // optics fails
    const auto pb = pump.to_bytes();
    script.reply(0, std::span<const uint8_t>(pb));
    const StateMachineDefaults d = read_state_machine_defaults(&link);
    EXPECT_EQ(script.sent()[0].code(), GET_OPTICS_DEFAULTS);
    EXPECT_EQ(script.sent()[1].code(), GET_PUMP_DEFAULTS);
    EXPECT_EQ(d.optics, fallback_defaults().optics);
    EXPECT_EQ(d.optics.photodiode_power, 1);
    EXPECT_EQ(d.pump, pump);
    EXPECT_EQ(read_state_machine_defaults(nullptr), fallback_defaults());
    EXPECT_EQ(fallback_defaults().pump.hall_power, 1);

    // New states take the pump settings, but always withdraw and never run the pump.
    const StateRecord r = state_record_default(4, 9, d);
    EXPECT_EQ(r.winding_current_ma, 400);
    EXPECT_EQ(r.step_period_us, 2500u);
    EXPECT_EQ(r.microstepping, 2);
    EXPECT_EQ(r.stop_condition, kStopTimeout);
    EXPECT_EQ(r.step_count, 11u);
    EXPECT_EQ(r.stop_time_s, 45u);
    EXPECT_EQ(r.pump_direction, 1);
    EXPECT_EQ(r.pump_on, 0);
    EXPECT_EQ(r.hall_power, 0);
    EXPECT_EQ(r.photodiode_power, 1);
    EXPECT_EQ(r.led_on, (std::array<uint16_t, 4>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(r.default_next, 5);
    EXPECT_EQ(r.hall_timeout_next, 5);
    EXPECT_EQ(r.delay_s, 1u);
    EXPECT_EQ(r.rec, 1);
}

TEST_F(SensorTransfer, EditorOpenSaveAndRefreshSequences) {
    StateMachine m;

    // Opening while connected: defaults, then the table; the baseline is taken.
    script.reply(3);
    script.reply(3);
    reply_count(2);
    reply_state(numbered(0));
    reply_state(numbered(1));
    EXPECT_EQ(editor_open(m, &link),
              (StatusTexts{"Loading state machine from sensor...", "Loaded state machine successfully from sensor"}));
    EXPECT_EQ(m.count(), 2);
    EXPECT_FALSE(m.is_modified());
    EXPECT_EQ(editor_open(m, nullptr), (StatusTexts{"Empty state machine (not connected)"}));
    EXPECT_EQ(m.count(), 1);
    // Both defaults blocks and then the count fail, so the last text reports the failed load.
    script.reply(3);
    script.reply(3);
    script.reply(3);
    EXPECT_EQ(editor_open(m, &link).back(), "Failed to load state machine from sensor");

    // Save to sensor: a failure leaves the baseline; success takes it.
    load_chain(m, 2);
    ASSERT_TRUE(m.insert(true));
    // Code 5 fails the first SET_STATE. Only the start text is returned, the inserted state stays
    // unsaved and a warning is shown.
    script.reply(5);
    EXPECT_EQ(editor_save_to_sensor(m, link, ui), (StatusTexts{"Save started"}));
    EXPECT_TRUE(m.is_modified());
    script.set_default_ok(true);
    EXPECT_EQ(editor_save_to_sensor(m, link, ui), (StatusTexts{"Save started", "Save complete"}));
    EXPECT_FALSE(m.is_modified());
    // One message is shown per save attempt.
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].caption, "Save (to sensor)");
    EXPECT_EQ(ui.shown[0].text, "Failed to save state machine to sensor");
    EXPECT_EQ(ui.shown[0].icon, MessageIcon::Warning);
    EXPECT_EQ(ui.shown[1].text, "Saved successfully.");

    // Refresh with unsaved edits: "No" to the prompt, then a failed read puts the baseline back.
    script.set_default_ok(false);
    ui.shown.clear();
    const std::vector<StateRecord> saved(m.states().begin(), m.states().end());
    ASSERT_TRUE(m.remove());
    ui.answers = {MessageAnswer::No};
    script.reply(5);
    EXPECT_EQ(editor_refresh_from_sensor(m, link, ui, {}), (StatusTexts{"Refresh started", "Refresh failed"}));
    EXPECT_EQ(std::vector<StateRecord>(m.states().begin(), m.states().end()), saved);
    // The current index and an empty undo history are restored along with the states.
    EXPECT_EQ(m.current(), 0);
    EXPECT_FALSE(m.can_undo());
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Save current state machine to file first?",
                                                    "Failed to refresh state machine from sensor controller"}));
    EXPECT_EQ(ui.shown[0].caption, "Refresh (from sensor)");
    EXPECT_EQ(ui.shown[0].buttons, MessageButtons::YesNoCancel);

    // Cancelled at the prompt: nothing is read.
    ASSERT_TRUE(m.remove());
    ui.answers = {MessageAnswer::Cancel};
    script.clear_sent();
    EXPECT_EQ(editor_refresh_from_sensor(m, link, ui, {}), (StatusTexts{"Load from sensor cancelled."}));
    EXPECT_EQ(script.sent_count(), 0u);

    // Success.
    ui.shown.clear();
    ui.answers = {MessageAnswer::No};
    reply_count(1);
    reply_state(numbered(7));
    // The one state read replaces the table and takes the baseline.
    EXPECT_EQ(editor_refresh_from_sensor(m, link, ui, {}), (StatusTexts{"Refresh started", "Refresh complete"}));
    EXPECT_EQ(m.count(), 1);
    EXPECT_FALSE(m.is_modified());
    EXPECT_EQ(ui.shown.back().text, "Refreshed successfully.");
}
