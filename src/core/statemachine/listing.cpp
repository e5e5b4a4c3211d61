/*
 * Builds the definition listing and the dry run from a state table, plus the rules of the window
 * that shows them. state_machine_walk works in two passes: it first records each visit as a state
 * index and the six counter values on arrival, then turns each visit into 18 text cells.
 * state_cells builds each state's cells once and caches them; a dry run then overwrites the "Inc &
 * Test" counter cells per visit. The kCol* indices must follow the order of kColumns. The window
 * helpers parse and clamp the typed state numbers, decide which controls are enabled or red, and
 * build the walk options and title from the same text.
 */
#include "statemachine/listing.h"

#include <charconv>
#include <limits>

#include "util/format.h"

namespace rivulet {

namespace {

// The order of these entries fixes each cell's index in a row; the width is in average character
// widths.
constexpr std::array<ListingColumn, kListingColumns> kColumns{{
    {"state", 5},
    {"mode", 8},
    {"valves open", 27},
    {"pump", 27},
    {"leds on", 9},
    {"pd5V", 5},
    {"rec", 4},
    {"delay", 6},
    {"default next", 11},
    {"counter1 trigger", 24},
    {"counter2 trigger", 24},
    {"counter3 trigger", 24},
    {"counter4 trigger", 24},
    {"counter5 trigger", 24},
    {"counter6 trigger", 24},
    {"diving depth trigger", 24},
    {"climbing depth trigger", 24},
    {"pump timeout trigger", 24},
}};

// The six counter columns are kColCounter1 + 0..5 (9..14), so kColDiving at 15 follows the sixth
// counter.
constexpr int kColMode = 1, kColValves = 2, kColPump = 3, kColLeds = 4, kColPd = 5, kColRec = 6, kColDelay = 7,
              kColNext = 8, kColCounter1 = 9, kColDiving = 15, kColClimbing = 16, kColPumpTimeout = 17;

// "0.3.12": the numbers of the set bits, ascending; "none" when no bit is set.
std::string bit_list(unsigned bits, int count) {
    // Only bits below `count` are listed. Example: bits 0x1009 has bits 0, 3 and 12 set and gives
    // "0.3.12".
    if (bits == 0) return "none";
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (!(bits & (1u << i))) continue;
        if (!out.empty()) out += '.';
        out += std::to_string(i);
    }
    return out;
}

// A mode outside 0..3 keeps its number, so mode 7 shows as "unknown (7)".
std::string mode_cell(uint8_t mode) {
    switch (mode) {
    case 0: return "operating";
    case 1: return "sleeping";
    case 2: return "idle";
    case 3: return "hibernating";
    default: return format("unknown (%u)", mode);
    }
}

// Only a pump_on of exactly 1 counts as on. A microstepping or stop condition index past the end
// of its name table shows "?" instead of being read out of bounds.
std::string pump_cell(const StateRecord& r) {
    if (r.pump_on != 1) return "off";
    static constexpr const char* kMicro[] = {"16x", "8x", "4x", "2x", "1x"};
    static constexpr const char* kStop[] = {"hall", "steps", "time"};
    const char* micro = r.microstepping < 5 ? kMicro[r.microstepping] : "?";
    const char* stop = r.stop_condition < 3 ? kStop[r.stop_condition] : "?";
    return format("%umA;%u\xB5s;%s;%s;%s;%us", r.winding_current_ma, r.step_period_us, micro,
                  r.pump_direction == 0 ? "inject" : "withdraw", stop, r.stop_time_s);
}

// An Inc-only counter with increment 0 gives an empty cell, so an unused counter leaves its column
// blank.
std::string counter_definition_cell(const CounterTrigger& k) {
    switch (k.kind) {
    case kCounterIncOnly: return k.increment == 0 ? std::string() : format("inc by %u", k.increment);
    case kCounterIncAndTest:
        return format("inc by %u and if > %u goto state %u", k.increment, k.max_value, k.goto_state);
    case kCounterReset: return "reset to zero";
    default: return "?";
    }
}

// The cells that depend on the state alone. In a dry run the "Inc & Test" counter cells are
// filled per visit, from the counter values.
std::array<std::string, kListingColumns> state_cells(unsigned s, const StateRecord& r, bool dry_run) {
    // Operating states (mode 0) fill the valve, pump, LED, photodiode and rec cells. Modes 0 and 1
    // fill the delay, next-state, counter and trigger cells. Idle and hibernating rows show only
    // the state and mode. The LED cell is a 4-bit mask with one bit per nonzero led_on entry.
    std::array<std::string, kListingColumns> c;
    c[0] = std::to_string(s);
    c[kColMode] = mode_cell(r.mode);
    if (r.mode == 0) {
        c[kColValves] = bit_list(r.valves_open, 16);
        c[kColPump] = pump_cell(r);
        unsigned leds = 0;
        for (int i = 0; i < 4; ++i)
            if (r.led_on[i] != 0) leds |= 1u << i;
        c[kColLeds] = bit_list(leds, 4);
        c[kColPd] = r.photodiode_power != 0 ? "on" : "off";
        c[kColRec] = r.rec == 1 ? "on" : "off";
    }
    if (r.mode == 0 || r.mode == 1) {
        // Unsigned: a delay of 2^31 s or more is not a negative number of seconds.
        c[kColDelay] = r.wait_for_schedule != 0 ? std::string("sched") : format("%us", r.delay_s);
        c[kColNext] = format("goto state %u", r.default_next);
        for (int j = 0; j < 6; ++j)
            if (!(dry_run && r.counters[j].kind == kCounterIncAndTest))
                c[kColCounter1 + j] = counter_definition_cell(r.counters[j]);
        if (r.diving_trigger.level >= 1 && r.diving_trigger.level <= 3)
            c[kColDiving] =
                format("if diving below P%u goto state %u", r.diving_trigger.level, r.diving_trigger.goto_state);
        if (r.climbing_trigger.level >= 1 && r.climbing_trigger.level <= 3)
            c[kColClimbing] = format("if climbing above P%u goto state %u", r.climbing_trigger.level,
                                     r.climbing_trigger.goto_state);
        if (r.pump_on == 1 && r.stop_condition == kStopHall)
            c[kColPumpTimeout] = format("if pump times out goto state %u", r.hall_timeout_next);
    }
    return c;
}

}  // namespace

