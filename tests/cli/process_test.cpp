// rivulet-cli process, run as a program on the processing fixtures. Each FILE.expected.csv is the
// processed output file (what a dialog's Save writes) computed by tests/data/processing/
// make_fixtures.py from the processing rules, independently of the program.
#include <filesystem>
#include <fstream>
#include <string>

#include "cli_runner.h"


namespace rivulet {
namespace {

namespace fs = std::filesystem;

// The fixture prefixes every command with "process". It keeps the last run's standard output and
// error in out_ and err_, so tests can check the status and each stream separately.
class ProcessCli : public rivulet::testing::CliTest {
protected:
    // The processing fixtures live in the processing folder of the test data.
    std::string data(const std::string& name) const { return CliTest::data("processing/" + name); }
    // Runs "rivulet-cli process ARGS"; returns the exit status, with out_ and err_ filled.
    int run(const std::string& args) {
        const Run r = CliTest::run("process " + args);
        out_ = r.out;
        err_ = r.err;
        return r.status;
    }
    // Names a file in the test's scratch folder, as a filesystem path.
    fs::path tmp(const std::string& name) const { return path(name); }

    std::string out_, err_;
};

// Each raw fixture is processed twice, first to standard output and then with -o to a file. Both
// results must match the expected file byte for byte. When -o is given, standard output stays
// empty.
TEST_F(ProcessCli, WritesTheProcessedOutputFile) {
    const std::pair<const char*, const char*> cases[] = {{"nutrient", "nutrient_nitrate.csv"},
                                                         {"nutrient", "nutrient_iron_legacy.csv"},
                                                         {"ph", "ph.csv"},
                                                         {"ta", "ta.csv"},
                                                         {"dic", "dic.csv"}};
    for (const auto& [chemistry, file] : cases) {
        // Drops the four-character ".csv" extension. For example, "ph.csv" gives the stem "ph" and
        // the expected file "ph.expected.csv".
        const std::string stem = std::string(file).substr(0, std::string(file).size() - 4);
        const std::string want = slurp(data(stem + ".expected.csv"));
        // An empty expectation would match empty output. A missing or empty expected file
        // therefore stops the case instead of passing it.
        ASSERT_FALSE(want.empty()) << stem;
        ASSERT_EQ(run(std::string(chemistry) + " '" + data(file) + "'"), 0) << err_;
        EXPECT_EQ(out_, want) << file;
        // Without --log, a successful run writes nothing to standard error.
        EXPECT_EQ(err_, "");
        const fs::path o = tmp("out.csv");
        ASSERT_EQ(run(std::string(chemistry) + " -o '" + o.string() + "' '" + data(file) + "'"), 0) << err_;
        EXPECT_EQ(out_, "");
        EXPECT_EQ(slurp(o.string()), want) << file;
    }
}

TEST_F(ProcessCli, LogGoesToStandardError) {
    // --log sends the processing log to standard error and never into the CSV on standard output.
    ASSERT_EQ(run("ph --log '" + data("ph.csv") + "'"), 0);
    EXPECT_NE(err_.find("\nnum samples = 15\n"), std::string::npos);
    EXPECT_NE(err_.find("\nToo few samples for regression (4<=10)\n"), std::string::npos);
    EXPECT_EQ(out_.find("num samples"), std::string::npos);
}

TEST_F(ProcessCli, AFileWithoutResultsSaysSoInTheLog) {
    std::string text = slurp(data("ta.csv"));
    // Keeps ta.csv only up to the end of the line that holds "%Counter", dropping every line after
    // it. The result is a file with its header but no results.
    text.resize(text.find('\n', text.find("%Counter")) + 1);
    const fs::path none = tmp("none.csv");
    std::ofstream(none, std::ios::binary) << text;
    ASSERT_EQ(run("ta --log '" + none.string() + "'"), 0) << err_;
    // A file without results still gets the heading line and exits 0.
    EXPECT_EQ(out_, "Time (platform),TA (uM),Absorbance LED1,Absorbance LED2\n");
    // The leading newline lets the message match even when it is the only line of err_. ends_with
    // makes it the log's last line.
    EXPECT_TRUE(("\n" + err_).ends_with("\nNo results in " + none.string() + "\n")) << err_;
    ASSERT_EQ(run("ta --log '" + data("ta.csv") + "'"), 0);
    // The complete fixture must not produce the "No results" message.
    EXPECT_EQ(err_.find("No results"), std::string::npos);
}

TEST_F(ProcessCli, SeveralNutrientFilesMakeOneBatch) {
    // Nutrient processing takes several files and writes one combined output. The pH file in the
    // middle is refused, the two nutrient files are still processed, and the exit status becomes
    // 1.
    const int rc = run("nutrient --log '" + data("nutrient_nitrate.csv") + "' '" + data("ph.csv") + "' '" +
                       data("nutrient_iron_legacy.csv") + "'");
    EXPECT_EQ(rc, 1);  // the pH file was left out
    EXPECT_NE(err_.find(data("ph.csv") + ": This file has the wrong chemistry type for Nutrient processing"),
              std::string::npos);
    EXPECT_NE(err_.find("Wrong chemistry type (4): not a nutrient sensor"), std::string::npos);
    std::istringstream lines(out_);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    // The output has the heading plus four result rows. The combined heading uses the generic
    // Nutrient columns and adds a Sensor Name column.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0],
              "Time (platform),Time (sensor),Nutrient (Medium:uM),Nutrient (Short:uM),Nutrient (Long:uM),Depth (m),"
              "S (PSU),T (degC),Sensor Name");
    EXPECT_EQ(got[2], "14/11/2023 22:23:25,14/11/2023 22:23:35,3.415,4.388,4.963,110.25,35.375,11.500,NO3-Alpha");
    // This row has no platform data. Its platform time is the zero time, depth, salinity and
    // temperature are zero, and its Sensor Name cell is empty.
    EXPECT_EQ(got[4], "01/01/1970 00:00:00,09/03/2024 16:15:17,0.621,2.744,4.334,0.00,0.000,0.000,");
}

// Status 1 means a file could not be processed, and status 2 means a bad command line. In every
// case standard output stays empty.
TEST_F(ProcessCli, FailuresAreReportedWithANonZeroExit) {
    const fs::path noheader = tmp("noheader.csv");
    // The header names a chemistry type but has no header start marker, and TA processing refuses
    // it for lacking its parameters.
    std::ofstream(noheader) << "%RIVULET.CHEMISTRY.TYPE=7\n1,1,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    const fs::path badph = tmp("badph.csv");
    // A header whose sample interval is 0, which pH processing refuses.
    std::ofstream(badph) << "%RIVULET.HEADER_START\n%RIVULET.CHEMISTRY.SAMPLE_INTERVAL=0\n";
    const fs::path o = tmp("never.csv");
    struct Case {
        std::string args;
        int rc;
        std::string message;
    };
    const Case cases[] = {
        {"dic -o '" + o.string() + "' '" + data("ph.csv") + "'", 1, "wrong chemistry type for DIC processing"},
        {"ta '" + noheader.string() + "'", 1, "No TA Processing Parameters found in file header"},
        {"ph '" + badph.string() + "'", 1, "The sample interval must not be 0 ms."},
        {"nutrient '" + (tmp("missing.csv")).string() + "'", 1, "cannot open"},
        {"ta '" + data("") + "'", 1, "I/O error reading input file"},  // a directory
        {"ph '" + data("ph.csv") + "' '" + data("ph.csv") + "'", 2, "only nutrient processing takes several files"},
        {"silicate '" + data("ph.csv") + "'", 2, "unknown chemistry 'silicate'"},
        {"nutrient", 2, "no raw file given"},
        {"nutrient -x f", 2, "unknown option '-x'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), c.rc) << c.args;
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.args << ": " << err_;
        EXPECT_EQ(out_, "") << c.args;
    }
    // The DIC case names o with -o. Its input has the wrong chemistry, so the run fails before the
    // output file is created.
    EXPECT_FALSE(fs::exists(o));  // nothing written for a failed file
}

// -o naming one of the raw files, in any spelling, is refused before anything is read or written.
TEST_F(ProcessCli, RefusesToWriteOverARawFile) {
    // The test works on a copy in the scratch folder, so a wrongful write cannot touch the
    // fixture.
    const std::string original = slurp(data("nutrient_nitrate.csv"));
    const fs::path raw = tmp("nitrate.csv");
    std::ofstream(raw, std::ios::binary) << original;
    const fs::path other = tmp("iron.csv");
    std::ofstream(other, std::ios::binary) << slurp(data("nutrient_iron_legacy.csv"));
    fs::create_directory(tmp("sub"));
    fs::create_symlink(raw, tmp("link.csv"));
    // These are three spellings of the same file: the plain path, a path through "sub/..", and a
    // symbolic link. The "sub" folder must exist for the ".." spelling to resolve.
    const std::string outputs[] = {raw.string(), tmp("sub/../nitrate.csv").string(), tmp("link.csv").string()};
    // The raw file appears both as the only input and as the second of two inputs.
    const std::string inputs_cases[] = {"'" + raw.string() + "'", "'" + other.string() + "' '" + raw.string() + "'"};
    for (const auto& out : outputs) {
        for (const auto& inputs : inputs_cases) {
            SCOPED_TRACE(out + " from " + inputs);
            EXPECT_EQ(run("nutrient --log -o '" + out + "' " + inputs), 2);
            // The message names the raw file in its plain spelling, whatever spelling -o used.
            // Nothing else is printed.
            EXPECT_EQ(err_, "rivulet-cli process: OUT is one of the raw files being processed: " + raw.string() + "\n");
            EXPECT_EQ(out_, "");
            // The raw file's bytes must be unchanged after every refused run.
            EXPECT_EQ(slurp(raw.string()), original);
        }
    }
}

}  // namespace
}  // namespace rivulet
