/*
 * Tests the raw-file layer all chemistries share, starting with how LineReader splits a byte
 * source into lines and bounded pieces. scan_raw_record's field parsing is compared with glibc
 * sscanf using the long record format, on both fixed and random lines. Further tests cover the
 * header readers' key rules and the ResultList row cap, saved output and real formatting. Inputs
 * are built in memory through MemorySource or hand-built records, except the read-error case,
 * which opens a directory.
 */
#include "processing/raw_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "helpers.h"
#include "processing/dic.h"
#include "processing/nutrient.h"
#include "processing/ph.h"
#include "processing/result_list.h"
#include "processing/ta.h"

namespace rivulet {
namespace {

// Each piece is copied into a string at once, because the view need not outlive the next call to
// next.
std::vector<std::string> pieces(ByteSource& src) {
    LineReader lines(src);
    std::vector<std::string> out;
    std::string_view p;
    while (lines.next(p)) out.emplace_back(p);
    return out;
}

TEST(LineReader, SplitsLinesAsA200ByteBufferDoes) {
    // Lines of 198 and 199 characters come back whole; longer lines are cut into 199-character
    // pieces.
    const std::string l198(198, 'a'), l199(199, 'b'), l450(450, 'c');
    struct Case {
        std::string text;
        std::vector<std::string> want;
    };
    // A 450-character line gives 199 + 199 + 52. Empty lines give empty pieces, and a final line
    // end adds no extra piece. A key that starts after a 199-character cut still arrives as a
    // piece of its own.
    const Case cases[] = {
        {"one\r\ntwo\nthree", {"one", "two", "three"}},  // CR LF, LF, none at the end
        {"\n\nx\n", {"", "", "x"}},
        {"a\rb\n", {"a\rb"}},                           // a lone CR is text
        {l198 + "\r\n" + l199 + "\n", {l198, l199}},    // whole
        {l450 + "\r\nz\n", {std::string(199, 'c'), std::string(199, 'c'), std::string(52, 'c'), "z"}},
        {std::string(199, 'd') + "%RIVULET.HEADER_END\n", {std::string(199, 'd'), "%RIVULET.HEADER_END"}},
    };
    for (const auto& c : cases) {
        MemorySource src(c.text);
        // Only the first 20 characters are printed, so failures on the long cases stay readable.
        EXPECT_EQ(pieces(src), c.want) << c.text.substr(0, 20);
    }
}

TEST(LineReader, LongLinesAcrossBufferRefillsStayExact) {
    // Longer than the reader's buffer, so that pieces are cut before the line end is seen.
    std::string text;
    // There are 20000 numbered lines, then one 3 MB line far longer than the buffer.
    for (int i = 0; i < 20000; ++i) text += std::to_string(i) + std::string(150, 'x') + "\r\n";
    text += std::string(3'000'000, 'y') + "\r\n";
    MemorySource src(text);
    LineReader lines(src);
    std::string_view p;
    std::size_t n = 0, ys = 0;
    while (lines.next(p)) {
        if (n < 20000) {
            ASSERT_EQ(p, std::to_string(n) + std::string(150, 'x'));
        } else {
            // Inside the long line each piece is at most kPiece characters and all y, and their
            // sizes add up to the whole line.
            ASSERT_LE(p.size(), LineReader::kPiece);
            ASSERT_EQ(p.find_first_not_of('y'), std::string_view::npos);
            ys += p.size();
        }
        ++n;
    }
    EXPECT_EQ(ys, 3'000'000u);
    EXPECT_FALSE(lines.read_error());
    // After reading to the end, rewind starts again at the first line.
    ASSERT_TRUE(lines.rewind());
    ASSERT_TRUE(lines.next(p));
    EXPECT_EQ(p, "0" + std::string(150, 'x'));
}

TEST(LineReader, ReadErrorStopsAndIsReported) {
    // The first read yields both lines; the second read returns -1.
    test::FailingSource src("a\nb\n");
    LineReader lines(src);
    std::string_view p;
    ASSERT_TRUE(lines.next(p));
    ASSERT_TRUE(lines.next(p));
    // The failed read ends iteration, and read_error lets a caller tell it from a clean end of
    // file.
    EXPECT_FALSE(lines.next(p));
    EXPECT_TRUE(lines.read_error());
    // A directory opens on Linux but cannot be read.
    FileSource dir(test::fixture(""));
    // Where a directory does not open at all, this part of the check is skipped.
    if (dir.is_open()) {
        LineReader dl(dir);
        EXPECT_FALSE(dl.next(p));
        EXPECT_TRUE(dl.read_error());
    }
}

TEST(RawRecord, FieldCountsAcceptedPerChemistry) {
    // The 15 fields are counter, state, ten reals and three unsigned values, the last being sensor
    // time.
    const std::string f15 = "1,2,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0,3,4,1700000000";
    struct Case {
        std::string line;
        int fields;
        bool nutrient, ph, ta_dic;
    };
    // Nutrient is expected to accept 15 or 20 fields, pH only 20, and TA/DIC 15, 17 or 20; 14
    // fields suits none of them.
    const Case cases[] = {
        {f15, 15, true, false, true},
        {f15 + ",35.1,12.5", 17, false, false, true},
        {f15 + ",35.1,12.5,5.5,100.25,1700000005", 20, true, true, true},
        {f15 + ",35.1,12.5,5.5,100.25,1700000005,9,9", 20, true, true, true},  // what "%u" reads is 20 fields
        {"1,2,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0,3,4", 14, false, false, false},
    };
    for (const auto& c : cases) {
        RawFileRecord r;
        const int n = scan_raw_record(c.line, r);
        EXPECT_EQ(n, c.fields) << c.line;
        EXPECT_EQ(nutrient_accepts(n), c.nutrient) << c.line;
        EXPECT_EQ(ph_accepts(n), c.ph) << c.line;
        EXPECT_EQ(ta_dic_accepts(n), c.ta_dic) << c.line;
    }
    RawFileRecord r;
    scan_raw_record(f15, r);
    EXPECT_EQ(r.platform_time, 0u);  // fields 16-20 of a short line are 0
    EXPECT_EQ(r.depth, 0.0);
    EXPECT_EQ(r.sensor_time, 1700000000u);
    // channel[7] is the eighth real, which is 0.8 in f15.
    EXPECT_EQ(r.channel[7], 0.8);
}

#ifdef __GLIBC__
// The record scanner against glibc's sscanf with the long record format, on real and odd lines.
TEST(RawRecord, ScannerMatchesSscanf) {
    // The cases cover spaces and signs, hex floats, inf and nan, values beyond unsigned and double
    // range, and too many fields. Others have a space before a comma, a real where %u stands, and
    // lines that are not records.
    const char* lines[] = {
        "1,2,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0,3,4,1700000000,35.1,12.5,5.5,100.25,1700000005",
        "1,2,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0,3,4,1700000000",
        "1,2,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0,3,4,1700000000,35.1,12.5",
        "  7, 300, -1e-3,+2.5E2,.5,5.,0x1p-2,inf,-nan,1e,0,0,-1,4294967296,4294967295,1,2,3,4,-7",
        "7,3,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21",
        "7,3,1,2,3,4,5,6,7,8,9,10,11,12 ,13",
        "7,3,1,2,3,4,5,6,7,8,9,10,1.5,12,13",
        "7,3,1,2,3,4,5,6,1e999,8,9,10,11,12,13,1e-999,0x,1,2,3",
        "7,3,nan(1),2",
        "7,3,-.5,5.,1.e5,9007199254740993,00000000000000000000012.5,0.1,-0,1.7976931348623157e308,0,0,"
        "4294967295,99999999999999999999,0000000000000000000001,-0.000001,2,3,4,5",
        "abc",
        "%Counter,State",
        "",
    };
    // This has twenty conversions in record order: counter, state, ten reals, three unsigned, four
    // reals, platform time.
    const char* fmt = "%u,%u,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%u,%u,%u,%lf,%lf,%lf,%lf,%u";
    for (const char* line : lines) {
        unsigned u[7] = {};
        double f[14] = {};
        int n = std::sscanf(line, fmt, &u[0], &u[1], &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8],
                            &f[9], &u[2], &u[3], &u[4], &f[10], &f[11], &f[12], &f[13], &u[5]);
        // sscanf returns EOF, which is negative, when input ends before the first conversion; the
        // scanner should then report 0.
        if (n < 0) n = 0;
        RawFileRecord r;
        ASSERT_EQ(scan_raw_record(line, r), n) << line;
        // NaN never equals itself, so two NaNs count as the same value here.
        auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
        if (n >= 1) {
            EXPECT_EQ(r.counter, u[0]) << line;
        }
        if (n >= 2) {
            // The record keeps only the low 8 bits of the state field.
            EXPECT_EQ(r.state, static_cast<uint8_t>(u[1])) << line;
        }
        // Channel i is conversion i + 2, so it is checked only when sscanf got that far.
        for (int i = 0; i < 8 && i + 2 < n; ++i) {
            EXPECT_TRUE(same(r.channel[i], f[i])) << line << " ch" << i;
        }
        if (n >= 15) {
            EXPECT_EQ(r.sensor_time, u[4]) << line;
        }
        if (n >= 16) {
            EXPECT_TRUE(same(r.salinity, f[10])) << line;
        }
        if (n >= 20) {
            EXPECT_EQ(r.platform_time, u[5]) << line;
        }
    }
}
#endif

#ifdef __GLIBC__
// Random lines from the characters that matter to the conversions, against sscanf.
TEST(RawRecord, ScannerMatchesSscanfOnRandomLines) {
    // Digits appear several times so they are drawn most often; the letters cover exponent, hex,
    // nan, inf and infinity spellings.
    const char alphabet[] = "0123456789012345678901234567890123456789,,,,,,,,,..--+eExXpPnNaAiIfFtTyY \t";
    // A fixed seed tests the same lines on every run, so a failure can be reproduced.
    std::mt19937 rng(2024);
    // sizeof alphabet - 2 keeps the terminating NUL out of the picks.
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2), len(0, 120);
    const char* fmt = "%u,%u,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%u,%u,%u,%lf,%lf,%lf,%lf,%u";
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        // Mostly well-formed heads, so that the scan goes deep into the line.
        if (i % 2 == 0) line = "12,3,1.5,2.5,";
        for (int k = len(rng); k > 0; --k) line += alphabet[pick(rng)];
        unsigned u[7] = {};
        double f[14] = {};
        int n = std::sscanf(line.c_str(), fmt, &u[0], &u[1], &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7],
                            &f[8], &f[9], &u[2], &u[3], &u[4], &f[10], &f[11], &f[12], &f[13], &u[5]);
        if (n < 0) n = 0;
        RawFileRecord r;
        ASSERT_EQ(scan_raw_record(line, r), n) << line;
        for (int k = 0; k < 8 && k + 2 < n; ++k) {
            ASSERT_TRUE((std::isnan(r.channel[k]) && std::isnan(f[k])) || r.channel[k] == f[k]) << line;
        }
        if (n >= 1) {
            ASSERT_EQ(r.counter, u[0]) << line;
        }
        if (n >= 2) {
            ASSERT_EQ(r.state, static_cast<uint8_t>(u[1])) << line;
        }
    }
}
#endif