const std::array<ListingColumn, kListingColumns>& listing_columns() { return kColumns; }

// With shrink ticked, columns 10..16 (counters 2 to 6 and the diving trigger) get width 0; counter
// 1, the climbing trigger and the pump time-out keep theirs. at() throws for a column outside
// 0..17.
int listing_column_width(int column, bool shrink) {
    if (shrink && column >= 10 && column <= 16) return 0;
    return kColumns.at(static_cast<std::size_t>(column)).width;
}

namespace {

// "if %u > %u goto state %u", built without printf: it is filled for every row of a dry run, where
// printf would cost a third of the walk.
std::string counter_test_cell(unsigned value, unsigned max_value, unsigned goto_state) {
    std::string out;
    out.reserve(32);
    const auto append_number = [&out](unsigned v) {
        char digits[10];
        // Ten characters hold any 32-bit unsigned value (at most 4294967295).
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
        out.append(digits, end);
    };
    out += "if ";
    append_number(value);
    out += " > ";
    append_number(max_value);
    out += " goto state ";
    append_number(goto_state);
    return out;
}

// One row of the walk before its cells are made: the state and the counters on arriving in it.
struct Visit {
    uint8_t state;
    std::array<uint8_t, 6> counters;
};

}  // namespace

// In a Definition listing, next is cur + 1 starting at 0. That walk stops with InvalidReference
// once it passes the last state, so invalid_reference is then the state count. It stops with Limit
// at 1000 rows.
Listing state_machine_walk(std::span<const StateRecord> states, const WalkOptions& options) {
    Listing out;
    out.mode = options.mode;
    const bool dry_run = options.mode == ListingMode::DryRun;
    // This relies on at least one state: an empty span would make this wrap to the largest
    // unsigned.
    const unsigned last = static_cast<unsigned>(states.size()) - 1;
    std::array<uint8_t, 6> counter{};
    unsigned timeout_state = options.timeout_state;

    // First the walk itself, then the cells, so that the rows are allocated once.
    std::vector<Visit> visits;
    visits.reserve(dry_run ? 64 : states.size());
    unsigned next = dry_run ? options.start_state : 0;
    for (;;) {
        // Checked before indexing, because default_next or a goto state can be as high as 255 in a
        // shorter table.
        if (next > last) {
            out.end = WalkEnd::InvalidReference;
            out.invalid_reference = next;
            break;
        }
        const unsigned cur = next;
        const StateRecord& r = states[cur];
        visits.push_back(Visit{static_cast<uint8_t>(cur), counter});
        out.last_mode = r.mode;
        // The row that reaches the limit is kept, so a limited walk lists exactly kWalkRowLimit
        // (1000) rows.
        if (visits.size() == static_cast<std::size_t>(kWalkRowLimit)) {
            out.end = WalkEnd::Limit;
            break;
        }
        if (!dry_run) {
            next = cur + 1;
            continue;
        }
        // An idle or hibernating state is listed and then ends the dry run; last_mode lets
        // dry_run_end_message name it.
        if (r.mode == 2 || r.mode == 3) {
            out.end = WalkEnd::Mode;
            break;
        }
        next = r.default_next;
        // Counters are 8-bit and wrap, so 250 + 10 becomes 4. The test is strictly greater: with
        // increment 2 and max 5, the values are 2, 4, 6, so the third visit fires, goes to
        // goto_state and resets to 0.
        for (int j = 0; j < 6; ++j) {
            const CounterTrigger& k = r.counters[j];
            if (k.kind == kCounterReset) {
                counter[j] = 0;
            } else if (k.kind == kCounterIncAndTest) {
                counter[j] = static_cast<uint8_t>(counter[j] + k.increment);
                if (counter[j] > k.max_value) {
                    next = k.goto_state;  // a later counter that fires overrides an earlier one
                    counter[j] = 0;
                }
            } else {
                counter[j] = static_cast<uint8_t>(counter[j] + k.increment);
            }
        }
        // The pump time-out is simulated only once. The first exit from timeout_state goes to
        // hall_timeout_next, overriding the default and the counters, and then kNoTimeoutState
        // (255) disables it, since cur never exceeds 254.
        if (cur == timeout_state) {
            next = r.hall_timeout_next;
            timeout_state = kNoTimeoutState;
        }
    }

    // Indexed by state number. A state visited many times in a dry run is formatted once, and each
    // row copies the cached cells.
    std::vector<std::optional<std::array<std::string, kListingColumns>>> cache(states.size());
    out.rows.reserve(visits.size());
    for (const Visit& v : visits) {
        const StateRecord& r = states[v.state];
        if (!cache[v.state]) cache[v.state] = state_cells(v.state, r, dry_run);
        ListingRow& row = out.rows.emplace_back(ListingRow{v.state, *cache[v.state]});
        // Only dry-run rows of modes 0 and 1 carry counter cells to overwrite.
        if (!dry_run || (r.mode != 0 && r.mode != 1)) continue;
        for (int j = 0; j < 6; ++j) {
            const CounterTrigger& k = r.counters[j];
            // What the sensor will test on leaving: the value on arrival plus the increment,
            // shown without the wrap-around.
            if (k.kind == kCounterIncAndTest)
                row.cells[kColCounter1 + j] =
                    counter_test_cell(v.counters[j] + unsigned{k.increment}, k.max_value, k.goto_state);
        }
    }
    return out;
}

