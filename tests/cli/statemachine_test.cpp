// rivulet-cli statemachine, run as a program on files written by the test.
#include <fstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "util/le.h"

namespace fs = std::filesystem;

namespace {

// A state in the file layout of ".asm": 77 bytes, current format, recording on.
using Record = std::array<uint8_t, 77>;
// All other bytes stay zero. The delay fills bytes 71 to 74 little-endian, so a delay of 5 is 05
// 00 00 00.
Record record(uint8_t mode, uint8_t next, uint32_t delay_s) {
    Record r{};
    r[0] = 1;      // format
    r[36] = 1;     // rec On
    r[38] = next;  // default next
    rivulet::le::put_u32(&r[71], delay_s);
    r[76] = mode;
    return r;
}

// Records are written back to back with no header, so a file of n states is 77 n bytes.
void write_records(const std::string& path, const std::vector<Record>& records) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& r : records) out.write(reinterpret_cast<const char*>(r.data()), r.size());
}

class StateMachineCli : public rivulet::testing::CliTest {
protected:
    // Hides CliTest::run so every call gets the "statemachine" subcommand in front.
    Run run(const std::string& args) const { return CliTest::run("statemachine " + args); }
    // Three states: 0 runs the pump and goes to 1, 1 goes to 2, 2 is idle.
    std::string three_states(const std::string& name) const {
        // State 2 has mode 2, which is listed as idle. Its next, 3, is past the last state.
        std::vector<Record> s{record(0, 1, 5), record(0, 2, 5), record(2, 3, 5)};
        s[0][13] = 1;  // pump on
        rivulet::le::put_u32(&s[0][17], 800);  // step period
        write_records(path(name), s);
        return path(name);
    }
};

// Splits on CRLF. Text after the last CRLF is dropped, so the count is the number of
// CRLF-terminated lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        out.push_back(text.substr(from, at - from));
    return out;
}

}  // namespace

TEST_F(StateMachineCli, ListsTheDefinitionAsTheSummaryFile) {
    const std::string file = three_states("t.asm");
    const Run r = run("list '" + file + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto lines = lines_of(r.out);
    // One header row plus one row for each of the three states.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 16), "state,mode,valve");
    EXPECT_EQ(lines[1], "0,operating,none,0mA;800\xB5s;16x;inject;hall;0s,none,off,on,5s,goto state 1,,,,,,,,,"
                        "if pump times out goto state 0");
    EXPECT_EQ(lines[3], "2,idle,,,,,,,,,,,,,,,,");

    // The same bytes to a file with -o; nothing on standard output then.
    const Run o = run("list -o '" + path("out.csv") + "' '" + file + "'");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(slurp(path("out.csv")), r.out);
}

TEST_F(StateMachineCli, DryRunClampsLikeTheWindowAndAlwaysExitsZero) {
    const std::string file = three_states("t.asm");
    // The dry run from 0 goes 0, 1, 2 and stops at the idle state: a header plus three rows, 4
    // lines.
    Run r = run("list '" + file + "' --dry-run 0");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines_of(r.out).size(), 4u);
    EXPECT_EQ(r.err, "Dry-run ended at IDLE state.\n");

    // Start 9 is clamped to state 2, which is idle at once: a header plus one row, 2 lines.
    r = run("list '" + file + "' --dry-run 9");  // clamped to the last state
    ASSERT_EQ(lines_of(r.out).size(), 2u);
    EXPECT_EQ(lines_of(r.out)[1].substr(0, 7), "2,idle,");

    // A simulated time-out on state 0 sends it once to its Hall time-out state, 0.
    r = run("list '" + file + "' --dry-run 0 --timeout-state 0");
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2].substr(0, 2), "0,");
    EXPECT_EQ(r.status, 0);

    // One state: the start is taken as typed.
    write_records(path("one.asm"), {record(0, 0, 1)});
    r = run("list '" + path("one.asm") + "' --dry-run 5");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines_of(r.out).size(), 1u);
    EXPECT_EQ(r.err, "Dry run terminated by invalid state reference (5)\n");
}

TEST_F(StateMachineCli, ListsWhateverLoadsAndConvertsBetweenLayouts) {
    // An empty file lists as a single default state: a header plus one row.
    std::ofstream(path("empty.asm")).close();
    Run r = run("list '" + path("empty.asm") + "'");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(lines_of(r.out).size(), 2u);
    EXPECT_EQ(lines_of(r.out)[1].substr(0, 12), "0,operating,");

    const std::string file = three_states("t.asm");
    {
        // The 3 trailing bytes are no whole record. Convert drops them: 3 records give 3 × 102
        // bytes, and back again 3 × 77.
        std::ofstream(file, std::ios::binary | std::ios::app) << "xyz";  // a trailing partial record
    }
    r = run("convert '" + file + "' '" + path("t.dat") + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fs::file_size(path("t.dat")), 3u * 102);
    r = run("convert '" + path("t.dat") + "' '" + path("back.asm") + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fs::file_size(path("back.asm")), 3u * 77);
    EXPECT_EQ(run("list '" + path("back.asm") + "'").out, run("list '" + file + "'").out);
}

TEST_F(StateMachineCli, ErrorsAreClearAndNonZero) {
    const std::string file = three_states("t.asm");
    Run r = run("list '" + path("missing.asm") + "'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("missing.asm"), std::string::npos);
    EXPECT_EQ(r.out, "");

    r = run("list -o '" + path("no/folder/out.csv") + "' '" + file + "'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("out.csv"), std::string::npos);

    r = run("convert '" + file + "' '" + path("no/folder/x.dat") + "'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("x.dat"), std::string::npos);

    // Each is a usage error with status 2. --timeout-state without --dry-run is one of them.
    for (const std::string& bad : {std::string("list"), "list '" + file + "' --dry-run x",
                                   "list '" + file + "' --timeout-state 1", "list '" + file + "' --bogus",
                                   std::string("convert one"), std::string("frobnicate")}) {
        r = run(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << bad;
    }
}
