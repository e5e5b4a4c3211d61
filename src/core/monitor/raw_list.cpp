/*
 * Turns live raw records into the raw list's text rows and decides, on each look at the ring,
 * whether the list is cleared and which rows it gains. raw_record_cells fills the 20 cells laid
 * out by kRawColumns, and RawListFeeder::look walks the ring from a bookmark it keeps between
 * calls.
 */
#include "monitor/raw_list.h"

#include "util/format.h"
#include "util/time.h"

namespace rivulet {

// The Counter sample is the largest uint32 value, so the column fits any counter.
const std::array<ListColumn, kRawColumnCount> kRawColumns{{
    {"Counter", 10, "4294967295"},
    {"State", 5},
    {"Ch 0", 9},
    {"Ch 1", 9},
    {"Ch 2", 9},
    {"Ch 3", 9},
    {"Ch 4", 9},
    {"Ch 5", 9},
    {"Ch 6", 9},
    {"Ch 7", 9},
    {"Temp (\xB0" "C)", 9},
    {"Voltage (V)", 9},
    {"Hall (I)", 9},
    {"Hall (W)", 9},
    {"Sensor Timestamp", 20, "00/00/0000 00:00:00"},
    {"Platform Salinity (PSU)", 15},
    {"Platform Temp (\xB0" "C)", 15},
    {"Platform DO (ml/l)", 15},
    {"Platform Depth (m)", 15},
    {"Platform Timestamp", 20, "00/00/0000 00:00:00"},
}};

RawCells raw_record_cells(const RawRecord& r) {
    RawCells c;
    c[0] = format("%u", r.counter);
    c[1] = format("%u", r.state);
    // Converter codes print as volts to five places: code 32768 gives "2.50000".
    for (int i = 0; i < 8; ++i) c[2 + i] = format("%.5f", RawRecord::code_to_volts(r.channels[i]));
    // Millidegrees and millivolts print to one place: 21537 gives "21.5".
    c[10] = format("%.1f", r.temperature_mdeg / 1000.0);
    c[11] = format("%.1f", r.supply_mv / 1000.0);
    c[12] = format("%u", r.hall_inject);
    c[13] = format("%u", r.hall_withdraw);
    c[14] = format_live_time(r.sensor_time);
    if (r.platform_present) {
        c[15] = format("%.3f", r.platform_salinity);
        c[16] = format("%.3f", r.platform_temperature);
        c[17] = format("%.3f", r.platform_oxygen);
        c[18] = format("%.3f", r.platform_depth);
        c[19] = format_live_time(r.platform_time);
    } else {
        for (int i = 15; i < 20; ++i) c[i] = "n/a";
    }
    return c;
}

RawListUpdate RawListFeeder::look(bool paused) {
    RawListUpdate u;
    // With no ring, a ring not feeding, or an empty ring, the list is cleared once if it holds
    // rows. The bookmark jumps to the ring's total, so once a look has started, records already
    // counted are passed over.
    if (!ring_ || !ring_->feeding() || ring_->count() == 0) {
        u.clear = showing_;
        showing_ = false;
        if (ring_) bookmark_ = ring_->inserted_total();
        started_ = started_ || (ring_ && ring_->feeding());
        return u;
    }
    // The first look shows the backlog; later looks show what arrived since.
    const auto records = started_ ? ring_->since(bookmark_, kBacklog, &bookmark_)
                                  : ring_->since(0, kBacklog, &bookmark_);
    started_ = true;
    // The bookmark has already moved past these records, so a paused look drops them for good.
    if (paused) return u;
    u.rows.reserve(records.size());
    for (const auto& r : records) u.rows.push_back(raw_record_cells(r));
    showing_ = showing_ || !u.rows.empty();
    return u;
}

}  // namespace rivulet
