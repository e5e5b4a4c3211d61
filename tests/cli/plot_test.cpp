// rivulet-cli plot, run as a program: the image files it writes, read back from their bytes.
#include <cstdint>
#include <fstream>
#include <regex>
#include <string>

#include "cli_runner.h"

namespace {

// A processed output file as `process nutrient` writes it, with a row whose value is not a number.
const char* const kNitrateFile =
    "Time (platform),Time (sensor),Nitrate (Medium.uM),Nitrate (Short.uM),Nitrate (Long.uM),Depth (m),S (PSU),"
    "T (degC)\n"
    "14/11/2023 22:23:25,14/11/2023 22:23:35,3.415,4.388,4.963,110.25,35.375,11.500\n"
    "14/11/2023 22:53:25,14/11/2023 22:53:35,3.611,4.402,4.990,108.00,35.370,11.450\n"
    "14/11/2023 23:23:25,14/11/2023 23:23:35,nan,4.410,5.001,105.50,35.360,11.400\n"
    "14/11/2023 23:53:25,14/11/2023 23:53:35,3.702,4.420,5.010,103.25,35.350,11.300\n";
const char* const kPhFile =
    "Time (platform),pH,r,r (adjusted),T (thermistor),S (PSU),T (degC),DO (ml/l)\n"
    "09/03/2024 16:15:17,8.050,0.512,0.510,12.100,35.000,12.500,6.200\n"
    "09/03/2024 16:45:17,8.061,0.514,0.512,12.050,35.000,12.400,6.150\n";

class PlotCli : public rivulet::testing::CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // CliTest::SetUp may already have skipped the test. Returning here keeps the binary from
        // being run at all in that case.
        if (IsSkipped()) return;
        // A bare "plot" run is used only as a probe. Status 1 with this message means the build
        // has no plotting, and every test in the fixture is skipped. Any other outcome lets the
        // tests run.
        const Run r = run("plot");
        if (r.status == 1 && r.err.find("plotting is not available in this build") != std::string::npos)
            GTEST_SKIP() << "this build has no plots";
    }
    Run run(const std::string& args) const { return CliTest::run(args); }
    // Writes the text byte for byte, since binary mode does no newline translation, into the
    // test's folder and returns the path. The stream is a temporary that closes at the end of the
    // statement, so the file is complete before its path is used.
    std::string write(const std::string& name, const char* text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
};

// Reads four bytes from offset at as an unsigned integer, most significant byte first. For
// example, bytes 00 00 02 80 give 0x280 = 640. The cast to uint8_t stops a char with its high bit
// set from sign-extending. bytes.at throws past the end, so callers check the length first.
uint32_t big_endian(const std::string& bytes, std::size_t at) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return v;
}

// The width and height in a PNG's header chunk, which follows the signature.
void expect_png(const std::string& bytes, uint32_t width, uint32_t height) {
    // 24 bytes cover the 8-byte signature, the 4-byte chunk length, the 4-byte chunk type and the
    // two 4-byte dimensions. The assertion returns from this helper before big_endian could read
    // past the end.
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Bytes 8 to 11 hold the IHDR chunk's length, which is not checked. Bytes 12 to 15 hold its
    // type, 16 to 19 the width and 20 to 23 the height.
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(big_endian(bytes, 16), width);
    EXPECT_EQ(big_endian(bytes, 20), height);
}

// Counts occurrences of what. Each new search starts one past the last hit, so overlapping matches
// count too: "aaa" holds "aa" twice.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every case writes to the same out.png, so each pass reads the file its own run just overwrote.
TEST_F(PlotCli, AProcessedFileBecomesAPngOfTheRequestedSize) {
    const std::string file = write("nitrate.csv", kNitrateFile);
    struct Case {
        const char* size;
        uint32_t width, height;
    };
    // The empty size string checks the default of 1280x800. Both "--size WxH" and "--size=WxH"
    // spellings are accepted. 200x150 is the smallest size, since UsageErrorsExitTwo refuses
    // 199x150 and 200x149.
    const Case cases[] = {{"", 1280, 800}, {"--size 640x480", 640, 480}, {"--size=200x150", 200, 150}};
    for (const auto& c : cases) {
        const Run r = run("plot processed --from '" + file + "' " + c.size + " -o '" + path("out.png") + "'");
        ASSERT_EQ(r.status, 0) << c.size << ": " << r.err;
        // The nitrate file's third row has nan as its value. The run still succeeds but reports
        // that row on standard error as left out.
        EXPECT_NE(r.err.find("1 rows left out"), std::string::npos) << r.err;  // the nan
        expect_png(slurp(path("out.png")), c.width, c.height);
    }
}

