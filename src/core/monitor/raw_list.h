#pragma once
// The raw text view's list: the 20 columns, the cell texts of a record, and the feeder that the
// view's display thread runs once a second (the backlog of up to 1000 records at once, then every
// record that has reached the ring since the last look).
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "monitor/live_ring.h"
#include "monitor/raw_record.h"

namespace rivulet {

struct ListColumn {
    const char* title;  // 8-bit text (the degree sign is byte 0xB0)
    int width_chars;    // in average character widths
    const char* sample = "";  // a value of full length, which the column must show whole
};

inline constexpr std::size_t kRawColumnCount = 20;
extern const std::array<ListColumn, kRawColumnCount> kRawColumns;

using RawCells = std::array<std::string, kRawColumnCount>;
RawCells raw_record_cells(const RawRecord& r);

// What the view's list must do after one look at the ring.
struct RawListUpdate {
    bool clear = false;        // delete every row first
    std::vector<RawCells> rows;  // then append these, oldest first
};

class RawListFeeder {
public:
    static constexpr std::size_t kBacklog = 1000;
    // Rows the list keeps: it deletes its oldest row before appending once it holds more than 1000.
    static constexpr std::size_t kListCap = 1001;

    explicit RawListFeeder(std::shared_ptr<LiveRing> ring) : ring_(std::move(ring)) {}

    // One look at the ring. While paused, new records are passed over for good.
    RawListUpdate look(bool paused);

private:
    std::shared_ptr<LiveRing> ring_;
    bool started_ = false;
    bool showing_ = false;  // the list holds rows
    uint64_t bookmark_ = 0;
};

}  // namespace rivulet
