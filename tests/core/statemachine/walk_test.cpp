// The definition listing and the dry run: the rows walked, the end reason and message, every
// cell text, the summary bytes, and the rules of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "statemachine/files.h"
#include "statemachine/listing.h"
#include "support.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {

// Mode 0 is listed as operating and mode 2 as idle, the state at which a dry run ends; both
// helpers use a delay of 1.
StateRecord op(uint8_t next) { return StateBuilder(0).next(next).delay(1); }
StateRecord idle() { return StateBuilder(2).next(0).delay(1); }

// Returns the state number of each row, in walk order.
std::vector<int> visited(const Listing& l) {
    std::vector<int> out;
    for (const auto& r : l.rows) out.push_back(r.state);
    return out;
}

}  // namespace

TEST(DryRun, WalkCases) {
    struct Case {
        const char* name;
        std::vector<StateRecord> states;
        unsigned start;
        unsigned timeout_state;
        std::vector<int> rows;  // empty: checked by `rows_count`
        std::size_t rows_count;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back({"start at an idle state", {op(1), idle()}, 1, kNoTimeoutState, {1}, 1,
                     "Dry-run ended at IDLE state."});
    cases.push_back({"ends at hibernating", {op(1), StateBuilder(3).next(0).delay(1)}, 0, kNoTimeoutState,
                     {0, 1}, 2, "Dry-run ended at HIBERNATING state."});
    cases.push_back({"sleeping states are walked through", {StateBuilder(1).next(1).delay(1), idle()}, 0,
                     kNoTimeoutState, {0, 1}, 2, "Dry-run ended at IDLE state."});
    cases.push_back({"self loop hits the limit", {op(0)}, 0, kNoTimeoutState, {}, 1000,
                     "Dry run terminated after 1000 iterations to avoid probable infinite loop."});
    {
        // Leaves through counter 1 on the third departure; state 1 shows the counter back at 0.
        StateRecord s0 = op(0), s1 = op(2);
        // inc_and_test(inc, limit, target) adds inc on each departure and leaves when the sum
        // exceeds the limit. The three departures give 1, 2 and 3, and 3 > 2 sends the walk to
        // state 1.
        s0.counters[0] = inc_and_test(1, 2, 1);
        s1.counters[0] = inc_and_test(0, 9, 0);
        cases.push_back({"inc and test fires on the third departure", {s0, s1, idle()}, 0, kNoTimeoutState,
                         {0, 0, 0, 1, 2}, 5, "Dry-run ended at IDLE state."});
    }
    {
        // Counters 2 and 5 fire together: 5 decides. Both are reset, as state 2 shows.
        StateRecord s0 = op(3), s2 = op(3);
        // Both counters exceed limit 0 on the first departure, with targets 1 and 2; the walk goes
        // to 2, the target of counter 5.
        s0.counters[1] = inc_and_test(1, 0, 1);
        s0.counters[4] = inc_and_test(1, 0, 2);
        s2.counters[1] = inc_and_test(0, 0, 1);  // would fire if its counter had not been reset
        s2.counters[4] = inc_and_test(0, 0, 1);
        cases.push_back({"highest firing counter wins", {s0, idle(), s2, idle()}, 0, kNoTimeoutState, {0, 2, 3}, 3,
                         "Dry-run ended at IDLE state."});
    }
    {
        // Visited three times; only the first departure takes the pump time-out.
        StateRecord s4 = op(4);
        // The counter counts every departure, including the one that took the time-out. The visits
        // at rows 1, 3 and 4 make it 1, 2 and 3, so only the third visit leaves for state 6.
        s4.hall_timeout_next = 5;
        s4.counters[0] = inc_and_test(1, 2, 6);
        cases.push_back({"one-shot pump time-out", {op(4), op(2), op(3), op(4), s4, op(4), idle()}, 0, 4,
                         {0, 4, 5, 4, 4, 6}, 6, "Dry-run ended at IDLE state."});
    }
    {
        std::vector<StateRecord> twenty(20, op(1));
        // Only state 0 points outside the 20 states, so the walk lists it and then stops on
        // reference 30.
        twenty[0].default_next = 30;
        cases.push_back({"invalid reference", twenty, 0, kNoTimeoutState, {0}, 1,
                         "Dry run terminated by invalid state reference (30)"});
    }
    // One state: a typed start state is not clamped.
    cases.push_back({"start past a one-state table", {op(0)}, clamp_state_entry(5, 0), kNoTimeoutState, {}, 0,
                     "Dry run terminated by invalid state reference (5)"});

    // The row list is compared only when the case gives one, otherwise rows_count alone, as for
    // the 1000-row loop. A missing end message compares as "(none)".
    for (const auto& c : cases) {
        const Listing l = state_machine_walk(c.states, WalkOptions{ListingMode::DryRun, c.start, c.timeout_state});
        EXPECT_EQ(l.rows.size(), c.rows_count) << c.name;
        if (!c.rows.empty()) {
            EXPECT_EQ(visited(l), c.rows) << c.name;
        }
        EXPECT_EQ(dry_run_end_message(l).value_or("(none)"), c.message) << c.name;
    }
}

TEST(DryRun, CounterCellsShowTheValueToBeTested) {
    StateRecord s0 = op(0);
    s0.counters[0] = inc_and_test(1, 2, 1);
    s0.counters[1] = inc_and_test(1, 255, 1);  // never fires; wraps from 255 to 0
    StateRecord s1 = op(0);
    s1.counters[0] = inc_and_test(0, 9, 0);
    const Listing l = state_machine_walk(std::vector<StateRecord>{s0, s1}, WalkOptions{ListingMode::DryRun, 0});
    // The cycle 0, 0, 0, 1 never reaches an idle state, so the walk runs to the 1000-row limit.
    ASSERT_EQ(l.rows.size(), 1000u);
    // The cell shows the counter after this departure's increment, which is the value the test
    // compares: 1 on the first visit and 3 on the third, where it fires.
    EXPECT_EQ(l.rows[0].cells[9], "if 1 > 2 goto state 1");
    EXPECT_EQ(l.rows[2].cells[9], "if 3 > 2 goto state 1");
    EXPECT_EQ(l.rows[3].state, 1);
    EXPECT_EQ(l.rows[3].cells[9], "if 0 > 9 goto state 0");  // reset after firing
    // Counter 2 counts every departure from state 0: three of every four rows.
    // The k-th visit of state 0 is row (k - 1) + (k - 1) / 3.
    EXPECT_EQ(l.rows[338].state, 0);
    EXPECT_EQ(l.rows[338].cells[10], "if 255 > 255 goto state 1");  // 255th visit
    // Visit 256 is row 255 + 85 = 340 and visit 257 is row 256 + 85 = 341. Row 339 is the state-1
    // row that follows visit 255.
    EXPECT_EQ(l.rows[340].cells[10], "if 256 > 255 goto state 1");  // shown without wrapping
    EXPECT_EQ(l.rows[341].cells[10], "if 1 > 255 goto state 1");    // it wrapped to 0, did not fire
    EXPECT_EQ(l.rows[341].state, 0);  // had it fired, the walk would have gone to state 1
    // In the definition the same counter reads as its settings.
    const Listing d = state_machine_walk(std::vector<StateRecord>{s0, s1}, WalkOptions{});
    // WalkOptions{} gives a definition listing, where counters show their settings rather than a
    // running value.
    EXPECT_EQ(d.rows[0].cells[9], "inc by 1 and if > 2 goto state 1");
}

TEST(Listing, EveryCellText) {
    // The columns follow the summary header: state, mode, valves, pump, LEDs, pd5V, rec, delay,
    // default next, six counters, two depth triggers and the pump time-out.
    const StateRecord full =
        StateBuilder(0).next(12).delay(3000000000u).valves((1u << 0) | (1u << 3) | (1u << 12))
            .leds({0xFFFF, 0, 0xFFFF, 0}).power(0, 1).rec(2).pump(1, 0).motor(250, 1200, 1).stop(kStopHall, 30)
            .hall_next(7)
            .counters({CounterTrigger{2, 0, 0, kCounterIncOnly}, CounterTrigger{0, 0, 0, kCounterIncOnly},
                       inc_and_test(1, 4, 9), CounterTrigger{0, 0, 0, kCounterReset}, CounterTrigger{1, 1, 1, 7},
                       CounterTrigger{}})
            .depth(DepthTrigger{0, 2, 5, 0}, DepthTrigger{0, 3, 6, 0});
    // With wait_for_schedule set, the delay reads sched. Sleeping blanks valves, pump, LEDs, pd5V
    // and rec but keeps every trigger column.
    StateRecord sleeping = full;
    sleeping.mode = 1;
    sleeping.wait_for_schedule = 1;
    StateRecord other = full;
    other.mode = 7;
    StateRecord quiet = op(0);
    quiet.led_on = {0, 0, 0, 0};
    quiet.pump_on = 2;  // only 1 runs the pump
    // rec 1 reads on, while the full state's rec 2 reads off.
    quiet.rec = 1;

    const Listing l =
        state_machine_walk(std::vector<StateRecord>{full, sleeping, idle(), other, quiet}, WalkOptions{});
    ASSERT_EQ(l.rows.size(), 5u);
    using Cells = std::array<std::string, 18>;
    // Valve bits 0, 3 and 12 read 0.3.12, and LED entries of 0xFFFF list their indexes as 0.2. An
    // IncOnly counter with step 0 is blank, an unknown kind 7 is ?, and the 32-bit delay is
    // printed in full.
    EXPECT_EQ(l.rows[0].cells,
              (Cells{"0", "operating", "0.3.12", "250mA;1200\xB5s;8x;inject;hall;30s", "0.2", "on", "off",
                     "3000000000s", "goto state 12", "inc by 2", "", "inc by 1 and if > 4 goto state 9",
                     "reset to zero", "?", "", "if diving below P2 goto state 5", "if climbing above P3 goto state 6",
                     "if pump times out goto state 7"}));
    EXPECT_EQ(l.rows[1].cells,
              (Cells{"1", "sleeping", "", "", "", "", "", "sched", "goto state 12", "inc by 2", "",
                     "inc by 1 and if > 4 goto state 9", "reset to zero", "?", "", "if diving below P2 goto state 5",
                     "if climbing above P3 goto state 6", "if pump times out goto state 7"}));
    // Idle and unknown modes fill only the number and the mode; the other 16 cells stay empty.
    EXPECT_EQ(l.rows[2].cells, (Cells{"2", "idle"}));
    EXPECT_EQ(l.rows[3].cells, (Cells{"3", "unknown (7)"}));
    EXPECT_EQ(l.rows[4].cells, (Cells{"4", "operating", "none", "off", "none", "off", "on", "1s", "goto state 0"}));
    // A definition listing gives no dry-run end message, although it still records an end reason.
    EXPECT_FALSE(dry_run_end_message(l));
    EXPECT_EQ(l.end, WalkEnd::InvalidReference);

    // With a time-out stop the pump time-out column is empty, and a microstepping value of 9 shows
    // as ?.
    StateRecord withdraw = full;
    withdraw.pump_direction = 1;
    withdraw.stop_condition = kStopTimeout;
    withdraw.microstepping = 9;
    const Listing w = state_machine_walk(std::vector<StateRecord>{withdraw}, WalkOptions{});
    EXPECT_EQ(w.rows[0].cells[3], "250mA;1200\xB5s;?;withdraw;time;30s");
    EXPECT_EQ(w.rows[0].cells[17], "");
    // The single byte 0xB5 becomes the two-byte UTF-8 sequence C2 B5; the other characters are
    // unchanged.
    EXPECT_EQ(listing_cell_to_utf8(w.rows[0].cells[3]), "250mA;1200\xC2\xB5s;?;withdraw;time;30s");
}

TEST(Summary, HeaderRowsCrLfAndTheMicroByte) {
    StateRecord pump = op(1);
    pump.pump_on = 1;
    const Listing l = state_machine_walk(std::vector<StateRecord>{pump, op(2), idle()},
                                         WalkOptions{ListingMode::DryRun, 0});
    std::ostringstream out;
    // The walk 0, 1, 2 stops at the idle state, so there are three rows; write_summary returns
    // that count.
    EXPECT_EQ(write_summary(out, l), 3u);
    const std::string text = out.str();
    std::vector<std::string> lines;
    std::size_t from = 0;
    // The text is split on CR LF. from reaches the text's length only if the last line is
    // terminated too.
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    EXPECT_EQ(from, text.size());  // every line ends with CR LF
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "state,mode,valves open,pump,leds on,pd5V,rec,delay,default next,counter1 trigger,counter2 trigger,"
              "counter3 trigger,counter4 trigger,counter5 trigger,counter6 trigger,diving depth trigger,"
              "climbing depth trigger,pump timeout trigger");
    // There are 18 columns, so every line has 17 commas; the pump cell separates its parts with
    // semicolons.
    for (const auto& line : lines) EXPECT_EQ(std::count(line.begin(), line.end(), ','), 17) << line;
    // The pump cell appears because pump_on is 1, and the hall stop fills the last column with the
    // default next state 0.
    EXPECT_EQ(lines[1], "0,operating,none,0mA;0\xB5s;16x;inject;hall;0s,none,off,on,1s,goto state 1,,,,,,,,,"
                        "if pump times out goto state 0");

    TempDir dir;
    RecordingMessages ui;
    // The file holds exactly the write_summary bytes, and the return value is the row count.
    EXPECT_EQ(state_machine_save_summary(l, dir.file("s.csv"), ui), 3);
    EXPECT_EQ(read_bytes(dir.file("s.csv")), std::vector<uint8_t>(text.begin(), text.end()));
    // An empty listing: the header alone, and no message.
    const Listing empty = state_machine_walk(std::vector<StateRecord>{op(0)}, WalkOptions{ListingMode::DryRun, 5});
    EXPECT_EQ(state_machine_save_summary(empty, dir.file("e.csv"), ui), 0);
    EXPECT_EQ(read_bytes(dir.file("e.csv")).size(), lines[0].size() + 2);
    // A folder that does not exist cannot be opened, giving -1 and a message. Together with the
    // first save's message that makes two, and the empty save adds none.
    EXPECT_EQ(state_machine_save_summary(l, dir.file("no/folder.csv"), ui), -1);
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].caption, "Save State Machine Summary");
    EXPECT_EQ(ui.shown[0].text, "Summary saved to " + dir.file("s.csv"));
    EXPECT_EQ(ui.shown[1].text, "Unable to open " + dir.file("no/folder.csv") + " for write");
}

