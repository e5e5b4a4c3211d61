/*
 * These tests cover firmware compatibility: the built-in table of known firmware versions, the
 * parser that turns a version string into a composed number and a test-build index, and the report
 * that turns a sensor's version into verdict lines and a coloured history. The table checks cover
 * its names in newest-first order, its warning count, its strictly falling dates and a few rows
 * word for word. Report tests build the expected verdict from a fixed four-line header plus case
 * lines, and compare the set of history rows marked black. Lookups read the table through
 * known_firmware_versions each time, so the expectations depend on it keeping kNames' order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "firmware/compatibility.h"
#include "firmware/version.h"

using namespace rivulet;

namespace rivulet {
// Defined in namespace rivulet, this is found by argument-dependent lookup, so gtest prints a
// failing line as its text and colour number instead of raw bytes.
void PrintTo(const CompatibilityLine& line, std::ostream* os) {
    *os << "{\"" << line.text << "\", colour " << static_cast<int>(line.colour) << "}";
}
}  // namespace rivulet

namespace {

// Every known version name, newest first; the table test requires the same count and order.
const char* const kNames[] = {
    "RIVULET_2_8_3",     "RIVULET_2_8_2",     "RIVULET_2_8_1",     "RIVULET_2_8_0",     "RIVULET_2_7_28",
    "RIVULET_2_7_27",    "RIVULET_2_7_26",    "RIVULET_2_7_25",    "RIVULET_2_7_24",    "RIVULET_2_7_22",
    "RIVULET_2_7_21",    "RIVULET_2_7_20",    "RIVULET_2_7_19",    "RIVULET_2_7_18",    "RIVULET_2_7_17",
    "RIVULET_2_7_16",    "RIVULET_2_7_15",    "RIVULET_2_7_13",    "RIVULET_2_7_12",    "RIVULET_2_7_11",
    "RIVULET_2_7_10",    "RIVULET_2_7_9",     "RIVULET_2_7_8",     "RIVULET_2_7_7",     "RIVULET_2_7_6",
    "RIVULET_2_7_5",     "RIVULET_2_7_4",     "RIVULET_2_7_3",     "RIVULET_2_7_2",     "RIVULET_2_7_1",
    "RIVULET_2_6_T9",    "RIVULET_2_6_T7",    "RIVULET_2_6_T6",    "RIVULET_2_6_T5",    "RIVULET_2_6_T4",
    "RIVULET_2_6_T3",    "RIVULET_2_6_T2",    "RIVULET_2_5_T10",   "RIVULET_2_5_T9",    "RIVULET_2_5_T8",
    "RIVULET_2_5_T7",    "RIVULET_2_5_T6",    "RIVULET_2_5_T5",    "RIVULET_2_5_T4",    "RIVULET_2_5_T3",
    "RIVULET_2_5_T2",    "RIVULET_2_5_T1",    "RIVULET_2_4_T12",   "RIVULET_2_4_T11",   "RIVULET_2_4_T10",
    "RIVULET_2_4_T9",    "RIVULET_2_4_T8",    "RIVULET_2_4_T7",    "RIVULET_2_4_T6",    "RIVULET_2_4_T5",
    "RIVULET_2_4_T4",    "RIVULET_2_4_T3",    "RIVULET_2_4_T2",    "RIVULET_2_4_T1",    "RIVULET_2_3_X",
    "RIVULET_2_3_T1",    "RIVULET_2_2_X",     "RIVULET_2_2_T12",   "RIVULET_2_2_T11",   "RIVULET_2_2_T10",
    "RIVULET_2_2_T9",    "RIVULET_2_2_T8",    "RIVULET_2_2_T7",    "RIVULET_2_2_T5",    "RIVULET_2_2_T4",
    "RIVULET_2_2_T3",    "RIVULET_1_0_2_T2",  "RIVULET_1_0_2_T1",  "RIVULET_1_0_1",     "RIVULET_1_0_1_T24",
    "RIVULET_1_0_1_T23", "RIVULET_1_0_1_T22", "RIVULET_1_0_1_T21", "RIVULET_1_0_1_T20", "RIVULET_1_0_1_T18",
    "RIVULET_1_0_1_T17", "RIVULET_1_0_1_T16", "RIVULET_1_0_1_T15", "RIVULET_1_0_1_T14", "RIVULET_1_0_1_T13",
    "RIVULET_1_0_1_T11", "RIVULET_1_0_1_T10", "RIVULET_1_0_1_T9",  "RIVULET_1_0_1_T8",  "RIVULET_1_0_1_T7",
    "RIVULET_1_0_1_T6",  "RIVULET_1_0_1_T5",  "RIVULET_1_0_1_T4",  "RIVULET_1_0_1_T3",  "RIVULET_1_0_1_T2",
};

// This is a linear search by exact name, and a missing name is recorded as a test failure naming
// it.
const KnownFirmwareVersion& row(std::string_view name) {
    const auto table = known_firmware_versions();
    const auto it = std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.name == name; });
    EXPECT_NE(it, table.end()) << name;
    return *it;
}

// dd/mm/yyyy -> yyyymmdd, or -1 when the text is not a plausible date of that form.
int date_key(std::string_view d) {
    // For example, "17/07/2019" gives 2019 * 10000 + 7 * 100 + 17 = 20190717, so keys compare in
    // date order.
    if (d.size() != 10 || d[2] != '/' || d[5] != '/') return -1;
    for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (d[i] < '0' || d[i] > '9') return -1;
    const int day = (d[0] - '0') * 10 + (d[1] - '0');
    const int month = (d[3] - '0') * 10 + (d[4] - '0');
    // The year is four digits already checked above, so stoi cannot meet non-numeric text here.
    const int year = std::stoi(std::string(d.substr(6)));
    // Only coarse ranges are checked, so a day of 31 passes in any month.
    if (day < 1 || day > 31 || month < 1 || month > 12) return -1;
    return year * 10000 + month * 100 + day;
}

}  // namespace

TEST(FirmwareTable, NamesOrderWarningsAndDates) {
    const auto table = known_firmware_versions();
    ASSERT_EQ(table.size(), std::size(kNames));
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].name, kNames[i]) << i;

    // 42 of the table's rows carry a warning.
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const auto& r) { return r.has_warning(); }), 42);

    // The start sits above any eight-digit key, so the first row always passes the strictly-older
    // check.
    int previous = 99999999;
    for (const auto& r : table) {
        const int key = date_key(r.date);
        // The bounds are the dates of the oldest and newest rows. A key of -1 from a malformed
        // date fails the lower bound.
        EXPECT_GE(key, 20151020) << r.name << " " << r.date;
        EXPECT_LE(key, 20210201) << r.name << " " << r.date;
        // The comparison is strict, so no two rows may share a date.
        EXPECT_LT(key, previous) << r.name << " is not older than the row above";
        previous = key;
        EXPECT_FALSE(r.change.empty()) << r.name;
    }
}

TEST(FirmwareTable, TellingRowsAsReleased) {
    struct Telling {
        const char *name, *date, *change, *warning;
    };
    // An empty warning in these rows means the release has none.
    const Telling rows[] = {
        {"RIVULET_2_8_3", "01/02/2021", "Added support for Ammonia chemistry",
         "Do not try to configure Ammonia chemistry"},
        {"RIVULET_2_8_2", "15/12/2020", "Added Special1/2/3 commands to RS232 Generic Polled interface", ""},
        {"RIVULET_2_7_20", "17/07/2019",
         "Added PRIME and FLUSH to the Generic Polled RS232 interface + pH S,T,DO from file",
         "PRIME and FLUSH commands won't work, can't process old pH data files"},
        {"RIVULET_2_6_T9", "03/01/2018", "Added GENERIC POLLED/STREAMING RS232 interfaces",
         "Do not set Platform to GENERIC POLLED or GENERIC STREAMING in Configure/RS232"},
        {"RIVULET_1_0_1_T2", "20/10/2015", "First release (for testing)", ""},
    };
    for (const auto& t : rows) {
        const auto& r = row(t.name);
        EXPECT_EQ(r.date, t.date) << t.name;
        EXPECT_EQ(r.change, t.change) << t.name;
        EXPECT_EQ(r.warning, t.warning) << t.name;
    }
    EXPECT_EQ(known_firmware_versions().front().name, "RIVULET_2_8_3");
    EXPECT_EQ(known_firmware_versions().back().name, "RIVULET_1_0_1_T2");
}

TEST(ParseFirmwareVersion, ScansLikeFormattedInput) {
    // Three numbers compose as first * 1000000 + second * 1000 + third, so "2_8_3" gives 2008003.
    // kRelease stands where a test build would carry its T number.
    constexpr int32_t R = ParsedVersion::kRelease;
    struct Case {
        const char* text;
        std::optional<ParsedVersion> expected;
        const char* why;
    };
    // Worked composites: "+2_-1_+3" gives 2000000 - 1000 + 3 = 1999003. "-2147_-483_-648" gives
    // -2147000000 - 483000 - 648 = -2147483648. "2148_0_0" would be 2148000000, above 2147483647,
    // so it is refused.
    const Case cases[] = {
        {"RIVULET_2_8_3", ParsedVersion{2008003, R}, "release"},
        {"RIVULET_1_0_1_T5", ParsedVersion{1000001, 5}, "four numbers: a test build"},
        {"RIVULET_2_6_T9", ParsedVersion{2006009, R}, "two numbers then T: a release, third number after T"},
        {"RIVULET_2_6_T0", ParsedVersion{2006000, R}, "T0 in the short form is still a release"},
        {"RIVULET_1_0_1_T0", ParsedVersion{1000001, 0}, "test build 0 is a test build"},
        {"RIVULET_3_0", std::nullopt, "only two numbers"},
        {"RIVULET_2_3_X", std::nullopt, "X is neither a number nor T"},
        {"RIVULET_2_2_X", std::nullopt, "X is neither a number nor T"},
        {"RIVULET_1_0_1_X", ParsedVersion{1000001, R},
         "test form fails after three numbers, release form holds"},
        {"RIVULET_1_0_1_T", ParsedVersion{1000001, R}, "T without a number"},
        {"RIVULET_2_8_3 (beta)", ParsedVersion{2008003, R}, "text after the last number is ignored"},
        {"RIVULET_2_8_3\n", ParsedVersion{2008003, R}, "trailing line end"},
        {"RIVULET_2_6_T9x", ParsedVersion{2006009, R}, "trailing text in the short form"},
        {"RIVULET_ 2_\t8_  3", ParsedVersion{2008003, R}, "white space before a number is skipped"},
        {"RIVULET_2_6_T 9", ParsedVersion{2006009, R}, "white space after T is skipped too"},
        {"RIVULET_2_6_ T9", std::nullopt, "but not before a literal T"},
        {" RIVULET_2_8_3", std::nullopt, "leading blank before the literal prefix"},
        {"rivulet_2_8_3", std::nullopt, "literals are case-sensitive"},
        {"RIVULET_+2_-1_+3", ParsedVersion{1999003, R}, "signed numbers are combined arithmetically"},
        {"RIVULET_2_8_3_T-4", std::nullopt, "a test number with a sign is no version"},
        {"RIVULET_2_8_3_T-1", std::nullopt, "not even -1, which would read as a release"},
        {"RIVULET_2_8_3_T+1", std::nullopt, "nor with a plus"},
        {"RIVULET_2_8_3_T -0", std::nullopt, "nor after white space"},
        {"RIVULET_2_8_3_T-", ParsedVersion{2008003, R}, "a sign without digits is T without a number"},
        {"RIVULET_2_8_--3", std::nullopt, "two signs are not a number"},
        {"RIVULET_2_8_-", std::nullopt, "a sign without digits"},
        {"RIVULET_002_008_003", ParsedVersion{2008003, R}, "leading zeros are decimal, not octal"},
        {"RIVULET_0_0_2147483647", ParsedVersion{2147483647, R}, "largest number"},
        {"RIVULET_-2147_-483_-648", ParsedVersion{-2147483647 - 1, R}, "smallest number"},
        {"RIVULET_0_0_2147483648", std::nullopt, "a number past 32 bits is refused, not wrapped"},
        {"RIVULET_2148_0_0", std::nullopt, "a composed number past 32 bits is refused"},
        {"RIVULET_1_0_1_T99999999999", std::nullopt, "overflow in the test number does not make a release"},
        {"", std::nullopt, "empty"},
        {"RIVULET_", std::nullopt, "prefix only"},
    };
    // Each failure prints the input and the reason the case expects its result.
    for (const auto& c : cases)
        EXPECT_EQ(parse_firmware_version(c.text), c.expected) << c.text << ": " << c.why;
}

namespace {

// Every verdict starts with these four lines: the sensor string as given, the newest table name,
// the GUI version and a blank line.
std::vector<CompatibilityLine> header(const std::string& sensor) {
    return {{"Sensor's Firmware Version: " + sensor, RowColour::Black},
            {"Latest Firmware Version supported by this GUI: RIVULET_2_8_3", RowColour::Black},
            {"This GUI Version: 1.0f", RowColour::Black},
            {"", RowColour::Black}};
}

// Both lists are taken by value, so the tail is appended to a copy and returned.
std::vector<CompatibilityLine> lines(std::vector<CompatibilityLine> head,
                                     std::vector<CompatibilityLine> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Every history row must be black or grey, and the names of the black ones are collected.
std::set<std::string> black_rows(const CompatibilityReport& report) {
    std::set<std::string> out;
    for (const auto& r : report.history) {
        EXPECT_TRUE(r.colour == RowColour::Black || r.colour == RowColour::Grey) << r.name;
        if (r.colour == RowColour::Black) out.insert(std::string(r.name));
    }
    return out;
}

const CompatibilityLine kBlank{"", RowColour::Black};
const CompatibilityLine kDoNotDeploy{"Please do not deploy this firmware.", RowColour::Red};
const CompatibilityLine kOlder{"The firmware you are running is not the latest supported by this GUI.",
                               RowColour::Black};
const CompatibilityLine kObserve{"Please observe any compatibility warnings listed here:", RowColour::Black};
const CompatibilityLine kOthersSafe{"All other operations are safe.", RowColour::Black};

// This builds a red line holding the warning text of the named table row.
CompatibilityLine warning_of(const char* name) {
    return {std::string(row(name).warning), RowColour::Red};
}

// All 22 rows of the 1_0_1 family. Both the release 1_0_1 and its test build T5 mark every one of
// them black.
const std::set<std::string> kFamily_1_0_1 = {
    "RIVULET_1_0_1",     "RIVULET_1_0_1_T24", "RIVULET_1_0_1_T23", "RIVULET_1_0_1_T22", "RIVULET_1_0_1_T21",
    "RIVULET_1_0_1_T20", "RIVULET_1_0_1_T18", "RIVULET_1_0_1_T17", "RIVULET_1_0_1_T16", "RIVULET_1_0_1_T15",
    "RIVULET_1_0_1_T14", "RIVULET_1_0_1_T13", "RIVULET_1_0_1_T11", "RIVULET_1_0_1_T10", "RIVULET_1_0_1_T9",
    "RIVULET_1_0_1_T8",  "RIVULET_1_0_1_T7",  "RIVULET_1_0_1_T6",  "RIVULET_1_0_1_T5",  "RIVULET_1_0_1_T4",
    "RIVULET_1_0_1_T3",  "RIVULET_1_0_1_T2"};

}  // namespace

TEST(CompatibilityReport, VerdictsAndOwnRows) {
    const std::vector<CompatibilityLine> test_only = {
        {"The firmware you are running is for testing only.", RowColour::Red}, kDoNotDeploy};
    const std::vector<CompatibilityLine> unrecognised = {
        {"The firmware you are running is unrecognised.", RowColour::Red}, kDoNotDeploy};
    struct Case {
        std::string sensor;
        std::vector<CompatibilityLine> verdict;  // after the four header rows
        std::set<std::string> black;
    };
    // 2_7_19 lists the warnings of 2_8_3, 2_7_27 and 2_7_20, newer rows that carry one. 2_8_4 is
    // above the top row, so it gets red caution lines and no warnings.
    const Case cases[] = {
        {"RIVULET_2_8_3",
         {{"The firmware you are running is the latest supported by this GUI.", RowColour::Black},
          kBlank,
          {"All operations are safe.", RowColour::Green}},
         {"RIVULET_2_8_3"}},
        // Its own warning is not shown: the walk stops on the sensor's row before looking at it.
        {"RIVULET_2_7_19",
         {kOlder, kObserve, kBlank, warning_of("RIVULET_2_8_3"), warning_of("RIVULET_2_7_27"),
          warning_of("RIVULET_2_7_20"), kBlank, kOthersSafe},
         {"RIVULET_2_7_19"}},
        // A version missing from the table gets the warnings of newer rows only.
        {"RIVULET_2_7_23",
         {kOlder, kObserve, kBlank, warning_of("RIVULET_2_8_3"), warning_of("RIVULET_2_7_27"), kBlank,
          kOthersSafe},
         {}},
        {"RIVULET_2_8_4",
         {{"The firmware you are running is newer than than the latest known to this GUI so there may be "
           "compatbility problems.",
           RowColour::Red},
          {"Please check your firmware's release notes or upgrade to the latest GUI.", RowColour::Red},
          kBlank,
          {"Starting & stopping the sensor and downloading data files will be safe.", RowColour::Black}},
         {}},
        // Test builds are never compared, yet their rows are still marked.
        {"RIVULET_1_0_1_T5", test_only, kFamily_1_0_1},
        {"RIVULET_2_8_3_T1", test_only, {"RIVULET_2_8_3"}},
        {"RIVULET_9_9_9_T1", test_only, {}},
        {"RIVULET_3_0", unrecognised, {}},
        {"RIVULET_2_3_X", unrecognised, {}},
        // A signed test number once read as release -1 and got "All operations are safe.".
        {"RIVULET_2_8_3_T-1", unrecognised, {}},
        {"", unrecognised, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sensor);
        // Every case passes a string, even an empty one, so no failure is expected; only nullopt
        // fails, as a later test shows.
        const auto report = compatibility_report(c.sensor);
        EXPECT_FALSE(report.failure);
        EXPECT_EQ(report.verdict, lines(header(c.sensor), c.verdict));
        // The history always holds the whole table, whatever the sensor's version.
        ASSERT_EQ(report.history.size(), std::size(kNames));
        EXPECT_EQ(black_rows(report), c.black);
    }
}

TEST(CompatibilityReport, OlderFirmwareWalksDownToItsOwnRow) {
    struct Case {
        std::string sensor;
        std::size_t warnings;
        const char* last_warning_of;
        std::set<std::string> black;
    };
    const Case cases[] = {
        {"RIVULET_1_0_1", 37, "RIVULET_1_0_2_T1", kFamily_1_0_1},
        // Unnamed experimental rows take the number of the row above them.
        {"RIVULET_2_4_T1", 28, "RIVULET_2_4_T2", {"RIVULET_2_4_T1", "RIVULET_2_3_X"}},
        {"RIVULET_2_3_T1", 28, "RIVULET_2_4_T2", {"RIVULET_2_3_T1", "RIVULET_2_2_X"}},
        {"RIVULET_2_2_T3", 35, "RIVULET_2_2_T4", {"RIVULET_2_2_T3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sensor);
        const auto report = compatibility_report(c.sensor);
        auto expected = lines(header(c.sensor), {kOlder, kObserve, kBlank});
        // The verdict is the header, three opening lines, the red warnings, then a blank and the
        // closing line, counted by the +2. For "RIVULET_1_0_1" that is 4 + 3 + 37 + 2 = 46 lines.
        ASSERT_EQ(report.verdict.size(), expected.size() + c.warnings + 2);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), report.verdict.begin()));
        for (std::size_t i = expected.size(); i < expected.size() + c.warnings; ++i)
            EXPECT_EQ(report.verdict[i].colour, RowColour::Red) << report.verdict[i].text;
        // The last red line is the warning of the lowest row above the sensor's own that
        // contributes one, for example 2_4_T2 for both 2_4_T1 and 2_3_T1.
        EXPECT_EQ(report.verdict[expected.size() + c.warnings - 1], warning_of(c.last_warning_of));
        EXPECT_EQ(report.verdict[report.verdict.size() - 2], kBlank);
        EXPECT_EQ(report.verdict.back(), kOthersSafe);
        EXPECT_EQ(black_rows(report), c.black);
    }
}

TEST(CompatibilityReport, UnreadableVersionLeavesTheViewEmpty) {
    // Without a version string, the report carries only a failure with a caption and text, and
    // both lists stay empty.
    const auto report = compatibility_report(std::nullopt);
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->caption, "Connect");
    EXPECT_EQ(report.failure->text, "Can't read firmware version from sensor");
    EXPECT_TRUE(report.verdict.empty());
    EXPECT_TRUE(report.history.empty());
}

TEST(CompatibilityReport, HistoryCarriesTheTableAndColoursAreTheViewsRgb) {
    const auto report = compatibility_report(std::string("RIVULET_2_6_T9"));
    const auto table = known_firmware_versions();
    ASSERT_EQ(report.history.size(), table.size());
    // History rows copy name, date and change from the table in the same order.
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(report.history[i].name, table[i].name);
        EXPECT_EQ(report.history[i].date, table[i].date);
        EXPECT_EQ(report.history[i].change, table[i].change);
    }
    // Each row colour maps to a fixed RGB triple for the view.
    EXPECT_EQ(row_rgb(RowColour::Red), (Rgb{255, 0, 0}));
    EXPECT_EQ(row_rgb(RowColour::Green), (Rgb{0, 128, 64}));
    EXPECT_EQ(row_rgb(RowColour::Grey), (Rgb{100, 100, 100}));
    EXPECT_EQ(row_rgb(RowColour::Black), (Rgb{0, 0, 0}));
    // This must match the "This GUI Version: 1.0f" line in the verdict header.
    EXPECT_STREQ(kGuiVersion, "1.0f");
}
