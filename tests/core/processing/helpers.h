/*
 * Gives the processing tests their shared tools. It has a path into the test data folder and a log
 * that keeps every line it receives. It also builds raw records from a state and channel values,
 * and has a byte source that fails on its second read. The last tool turns a result list into
 * comma-joined strings for direct comparison.
 */
#pragma once
// Shared by the processing tests: fixture paths, log capture and hand-built records.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "processing/raw_file.h"
#include "processing/result_list.h"

namespace rivulet::test {

// tests/data/processing/<name>.
inline std::string fixture(const std::string& name) {
    // An empty name gives the processing folder itself, which the read-error test opens as a
    // directory.
    return (std::filesystem::path(RIVULET_TEST_DATA_DIR) / "processing" / name).string();
}

struct LogCapture {
    std::vector<std::string> lines;
    // The callback holds this, so lines only collects output while the LogCapture stays where it
    // was built.
    ProcessingLog log{[this](const std::string& s) { lines.push_back(s); }};
    bool has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
};

inline RawFileRecord record(uint8_t state, std::initializer_list<double> channels, uint32_t sensor_time = 0) {
    RawFileRecord r;
    r.state = state;
    std::size_t i = 0;
    // Channels fill from index 0 in the order given; any not given keep a default RawFileRecord's
    // values.
    for (double c : channels) r.channel[i++] = c;
    r.sensor_time = sensor_time;
    return r;
}

// A source that hands out its text, then fails.
class FailingSource : public ByteSource {
public:
    explicit FailingSource(std::string text) : text_(std::move(text)) {}
    long read(char* buf, std::size_t n) override {
        // The first read hands out at most n bytes and every later read returns -1 until rewind,
        // so a text longer than n is cut at n.
        if (done_) return -1;
        done_ = true;
        const std::size_t k = std::min(n, text_.size());
        text_.copy(buf, k);
        return static_cast<long>(k);
    }
    bool rewind() override {
        done_ = false;
        return true;
    }

private:
    std::string text_;
    bool done_ = false;
};

// Every row of a list as its cells joined by ','.
inline std::vector<std::string> joined_rows(const ResultList& list) {
    std::vector<std::string> out;
    for (const auto& row : list.rows()) {
        std::string s;
        // For example, the cells {"a", "b"} become "a,b", and a single cell is kept with no comma.
        for (std::size_t i = 0; i < row.size(); ++i) s += (i ? "," : "") + row[i];
        out.push_back(s);
    }
    return out;
}

}  // namespace rivulet::test