TEST(DefinitionWindow, EnablingClampsTitleAndWidths) {
    DefinitionControls c;  // as opened: Definition
    EXPECT_EQ(definition_enabling(c, 9), DefinitionEnabling{});
    EXPECT_EQ(definition_walk_options(c, 9).mode, ListingMode::Definition);

    c.mode = ListingMode::DryRun;
    c.start_text = "9";
    // A dry run with start 9 and last index 9 enables Go, the start box and the time-out tick; the
    // time-out box stays off until ticked.
    DefinitionEnabling e = definition_enabling(c, 9);
    EXPECT_TRUE(e.go && e.start_edit && e.timeout_check);
    EXPECT_FALSE(e.timeout_edit || e.start_red || e.simulate_depth);

    c.timeout_ticked = true;
    c.timeout_text = "10";
    // Time-out 10 is past the last index 9, so it is marked red and Go is disabled.
    e = definition_enabling(c, 9);
    EXPECT_TRUE(e.timeout_edit && e.timeout_red);
    EXPECT_FALSE(e.go);

    // One state: numbers are taken as typed, not marked.
    EXPECT_TRUE(definition_enabling(c, 0).go);
    const WalkOptions w0 = definition_walk_options(c, 0);
    EXPECT_EQ(w0.start_state, 9u);
    EXPECT_EQ(w0.timeout_state, 10u);
    // Otherwise clamped to the last state; unticked means no time-out.
    EXPECT_EQ(definition_walk_options(c, 9).timeout_state, 9u);
    c.timeout_ticked = false;
    EXPECT_EQ(definition_walk_options(c, 9).timeout_state, kNoTimeoutState);
    // Text that is not a number gives start state 0.
    c.start_text = "abc";
    EXPECT_EQ(definition_walk_options(c, 9).start_state, 0u);

    // The title counts last index + 1 states: 19 gives 20 and 0 gives 1.
    EXPECT_EQ(definition_title(ListingMode::DryRun, 19), "State Machine Dry Run (20 states)");
    EXPECT_EQ(definition_title(ListingMode::Definition, 0), "State Machine Definition (1 states)");
    for (int col = 0; col < kListingColumns; ++col) {
        EXPECT_EQ(listing_column_width(col, false), listing_columns()[col].width);
        // With the flag true, columns 10 to 16 get width 0; in header order these are counters 2
        // to 6 and both depth triggers. The other columns keep their table widths.
        EXPECT_EQ(listing_column_width(col, true), col >= 10 && col <= 16 ? 0 : listing_columns()[col].width) << col;
    }
}
