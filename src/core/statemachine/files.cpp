/*
 * Reads and writes state tables as files of fixed-size records, choosing one of two layouts from
 * the file extension. Sc2 files hold each StateRecord's own bytes; Sc1 files use an older record
 * that is converted field by field, with a shared set of plain fields copied through
 * layout::transfer_fields and the rest re-encoded. The StateMachine helpers wrap these readers and
 * writers, and a separate pair writes a comma-separated summary of a Listing.
 */
#include "statemachine/files.h"

#include <cstdio>
#include <fstream>
#include <ostream>

#include "util/format.h"
#include "util/le.h"
#include "util/record_layout.h"

namespace rivulet {

namespace {

// Lets unique_ptr close the file on every return path of read_state_file.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

constexpr double kLedToSc1 = 1.3374489795918367;
constexpr double kLedFromSc1 = 0.7476920729381247;

// 0xFFFF passes through unscaled; other products at or above 65535 saturate to 0xFFFF, and the
// rest are truncated toward zero.
uint16_t scale_led(uint16_t v, double factor) {
    if (v == 0xFFFF) return v;
    const double scaled = v * factor;
    return scaled >= 65535.0 ? uint16_t{0xFFFF} : static_cast<uint16_t>(scaled);
}

// The four-byte groups at 39 (counters) and 63 (depth triggers) of a StateRecord's bytes.
constexpr std::size_t kGroupOffset = 39;
// Each of the eight four-byte groups sits at this offset in the Sc1 record and at kGroupOffset in
// the StateRecord bytes.
constexpr std::size_t kSc1GroupOffset = 69;

// The fields the older layout holds as the state does; the others are converted one by one.
constexpr auto kSc1PlainFields = std::make_tuple(
    layout::field(&StateRecord::default_next, 1), layout::field(&StateRecord::delay_s, 2),
    layout::field(&StateRecord::hall_power, 24), layout::field(&StateRecord::photodiode_power, 25),
    layout::field(&StateRecord::winding_current_ma, 44), layout::field(&StateRecord::step_period_us, 46),
    layout::field(&StateRecord::step_count, 50), layout::field(&StateRecord::stop_time_s, 54),
    layout::field(&StateRecord::hall_timeout_next, 58), layout::field(&StateRecord::reserved23, 59));
// Checked at compile time so the plain fields fit kSc1RecordSize without a layout error.
static_assert(layout::layout_error(kSc1PlainFields, kSc1RecordSize) == layout::LayoutError::none);

}  // namespace

// Only the file name is examined, so a dot in a directory does not count. An extension starting
// with D or d selects Sc1: "x/run.dat" is Sc1, while "table", "x." and "run.bin" are Sc2.
FileLayout file_layout_for(std::string_view path) {
    std::string_view name = path;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 >= name.size()) return FileLayout::Sc2;
    const char first = name[dot + 1];
    return first == 'D' || first == 'd' ? FileLayout::Sc1 : FileLayout::Sc2;
}

std::size_t file_record_size(FileLayout layout) { return layout == FileLayout::Sc1 ? kSc1RecordSize : StateRecord::kSize; }

// Unlisted Sc1 bytes stay zero. Inverted or one-hot fields are re-encoded: stop condition becomes
// one flag in 41..43, rec one flag in 64 or 65, and each valve bit one byte at 8..23.
std::array<uint8_t, kSc1RecordSize> sc1_record_from_state(const StateRecord& r) {
    std::array<uint8_t, kSc1RecordSize> b{};
    const auto rb = r.to_bytes();
    layout::transfer_fields(b.data(), r, kSc1PlainFields);
    b[6] = r.wait_for_schedule == 0 ? 1 : 0;
    b[7] = r.mode == 0 ? 0 : r.mode == 1 ? 1 : 2;
    for (int i = 0; i < 16; ++i) b[8 + i] = (r.valves_open >> i) & 1u;
    for (int k = 0; k < 4; ++k) le::put_u16(&b[31 + 2 * k], scale_led(r.led_on[k], kLedToSc1));
    b[39] = r.pump_direction == 1 ? 1 : 0;
    b[40] = r.pump_on == 1 ? 3 : 0;
    b[41] = r.stop_condition == kStopHall ? 1 : 0;
    b[42] = r.stop_condition == kStopStepCount ? 1 : 0;
    b[43] = r.stop_condition != kStopHall && r.stop_condition != kStopStepCount ? 1 : 0;
    static constexpr uint8_t kDivisor[] = {16, 8, 4, 2};
    // Index 0..3 maps to divisor 16, 8, 4, 2; any other value becomes 1, which reads back as
    // microstepping 4.
    b[63] = r.microstepping < 4 ? kDivisor[r.microstepping] : 1;
    b[64] = r.rec == 1 ? 1 : 0;
    b[65] = r.rec == 2 ? 1 : 0;
    // Within each group the middle two bytes swap places, and the last byte keeps only whether it
    // equals kCounterReset.
    for (int g = 0; g < 8; ++g) {
        const uint8_t* src = &rb[kGroupOffset + 4 * g];
        uint8_t* dst = &b[kSc1GroupOffset + 4 * g];
        dst[0] = src[0];
        dst[1] = src[2];
        dst[2] = src[1];
        dst[3] = src[3] == kCounterReset ? 1 : 0;
    }
    return b;
}

