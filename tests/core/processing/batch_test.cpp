/*
 * Tests run_nutrient_batch, which reads a list of CSV files into one shared ResultList with the
 * batch columns. It returns a BatchOutcome holding a status per file and a save_enabled flag, and
 * it writes progress lines to a ProcessingLog. Wrong-type, missing, header-less and header-only
 * files are skipped without stopping the batch. With one file the log uses "Processing file" and
 * stays terse; with several it uses "Reading file" and records each failure. The row cap applies
 * to the list as a whole, across all files of a run.
 */
#include "processing/batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "helpers.h"

namespace rivulet {
namespace {

using test::LogCapture;

TEST(Batch, SeveralFilesWithAPhFileInTheMiddle) {
    ResultList list(batch_nutrient_columns());
    LogCapture cap;
    const std::string a = test::fixture("nutrient_nitrate.csv"), b = test::fixture("ph.csv"),
                      c = test::fixture("nutrient_iron_legacy.csv"), missing = test::fixture("missing.csv");
    // The pH file and the missing file sit between the two nutrient files, so the test also shows
    // that skipping a file does not disturb the rows read after it.
    const BatchOutcome out = run_nutrient_batch({a, b, missing, c}, list, cap.log);
    // True here because the nitrate and iron files both yield rows; the header-less single-file
    // test expects false.
    EXPECT_TRUE(out.save_enabled);
    ASSERT_EQ(out.files.size(), 4u);
    EXPECT_EQ(out.files[1].status, BatchFileStatus::wrong_type);
    EXPECT_EQ(out.files[2].status, BatchFileStatus::cannot_open);
    // The rows of the first and last files, in order, with each file's sensor name (none in the last).
    EXPECT_EQ(test::joined_rows(list),
              (std::vector<std::string>{
                  "14/11/2023 22:13:25,14/11/2023 22:13:21,3.187,4.388,4.963,100.25,35.125,12.500,NO3-Alpha",
                  "14/11/2023 22:23:25,14/11/2023 22:23:35,3.415,4.388,4.963,110.25,35.375,11.500,NO3-Alpha",
                  "01/01/1970 00:00:00,09/03/2024 16:00:01,0.621,2.231,4.334,0.00,0.000,0.000,",
                  "01/01/1970 00:00:00,09/03/2024 16:15:17,0.621,2.744,4.334,0.00,0.000,0.000,"}));
    EXPECT_TRUE(cap.has("Reading file " + a));
    EXPECT_TRUE(cap.has("Wrong chemistry type (4): not a nutrient sensor"));
    EXPECT_TRUE(cap.has("Can't open file " + missing));
    EXPECT_TRUE(cap.has("Reading file " + c));
    // The batch columns append a sensor-name column after the nutrient ones, which a file with no
    // name fills with an empty string.
    EXPECT_EQ(list.columns().back().heading, "Sensor Name");
    EXPECT_EQ(list.columns()[2].heading, "Nutrient (Medium:uM)");
}

TEST(Batch, SingleFileModeLogsOnlyTheProcessingLine) {
    // The process id in the directory name keeps concurrent test runs from sharing files.
    const auto dir = std::filesystem::temp_directory_path() / ("rivulet_batch_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "noheader.csv").string();
    // The chemistry-type line is present but the header start and end markers are not, so the
    // header is not found and the file gets no_header.
    std::ofstream(path) << "%RIVULET.CHEMISTRY.TYPE=1\n1,1,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    ResultList list(batch_nutrient_columns());
    LogCapture cap;
    const BatchOutcome out = run_nutrient_batch({path}, list, cap.log);
    EXPECT_EQ(out.files[0].status, BatchFileStatus::no_header);
    EXPECT_FALSE(out.save_enabled);
    // Single-file mode logs only this line, not the header failure that multi-file mode reports.
    EXPECT_EQ(cap.lines, (std::vector<std::string>{"Processing file " + path}));
    EXPECT_EQ(list.size(), 0u);

    // In the multi-file mode the same file is logged.
    cap.lines.clear();
    // Passing the same path twice is enough to switch to multi-file mode.
    run_nutrient_batch({path, path}, list, cap.log);
    EXPECT_TRUE(cap.has("Failed to read sensor parameters from file header"));
    std::filesystem::remove_all(dir);
}

// A file read to its end without a row says so as its last line, in both modes; a file that was
// not processed (no header) does not.
TEST(Batch, AFileWithoutResultsSaysSo) {
    const auto dir = std::filesystem::temp_directory_path() / ("rivulet_batch_none_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string none = (dir / "header_only.csv").string(), noheader = (dir / "noheader.csv").string();
    // A header with its markers and no data rows: processed, but it yields nothing.
    std::ofstream(none) << "%RIVULET.HEADER_START\n%RIVULET.CHEMISTRY.TYPE=1\n%RIVULET.HEADER_END\n";
    std::ofstream(noheader) << "1,1,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    const std::string a = test::fixture("nutrient_nitrate.csv");
    ResultList list(batch_nutrient_columns());
    LogCapture cap;
    run_nutrient_batch({none, a, noheader}, list, cap.log);
    EXPECT_EQ(list.size(), 2u);
    ASSERT_GE(cap.lines.size(), 3u);
    EXPECT_EQ(cap.lines[0], "Reading file " + none);
    // "No results" follows right after the file's own reading line, before the next file starts.
    EXPECT_EQ(cap.lines[1], "No results in " + none);
    EXPECT_EQ(cap.lines[2], "Reading file " + a);
    // A file that yielded rows never logs "No results".
    EXPECT_EQ(std::count(cap.lines.begin(), cap.lines.end(), "No results in " + a), 0);
    // The header-less file ends the log with its header failure and gets no "No results" line,
    // because it was never processed.
    EXPECT_EQ(cap.lines.back(), "Failed to read sensor parameters from file header");

    cap.lines.clear();
    run_nutrient_batch({none}, list, cap.log);
    EXPECT_EQ(cap.lines, (std::vector<std::string>{"Processing file " + none, "No results in " + none}));
    std::filesystem::remove_all(dir);
}

TEST(Batch, OneRowCapAcrossTheBatch) {
    ResultList list(batch_nutrient_columns());
    // Pre-filled so the four rows from the two copies below push the list past kMaxRows.
    for (int i = 0; i < 5000; ++i) list.add_row({"old"});
    ProcessingLog quiet;
    const std::string a = test::fixture("nutrient_nitrate.csv");
    run_nutrient_batch({a, a}, list, quiet);
    // The cap is applied to the list as a whole across both files: the total stays at kMaxRows,
    // with the oldest rows dropped.
    ASSERT_EQ(list.size(), ResultList::kMaxRows);
    // The four new rows land at the end, so the fifth from last is still an old one, and the last
    // one carries the sensor name in column 8.
    EXPECT_EQ(list.rows()[list.size() - 5][0], "old");
    EXPECT_EQ(list.rows().back()[8], "NO3-Alpha");
}

}  // namespace
}  // namespace rivulet