// Joins the lines with LF endings into the text of a header.
std::string header(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\n";
    return s;
}

TEST(Header, FoundRuleLastValueWinsAndWidths) {
    struct Case {
        std::string text;
        bool found;
        uint8_t type;
    };
    // A type is expected even when found is false. Of two valid values the later wins, and an
    // unparsable value leaves the earlier one. 257 keeps its low 8 bits, so 257 - 256 = 1.
    const Case cases[] = {
        {header({"%RIVULET.HEADER_START", "%RIVULET.CHEMISTRY.TYPE=1", "%RIVULET.HEADER_END"}), true, 1},
        // valid keys without the start line: no header
        {header({"%RIVULET.CHEMISTRY.TYPE=1", "%RIVULET.HEADER_END"}), false, 1},
        // the start line after the end of the header is not seen
        {header({"%RIVULET.CHEMISTRY.TYPE=2", "%Counter,State", "%RIVULET.HEADER_START"}), false, 2},
        {header({"%RIVULET.HEADER_START", "%RIVULET.CHEMISTRY.TYPE=8", "%RIVULET.CHEMISTRY.TYPE=3"}), true, 3},
        {header({"%RIVULET.HEADER_START", "%RIVULET.CHEMISTRY.TYPE=5", "%RIVULET.CHEMISTRY.TYPE=x"}), true, 5},
        {header({"%RIVULET.HEADER_START", "%RIVULET.CHEMISTRY.TYPE=257"}), true, 1},  // low 8 bits
        {header({"%RIVULET.HEADER_START", "%RIVULET.CHEMISTRY.TYPE = 2"}), true, 0},  // no key "CHEMISTRY.TYPE "
    };
    for (const auto& c : cases) {
        MemorySource src(c.text);
        LineReader lines(src);
        const NutrientHeader h = read_nutrient_header(lines);
        EXPECT_EQ(h.info.found, c.found) << c.text;
        EXPECT_EQ(h.info.chemistry_type, c.type) << c.text;
    }
}