// The SVG names the chemistry's axis and draws a point for each row with a value.
TEST_F(PlotCli, AProcessedFileBecomesAWellFormedSvg) {
    struct Case {
        const char* name;
        const char* text;
        const char* axis;
        std::size_t points;
    };
    // Nitrate has four rows with one nan, giving three circles, and pH has two rows, giving two.
    // The axis names the chemistry and unit, for example "Nitrate (uM)" for the "Nitrate
    // (Medium.uM)" column.
    const Case cases[] = {{"nitrate.csv", kNitrateFile, "Nitrate (uM)", 3}, {"ph.csv", kPhFile, "pH", 2}};
    for (const auto& c : cases) {
        const std::string out = path("out.svg");
        const Run r = run("plot processed --from '" + write(c.name, c.text) + "' --size 900x600 -o '" + out + "'");
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const std::string svg = slurp(out);
        EXPECT_TRUE(svg.starts_with("<?xml")) << svg.substr(0, 100);
        EXPECT_NE(svg.find("<svg "), std::string::npos);
        // The viewBox must carry exactly the width and height given by --size.
        EXPECT_TRUE(std::regex_search(svg, std::regex("viewBox=\"0 0 900 600\""))) << svg.substr(0, 300);
        // The closing tag, followed only by whitespace, must end the file, so a truncated write
        // fails here.
        EXPECT_TRUE(std::regex_search(svg, std::regex("</svg>\\s*$")));
        EXPECT_EQ(count_of(svg, "<circle"), c.points) << c.name;
        // The label must be the whole content of a text element, hence the ">" before it and
        // "</text>" after it.
        EXPECT_NE(svg.find(std::string(">") + c.axis + "</text>"), std::string::npos) << c.name;
    }
}

TEST_F(PlotCli, RawChartOfTheDemoSensor) {
    // Raw charts come from a sensor, here the virtual nitrate sensor of --demo, not from a file.
    const Run r = run("plot raw --demo --device virtual:nitrate --seconds 2 --size 640x480 -o '" + path("raw.png") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_png(slurp(path("raw.png")), 640, 480);
}

// Exit status 2 marks a usage error, and every case must also print the plot command's usage.
TEST_F(PlotCli, UsageErrorsExitTwo) {
    const std::string file = write("nitrate.csv", kNitrateFile);
    const std::string from = "processed --from '" + file + "' ";
    const std::string png = " -o '" + path("x.png") + "'";
    const std::string cases[] = {
        png,                                         // which chart?
        "bars" + png,                                // not a chart
        "raw --demo",                                // no output file
        "raw --demo -o '" + path("x.gif") + "'",     // neither PNG nor SVG
        from + "--size 199x150" + png,               // too small
        from + "--size 200x149" + png,
        from + "--size 10001x800" + png,             // too large
        from + "--size 800x10001" + png,
        from + "--size 800" + png,
        from + "--size 800x" + png,
        "raw --from '" + file + "'" + png,           // a file holds processed records only
        from + "--demo" + png,                       // a file or a sensor, not both
        from + "--seconds 5" + png,
        "raw --demo --seconds 0" + png,
        "raw --demo --colour red" + png,
    };
    for (const std::string& args : cases) {
        const Run r = run("plot " + args);
        EXPECT_EQ(r.status, 2) << args << ": " << r.err;
        EXPECT_NE(r.err.find("usage: rivulet-cli plot"), std::string::npos) << args << ": " << r.err;
    }
    // Usage errors stop the command before anything is written. So neither output named by the
    // cases may exist afterwards.
    EXPECT_FALSE(std::filesystem::exists(path("x.png")));
    EXPECT_FALSE(std::filesystem::exists(path("x.gif")));
}

// Exit status 1 marks a failure after the arguments were accepted. The reason goes to standard
// error.
TEST_F(PlotCli, FailuresExitOneWithTheReason) {
    const std::string file = write("nitrate.csv", kNitrateFile);
    // A raw sensor file, beginning with the header marker, which the processed-file reader must
    // refuse.
    const std::string raw = write("raw.csv", "%RIVULET.HEADER_START\n1,1,0,0,0,0,0,0,0,0,0,0,0,0,0\n");
    const std::string png = " -o '" + path("x.png") + "'";
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"processed --from '" + path("missing.csv") + "'" + png, "cannot open"},
        {"processed --from '" + raw + "'" + png, "not a processed output file"},
        {"processed --from '" + file + "' -o '" + path("no/such/folder/x.png") + "'", "cannot write"},
        {"raw --demo --device virtual:bootloader" + png, "runs its bootloader"},
    };
    for (const auto& c : cases) {
        const Run r = run("plot " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    // A failed run leaves no partial x.png behind.
    EXPECT_FALSE(std::filesystem::exists(path("x.png")));
}

}  // namespace