// Starts from zeroed StateRecord bytes holding only the eight groups, so fields the conversion
// does not set come from zeros.
StateRecord state_from_sc1_record(const uint8_t* p) {
    std::array<uint8_t, StateRecord::kSize> rb{};
    for (int g = 0; g < 8; ++g) {
        const uint8_t* src = &p[kSc1GroupOffset + 4 * g];
        uint8_t* dst = &rb[kGroupOffset + 4 * g];
        dst[0] = src[0];
        dst[1] = src[2];
        dst[2] = src[1];
        // Without the reset flag the counter kind comes from the byte placed at dst[1]: nonzero
        // gives kCounterIncAndTest, zero kCounterIncOnly.
        dst[3] = src[3] != 0 ? kCounterReset : src[2] != 0 ? kCounterIncAndTest : kCounterIncOnly;
    }
    StateRecord r = StateRecord::from_bytes(rb.data());
    r.format = 0;
    r.sync_value = 0;
    layout::transfer_fields(p, r, kSc1PlainFields);
    r.wait_for_schedule = p[6] == 1 ? 0 : 1;
    r.mode = p[7] == 0 ? 0 : p[7] == 1 ? 1 : 2;
    r.valves_open = 0;
    for (int i = 0; i < 16; ++i)
        if (p[8 + i] != 0) r.valves_open = static_cast<uint16_t>(r.valves_open | (1u << i));
    for (int k = 0; k < 4; ++k) r.led_on[k] = scale_led(le::u16(&p[31 + 2 * k]), kLedFromSc1);
    r.pump_on = p[40] == 3 ? 1 : 0;
    r.pump_direction = p[39] == 1 ? 1 : 0;
    // When neither flag at 41 or 42 is set the condition falls back to kStopTimeout.
    r.stop_condition = p[41] == 1 ? kStopHall : p[42] == 1 ? kStopStepCount : kStopTimeout;
    switch (p[63]) {
    case 16: r.microstepping = 0; break;
    case 8: r.microstepping = 1; break;
    case 4: r.microstepping = 2; break;
    case 2: r.microstepping = 3; break;
    default: r.microstepping = 4; break;
    }
    r.rec = p[64] == 1 ? 1 : p[65] == 1 ? 2 : 0;
    return r;
}

// Reading stops at kMaxStates or the first short read, so a trailing partial record is dropped; an
// empty file gives an empty table, and only a stream error gives nullopt.
std::optional<std::vector<StateRecord>> read_state_file(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) return std::nullopt;
    const FileLayout layout = file_layout_for(path);
    const std::size_t size = file_record_size(layout);
    std::vector<StateRecord> states;
    std::array<uint8_t, kSc1RecordSize> buf{};
    while (states.size() < static_cast<std::size_t>(kMaxStates)) {
        if (std::fread(buf.data(), 1, size, f.get()) != size) break;
        states.push_back(layout == FileLayout::Sc1 ? state_from_sc1_record(buf.data())
                                                   : StateRecord::from_bytes(buf.data()));
    }
    if (std::ferror(f.get())) return std::nullopt;
    return states;
}

// The loop stops at the first short write; the file is still closed and false returned.
bool write_state_file(const std::string& path, std::span<const StateRecord> states) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const FileLayout layout = file_layout_for(path);
    bool ok = true;
    for (const StateRecord& r : states) {
        if (layout == FileLayout::Sc1) {
            const auto b = sc1_record_from_state(r);
            ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
        } else {
            const auto b = r.to_bytes();
            ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
        }
        if (!ok) break;
    }
    // Buffered data reaches the disk at the close: a failure there is a failed save too.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

bool state_machine_save_file(const StateMachine& m, const std::string& path) {
    return write_state_file(path, m.states());
}

// The table is left untouched when the file cannot be opened or read.
bool state_machine_load_file(StateMachine& m, const std::string& path) {
    auto states = read_state_file(path);
    if (!states) return false;
    m.load_from_file(*states);
    return true;
}

// Writes a header row then one row per listing row, each ended by CRLF; the returned count
// excludes the header.
std::size_t write_summary(std::ostream& out, const Listing& listing) {
    const auto& columns = listing_columns();
    for (int i = 0; i < kListingColumns; ++i) {
        if (i) out << ',';
        out << columns[i].header;
    }
    out << "\r\n";
    for (const ListingRow& row : listing.rows) {
        for (int i = 0; i < kListingColumns; ++i) {
            if (i) out << ',';
            out << row.cells[i];
        }
        out << "\r\n";
    }
    return listing.rows.size();
}

// Returns -1 when the file cannot be opened or written, otherwise the row count; with zero rows
// the file is written but no message is shown.
int state_machine_save_summary(const Listing& listing, const std::string& path, UserMessages& ui) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        ui.show(kSummaryCaption, format("Unable to open %s for write", path.c_str()));
        return -1;
    }
    const std::size_t rows = write_summary(out, listing);
    // Closing flushes the stream, so the check after it also catches write errors.
    out.close();
    if (!out) {
        ui.show(kSummaryCaption, format("Unable to write %s", path.c_str()), MessageButtons::Ok, MessageIcon::Warning);
        return -1;
    }
    if (rows > 0) ui.show(kSummaryCaption, format("Summary saved to %s", path.c_str()));
    return static_cast<int>(rows);
}

}  // namespace rivulet