TEST(Header, KeysAfterTheColumnHeadingCountOnlyForPh) {
    // The column heading falls between the two intake keys, and the type key comes after it.
    const std::string text = header({"%RIVULET.HEADER_START", "%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=3",
                                     "%Counter,State", "%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=9",
                                     "%RIVULET.CHEMISTRY.TYPE=4"});
    MemorySource src(text);
    LineReader lines(src);
    EXPECT_EQ(read_nutrient_header(lines).params.sample_intake_state, 3);
    // Each reader starts from the first line, so the shared reader is rewound between them.
    lines.rewind();
    EXPECT_EQ(read_ta_header(lines).run.params.sample_intake_state, 3);
    lines.rewind();
    KeptThermistors kept;
    const PhHeader ph = read_ph_header(lines, kept);
    EXPECT_EQ(ph.params.sample_intake_state, 9);
    EXPECT_EQ(ph.info.chemistry_type, 4);
}

TEST(Header, NutrientDefaultsLegacyKeysAndConcentrations) {
    MemorySource empty(header({"%RIVULET.HEADER_START"}));
    LineReader l0(empty);
    const NutrientParams d = read_nutrient_header(l0).params;
    // An empty header gives 255 (no monitor) on every path, measurement channels 0 and layout
    // version 0.
    EXPECT_EQ(d.monitoring_channel, (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(d.measurement_channel, (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(d.layout_version, 0);

    MemorySource src(header({"%RIVULET.HEADER_START", "%RIVULET.CORE.SENSOR_NAME=ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                             "%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL_LONG=7", "%RIVULET.CHEMISTRY.INPUT_CHANNEL=2",
                             "%RIVULET.CHEMISTRY.ENABLE_DRIFT_CORRECTION_STATE=1",
                             "%RIVULET.CHEMISTRY.DRIFT_MONITORING_CHANNEL=5",
                             "%RIVULET.CHEMISTRY.STANDARD1_CONCENTRATION=4.35",
                             "%RIVULET.CHEMISTRY.STANDARD2_CONCENTRATION= 12.3456"}));
    LineReader lines(src);
    const NutrientHeader h = read_nutrient_header(lines);
    // The legacy INPUT_CHANNEL key lays out channels 0, 1, 2 and replaces the earlier LONG=7, and
    // the output takes the given channel.
    EXPECT_EQ(h.params.measurement_channel, (std::array<uint8_t, 3>{0, 1, 2}));
    EXPECT_EQ(h.params.output_channel, 2);
    // With drift correction enabled beside the legacy key, only index 2 gets the monitor.
    EXPECT_EQ(h.params.monitoring_channel, (std::array<uint8_t, 3>{255, 255, 5}));
    EXPECT_EQ(h.params.standard1_nanomolar, 4350u);  // not 4349
    // The leading space is accepted, and 12.3456 uM gives 12345 nM, dropping the fraction of a
    // nanomolar.
    EXPECT_EQ(h.params.standard2_nanomolar, 12345u);
    // The 26-letter name is kept to its first 20 characters.
    EXPECT_EQ(h.sensor_name, "ABCDEFGHIJKLMNOPQRST");

    // Drift keys alone change nothing; an input channel above 2 gives output Medium.
    MemorySource src2(header({"%RIVULET.HEADER_START", "%RIVULET.CHEMISTRY.ENABLE_DRIFT_CORRECTION_STATE=1",
                              "%RIVULET.CHEMISTRY.DRIFT_MONITORING_CHANNEL=5",
                              "%RIVULET.CHEMISTRY.OUTPUT_CHANNEL_SELECTION=1"}));
    LineReader lines2(src2);
    const NutrientHeader h2 = read_nutrient_header(lines2);
    EXPECT_EQ(h2.params.monitoring_channel, (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(h2.params.output_channel, 1);
    // With no sensor-name key, the name is empty.
    EXPECT_EQ(h2.sensor_name, "");
}

TEST(Header, PhDefaultsWidthsAndKeptThermistors) {
    KeptThermistors kept;
    MemorySource first(header({"%RIVULET.HEADER_START", "%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.1=6",
                               "%RIVULET.CHEMISTRY.THERMISTOR_CAL_D.1=36.5", "%RIVULET.CHEMISTRY.BLANK_END_OFFSET=70000",
                               "%RIVULET.CHEMISTRY.SAMPLE_INTERVAL=4294967295"}));
    LineReader l1(first);
    const PhHeader h = read_ph_header(l1, kept);
    EXPECT_TRUE(h.info.found);
    EXPECT_EQ(h.info.chemistry_type, 4);  // no CHEMISTRY.TYPE: taken as pH
    EXPECT_EQ(h.params.t1_adjust_scale, 0.5f);
    EXPECT_EQ(h.params.t2_adjust_scale, 0.5f);
    EXPECT_EQ(h.params.r_adjust_scale, 1.0f);  // absent: the sensor's 1.0, not 0
    EXPECT_EQ(h.params.dph_dt, 0.0f);
    // The offset is kept in 16 bits, so 70000 - 65536 = 4464.
    EXPECT_EQ(h.params.blank_end_offset_s, 70000 & 0xFFFF);
    // The interval takes the full 32-bit range.
    EXPECT_EQ(h.sample_interval_ms, 4294967295u);
    // Thermistor keys land in kept, not in the header result, so they carry over to later reads.
    EXPECT_EQ(kept.cal[1].input_channel, 6);
    EXPECT_EQ(kept.cal[1].d, 36.5f);

    // A later file without thermistor keys keeps them; its interval is back to 100.
    MemorySource second(header({"%RIVULET.HEADER_START", "%RIVULET.CHEMISTRY.TYPE=4"}));
    LineReader l2(second);
    EXPECT_EQ(read_ph_header(l2, kept).sample_interval_ms, 100u);
    EXPECT_EQ(kept.cal[1].d, 36.5f);

    // DIC reads thermistor 0 only, into the same kept records.
    MemorySource dic(header({"%RIVULET.HEADER_START", "%RIVULET.CHEMISTRY.TYPE=8",
                             "%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.0=3",
                             "%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.1=2", "%RIVULET.CHEMISTRY.INLET.2.TYPE=2",
                             "%RIVULET.CHEMISTRY.INLET.3.TYPE=1", "%RIVULET.CHEMISTRY.INLET.1.CRM_VALUE=2010.25"}));
    LineReader l3(dic);
    const DicHeader d = read_dic_header(l3, kept);
    EXPECT_EQ(kept.cal[0].input_channel, 3);
    // The DIC header's key for thermistor 1 is ignored, so 6 from the first pH header stays.
    EXPECT_EQ(kept.cal[1].input_channel, 6);
    // INLET.n keys land in inlets[n], and a TYPE value of 2 reads as kInletCrm.
    EXPECT_EQ(d.params.inlets[2].type, kInletCrm);
    EXPECT_EQ(d.params.inlets[1].crm_value, 2010.25f);
    EXPECT_EQ(d.params.inlets[0].type, kInletUnused);  // inlet 3 is not an inlet
}

TEST(ResultList, CapDropsTheOldestRowAndSaveWritesTheFirstColumns) {
    ResultList list(dic_columns());
    // 5002 rows go in against a cap of 5001, so only the first row is dropped.
    for (uint32_t i = 0; i < 5002; ++i) {
        DicResult r;
        // The last row gets the largest 32-bit time, which the cell shows as the number rather
        // than a date.
        r.time = i == 5001 ? 4294967295u : i;
        r.validity = 1;
        list.add_row(dic_row_cells(r));
    }
    ASSERT_EQ(list.size(), 5001u);
    // Time 1 is formatted as one second past the epoch, day first.
    EXPECT_EQ(list.rows().front()[0], "01/01/1970 00:00:01");  // the first row is gone
    EXPECT_EQ(list.rows().back()[0], "4294967295");
    EXPECT_EQ(list.rows().back()[6], "good");

    std::ostringstream out;
    write_processed_output(out, list, kDicSaveColumns);
    const std::string s = out.str();
    EXPECT_EQ(s.substr(0, s.find('\n')), "Time (platform),Meas State,DIC (umol/kg),Sample Step (V)");
    // One heading line plus 5001 rows, each ending in LF, gives 5002 line ends.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 5002);
    EXPECT_NE(s.find("\n01/01/1970 00:00:01,0,0.000,0.000\n"), std::string::npos);
    // The dropped row's time 0 appears nowhere in the saved text.
    EXPECT_EQ(s.find("01/01/1970 00:00:00"), std::string::npos);
}

TEST(ResultList, NonFiniteCellsAreNanInfMinusInf) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(format_real("%.3f", std::nan("")), "nan");
    // A negative NaN also prints as plain nan, while infinities keep their sign.
    EXPECT_EQ(format_real("%.3f", -std::nan("")), "nan");
    EXPECT_EQ(format_real("%.6f", inf), "inf");
    EXPECT_EQ(format_real("%.2f", -inf), "-inf");
    // -0.0004 rounds to zero at three decimals but keeps its minus sign, as printf formats it.
    EXPECT_EQ(format_real("%.3f", -0.0004), "-0.000");
}

}  // namespace
}  // namespace rivulet