std::optional<std::string> dry_run_end_message(const Listing& listing) {
    if (listing.mode != ListingMode::DryRun) return std::nullopt;
    if (listing.end == WalkEnd::InvalidReference)
        return format("Dry run terminated by invalid state reference (%u)", listing.invalid_reference);
    if (listing.end == WalkEnd::Limit)
        return format("Dry run terminated after %d iterations to avoid probable infinite loop.", kWalkRowLimit);
    if (!listing.rows.empty() && listing.last_mode == 2) return std::string("Dry-run ended at IDLE state.");
    if (!listing.rows.empty() && listing.last_mode == 3) return std::string("Dry-run ended at HIBERNATING state.");
    return std::string("Dry-run terminated unexpectedly.");
}

// Each byte from 0x80 up becomes two UTF-8 bytes. The micro sign 0xB5 gives 0xC0|2 = 0xC2 followed
// by 0x80|0x35 = 0xB5.
std::string listing_cell_to_utf8(std::string_view cell) {
    std::string out;
    out.reserve(cell.size() + 4);
    for (const char ch : cell) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Only spaces are trimmed. from_chars accepts no sign, so "+5", "" or "12a" give 0. A run of
// digits that overflows, such as "99999999999", gives the largest unsigned value; the same run
// followed by other text gives 0.
unsigned parse_state_entry(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size())
        return std::numeric_limits<unsigned>::max();
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// Example: with last index 10, 300 becomes 10; with last index 0, 300 stays 300.
unsigned clamp_state_entry(unsigned value, unsigned last_index) {
    if (last_index == 0) return value;
    return value > last_index ? last_index : value;
}

// Outside Dry Run every field keeps its default. The time-out entry is checked even when its box
// is unticked, so a too-high time-out text still holds back Go.
DefinitionEnabling definition_enabling(const DefinitionControls& c, unsigned last_index) {
    DefinitionEnabling e;
    if (c.mode != ListingMode::DryRun) return e;
    e.start_edit = true;
    e.timeout_check = true;
    e.timeout_edit = c.timeout_ticked;
    // With a last index of 0 a typed number is taken as it is (the walk then reports it as an
    // invalid reference), so it is not marked.
    const auto too_high = [&](const std::string& text) {
        return last_index != 0 && parse_state_entry(text) > last_index;
    };
    e.start_red = too_high(c.start_text);
    e.timeout_red = too_high(c.timeout_text);
    e.go = !e.start_red && !e.timeout_red;
    return e;
}

WalkOptions definition_walk_options(const DefinitionControls& c, unsigned last_index) {
    WalkOptions w;
    w.mode = c.mode;
    if (c.mode != ListingMode::DryRun) return w;
    w.start_state = clamp_state_entry(parse_state_entry(c.start_text), last_index);
    // When unticked, timeout_state keeps kNoTimeoutState, so the walk simulates no time-out.
    if (c.timeout_ticked) w.timeout_state = clamp_state_entry(parse_state_entry(c.timeout_text), last_index);
    return w;
}

// The count is last_index + 1, so a last index of 9 gives "(10 states)".
std::string definition_title(ListingMode mode, unsigned last_index) {
    return format("State Machine %s (%u states)", mode == ListingMode::DryRun ? "Dry Run" : "Definition",
                  last_index + 1);
}

}  // namespace rivulet
